#include "picture_box.h"

#include <QPainter>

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

void TPictureBox::paintEvent(QPaintEvent* /*Event*/)
{
    if (Picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Picture_);
}
