#include "playback.h"

#include "field_background.h"
#include "main_window.h"

#include <QTimer>

#include <algorithm>

namespace vellum {

bool AdvanceFrames(const TVellum& Field, int Chosen, std::vector<TAnimState>& States)
{
    bool changed = false;
    for (std::size_t i = 0; i < States.size(); ++i) {
        if (static_cast<int>(i) != Chosen && !States[i].Shown)
            continue;
        const int frames = Field.FrameCount(static_cast<std::int32_t>(i));
        if (frames < 2)
            continue;
        States[i].Frame = (States[i].Frame + 1) % frames;
        changed = true;
    }
    return changed;
}

TPlayback::TPlayback(QObject* Parent) : QObject(Parent), Timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("Playback"));
    Timer_->setTimerType(Qt::PreciseTimer);
    Timer_->setInterval(1000 / Speed_);
    connect(Timer_, &QTimer::timeout, this, &TPlayback::Tick);
}

void TPlayback::SetSpeed(int FramesPerSecond)
{
    Speed_ = std::clamp(FramesPerSecond, MinPlaybackSpeed, MaxPlaybackSpeed);
    Timer_->setInterval(1000 / Speed_);
}

void TPlayback::Start()
{
    if (Timer_->isActive())
        return;
    Timer_->start();
    emit PlayingChanged(true);
}

void TPlayback::Stop()
{
    if (!Timer_->isActive())
        return;
    Timer_->stop();
    emit PlayingChanged(false);
}

bool TPlayback::IsPlaying() const
{
    return Timer_->isActive();
}

void TPlayback::Tick()
{
    emit Step();
}

} // namespace vellum
