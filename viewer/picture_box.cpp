#include "picture_box.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

TPictureBox::TPictureBox(QWidget* Parent) : QWidget(Parent) {}

QImage& TPictureBox::Canvas()
{
    if (Picture_.isNull()) {
        Picture_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
        Picture_.fill(Qt::black);
    }
    return Picture_;
}

void TPictureBox::ResizeCanvas(QSize Size)
{
    if (!Picture_.isNull() && Picture_.size() == Size)
        return;
    Picture_ = QImage(std::max(Size.width(), 1), std::max(Size.height(), 1), QImage::Format_RGB32);
    Picture_.fill(Qt::black);
}

void TPictureBox::SetOutline(const QRect& Outline)
{
    if (Outline == Outline_)
        return;
    Outline_ = Outline;
    update();
}

void TPictureBox::paintEvent(QPaintEvent* /*Event*/)
{
    if (Picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Picture_);
    if (!Outline_.isEmpty()) {
        // Two frames, dark inside light, so that the outline shows on any picture.
        painter.setPen(QPen(Qt::yellow, 1));
        painter.drawRect(Outline_.adjusted(0, 0, -1, -1));
        if (Outline_.width() > 2 && Outline_.height() > 2) {
            painter.setPen(QPen(Qt::black, 1));
            painter.drawRect(Outline_.adjusted(1, 1, -2, -2));
        }
    }
    for (const std::function<void(QPainter&)>& paint : Painters_) {
        painter.save();
        paint(painter);
        painter.restore();
    }
}
