// Speed of the viewer on the largest demo field: one scroll step (the scroll bar's change
// recomposes the whole background, copies the 640 x 480 window into the view and repaints it),
// the same at 4x zoom, and one frame of playback with every animation on show.
#include "demo_fields.h"
#include "main_window.h"
#include "playback.h"
#include "view_extras.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QScrollBar>
#include <QSettings>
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

// The same step with the view zoomed to 4x: the bar moves by a third of the view.
void BM_ZoomedScrollStep(benchmark::State& State)
{
    TLoadedWindow w;
    auto* extras = w.Form->findChild<TViewExtras*>();
    auto* bar = w.Form->findChild<QScrollBar*>(QStringLiteral("ScrollBarH"));
    auto* view = w.Form->findChild<QWidget*>(QStringLiteral("FieldImage"));
    if (extras == nullptr || bar == nullptr || view == nullptr || w.Dialogs->Messages != 0) {
        State.SkipWithError("the large demo field did not load");
        return;
    }
    extras->SetZoom(4, {});
    const int start = bar->maximum() / 2;
    int position = start;
    for (auto _ : State) {
        position = position == start ? start + 213 : start;
        bar->setValue(position);
        view->repaint();
    }
    if (w.Dialogs->Messages != 0)
        State.SkipWithError("a scroll step reported an error");
    State.counters["zoom"] = extras->Zoom();
}
BENCHMARK(BM_ZoomedScrollStep)->Unit(benchmark::kMillisecond);

// One time-out of the playback timer: every animation of the field steps to its next frame, the
// background is recomposed and the view repainted.
void BM_PlaybackFrame(benchmark::State& State)
{
    TLoadedWindow w;
    auto* extras = w.Form->findChild<TViewExtras*>();
    auto* anims = w.Form->findChild<QComboBox*>(QStringLiteral("eAnim"));
    auto* shown = w.Form->findChild<QCheckBox*>(QStringLiteral("eShowAnim"));
    auto* view = w.Form->findChild<QWidget*>(QStringLiteral("FieldImage"));
    if (extras == nullptr || anims == nullptr || anims->count() < 2 || w.Dialogs->Messages != 0) {
        State.SkipWithError("the large demo field did not load with animations");
        return;
    }
    // Every animation marked shown, the first one chosen.
    for (int k = anims->count() - 1; k >= 1; --k) {
        anims->setCurrentIndex(k);
        emit anims->activated(k);
        shown->setChecked(true);
    }
    extras->Playback().Start();
    for (auto _ : State) {
        extras->Playback().Tick();
        view->repaint();
    }
    extras->Playback().Stop();
    if (w.Dialogs->Messages != 0)
        State.SkipWithError("a playback frame reported an error");
    State.counters["animations"] = anims->count() - 1;
}
BENCHMARK(BM_PlaybackFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings of the benchmark's own, never the user's.
    QTemporaryDir settings;
    QApplication::setOrganizationName(QStringLiteral("VellumBench"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
