// The program's entry: the application titled "Vellum" and its one window. An optional
// argument names a .mim file to open at start.
#include "main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char* argv[])
{
    // Every pixel of the view takes a whole number of device pixels, so that it stays sharp.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellum"));
    QApplication::setApplicationName(QStringLiteral("vellum"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vellum"));
    QApplication::setApplicationVersion(QStringLiteral(VELLUM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Viewer for Final Fantasy VIII field backgrounds."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A .mim file to open."),
                                 QStringLiteral("[FILE.mim]"));
    parser.process(app);

    TMainForm form;
    form.show();

    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        const QByteArray bytes = QFile::encodeName(files.front());
        std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // Previous and Next File search the folder of a full path.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error)
            path = absolute.string();
        // Once the window is on screen, so that a message box has it behind.
        QTimer::singleShot(0, &form, [&form, path] { form.Open(path); });
    }
    return QApplication::exec();
}
