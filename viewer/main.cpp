// The program's entry: the application titled "Vellum" and its one window. An optional
// argument names a .mim file or a field archive to open at start.
#include "application.h"
#include "layer_actions.h"
#include "main_window.h"
#include "window_features.h"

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
    vellum::SetUpApplication();
    // Where the window keeps its settings (recent files, folders, geometry, the View menu).
    QApplication::setOrganizationName(QStringLiteral("Vellum"));
    // Desktops that find a window's launcher entry by its desktop file (Wayland) show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELLUM_APP_ID));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Viewer for Final Fantasy VIII field backgrounds."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A .mim file, or a field archive (.fs, .fi, .fl, .zzz) to browse."),
                                 QStringLiteral("[FILE.mim | ARCHIVE]"));
    parser.process(app);

    TMainForm form;
    vellum::AttachFeatures(form);
    TLayerActions::Install(form);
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
