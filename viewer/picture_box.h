// An image control: shows its picture at its top-left corner, unscaled, clipped to its size.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QPainter;

class TPictureBox : public QWidget {
    Q_OBJECT
public:
    explicit TPictureBox(QWidget* Parent = nullptr);

    // The picture to draw on: created black, 32 bits a pixel, at the control's size the first
    // time it is asked for, and kept at that size when the control is resized later. Call
    // update() after drawing.
    QImage& Canvas();

    // The picture as it stands; null before the first call of Canvas().
    const QImage& Picture() const { return Picture_; }

    // Gives the canvas the size Size (black) when it has another size; keeps it otherwise.
    void ResizeCanvas(QSize Size);

    // A rectangle drawn as a one-pixel frame over the picture; an empty one draws nothing.
    void SetOutline(const QRect& Outline);
    QRect Outline() const { return Outline_; }

    // Painter is called at the end of every paint, after the picture and the outline, with a
    // painter on the control (control coordinates, clipped to the part being painted), in the
    // order the painters were added. It draws on the screen only: the picture stays as it is.
    void AddPainter(std::function<void(QPainter&)> Painter) { Painters_.push_back(std::move(Painter)); }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage Picture_;
    QRect Outline_;
    std::vector<std::function<void(QPainter&)>> Painters_;
};
