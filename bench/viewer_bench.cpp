// Speed of one scroll step of the viewer on the largest demo field: the scroll bar's change
// recomposes the whole background, copies the 640 x 480 window into the view and repaints it.
#include "demo_fields.h"
#include "main_window.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Answers no dialog and counts the messages, which a step must not raise.
class TSilentDialogs final : public TDialogs {
public:
    int Messages = 0;
    std::optional<std::string> GetOpenFileName(QWidget*) override { return std::nullopt; }
    std::optional<std::string> GetSaveFileName(QWidget*, const std::string&) override { return std::nullopt; }
    void ShowError(QWidget*, const QString& Caption, const QString& Text) override
    {
        ++Messages;
        qWarning("%s: %s", qPrintable(Caption), qPrintable(Text));
    }
};

struct TLoadedWindow {
    QTemporaryDir Dir;
    TSilentDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
    int Width = 0;
    int Height = 0;

    TLoadedWindow()
    {
        std::string mim;
        for (const TDemoFile& file : MakeLargeDemoField()) {
            const QString path = Dir.filePath(QString::fromStdString(file.Name));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(path));
            out.write(reinterpret_cast<const char*>(file.Bytes.data()), static_cast<qint64>(file.Bytes.size()));
            if (path.endsWith(QLatin1String(".mim")))
                mim = QFile::encodeName(path).toStdString();
        }
        auto dialogs = std::make_unique<TSilentDialogs>();
        Dialogs = dialogs.get();
        Form = std::make_unique<TMainForm>(std::move(dialogs));
        Form->show();
        Form->Open(mim);
        QApplication::processEvents();
        Width = Form->Field()->MapWidth;
        Height = Form->Field()->MapHeight;
    }
};

// Alternates the horizontal scroll bar between two positions: each change is one step.
void BM_ScrollStep(benchmark::State& State)
{
    TLoadedWindow w;
    auto* bar = w.Form->findChild<QScrollBar*>(QStringLiteral("ScrollBarH"));
    auto* view = w.Form->findChild<QWidget*>(QStringLiteral("FieldImage"));
    if (bar == nullptr || view == nullptr || !bar->isEnabled() || w.Dialogs->Messages != 0) {
        State.SkipWithError("the large demo field did not load with a scrollable view");
        return;
    }
    int position = 0;
    for (auto _ : State) {
        position = position == 0 ? bar->maximum() / 2 : 0;
        bar->setValue(position);
        view->repaint();
    }
    if (w.Dialogs->Messages != 0)
        State.SkipWithError("a scroll step reported an error");
    State.counters["width"] = w.Width;
    State.counters["height"] = w.Height;
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
