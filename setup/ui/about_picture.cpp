/*
 * Paints the About picture into an image of fixed pixel size: sky, sun, sea with wave lines and
 * sand first, then a bird drawn in a 0 to 1 box on top. AboutPicture picks the size, turns on
 * antialiasing and gives PaintScene the horizon and shore heights as fractions of the height. Only
 * after the scene is drawn does it translate and scale the painter, so the scene is painted in
 * pixels and the transform moves and stretches the bird alone. PaintGannet's coordinates rely on
 * that transform being in place.
 */
#include "setup/ui/about_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// horizon and shore are y coordinates in area's units: the sky fills from the top to horizon, the
// sea from horizon to shore and the sand from shore to the bottom, so the bands follow one another
// only while top, horizon, shore and bottom come in that order.
void PaintScene(QPainter& painter, const QRectF& area, qreal horizon, qreal shore) {
    QLinearGradient sky(area.topLeft(), QPointF(area.left(), horizon));
    sky.setColorAt(0, QColor(96, 160, 214));
    sky.setColorAt(1, QColor(226, 238, 246));
    painter.fillRect(QRectF(area.left(), area.top(), area.width(), horizon - area.top()), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 150));
    // The sun is centred 18% across and 8% of the height above the horizon, with a radius of 11%
    // of the height; for the 195-pixel picture that radius is about 21.5 pixels.
    painter.drawEllipse(QPointF(area.width() * 0.18, horizon - area.height() * 0.08),
                        area.height() * 0.11, area.height() * 0.11);
    QLinearGradient sea(QPointF(area.left(), horizon), area.bottomLeft());
    sea.setColorAt(0, QColor(40, 104, 150));
    sea.setColorAt(1, QColor(14, 52, 86));
    painter.fillRect(QRectF(area.left(), horizon, area.width(), shore - horizon), sea);
    QLinearGradient sand(QPointF(area.left(), shore), area.bottomLeft());
    sand.setColorAt(0, QColor(236, 222, 186));
    sand.setColorAt(1, QColor(246, 238, 214));
    painter.fillRect(QRectF(area.left(), shore, area.width(), area.bottom() - shore), sand);
    painter.setPen(QPen(QColor(170, 208, 230), area.height() / 160.0));
    painter.setBrush(Qt::NoBrush);
    for (int row = 0; row < 5; ++row) {
        // Five crest lines sit at 18%, 35%, 52%, 69% and 86% of the sea band's depth; for the
        // small picture the band runs from 101.4 to 152.1, so the first line lies at about 110.5.
        const qreal y = horizon + (shore - horizon) * (0.18 + row * 0.17);
        // Rows further down use shorter waves: the first is the width over 8, the last the width
        // over 12.
        const qreal wave = area.width() / (8 + row);
        QPainterPath crests;
        crests.moveTo(area.left(), y);
        for (qreal x = area.left(); x < area.right(); x += wave) {
            // Each quadratic arc spans one wave, with its control point a sixth of the wave above
            // the line; the last arc ends past area.right() when the width is not a whole number
            // of waves.
            crests.quadTo(x + wave / 2, y - wave / 6, x + wave, y);
        }
        painter.drawPath(crests);
    }
}

// The bird, head down, wings swept back, in a box of unit size.
void PaintGannet(QPainter& painter) {
    QPainterPath body;
    body.moveTo(0.50, 0.98);  // bill tip
    body.cubicTo(0.56, 0.80, 0.62, 0.55, 0.60, 0.30);
    body.cubicTo(0.58, 0.12, 0.52, 0.02, 0.48, 0.00);  // tail
    body.cubicTo(0.42, 0.10, 0.38, 0.40, 0.44, 0.78);
    body.closeSubpath();
    QPainterPath leftWing;
    leftWing.moveTo(0.45, 0.45);
    leftWing.cubicTo(0.30, 0.30, 0.12, 0.14, 0.02, 0.04);
    leftWing.cubicTo(0.20, 0.12, 0.38, 0.22, 0.50, 0.30);
    QPainterPath rightWing;
    rightWing.moveTo(0.57, 0.45);
    rightWing.cubicTo(0.72, 0.30, 0.88, 0.14, 0.98, 0.04);
    rightWing.cubicTo(0.80, 0.12, 0.64, 0.22, 0.54, 0.30);
    // The pen width is in unit-box coordinates, so the transform scales it along with the bird, by
    // different amounts across and down.
    painter.setPen(QPen(QColor(60, 60, 60), 0.006));
    painter.setBrush(QColor(250, 250, 246));
    // The wings are painted before the body so that the body's fill covers the joins; the wing
    // tips and the head come last and lie on top.
    painter.drawPath(leftWing);
    painter.drawPath(rightWing);
    painter.drawPath(body);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(24, 24, 24));  // the black wing tips
    painter.drawEllipse(QPointF(0.07, 0.07), 0.05, 0.025);
    painter.drawEllipse(QPointF(0.93, 0.07), 0.05, 0.025);
    painter.setBrush(QColor(236, 200, 92));  // the golden head
    painter.drawEllipse(QPointF(0.515, 0.80), 0.04, 0.07);
}

}  // namespace

QImage AboutPicture(bool large) {
    const QSize size = large ? QSize(420, 260) : QSize(315, 195);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    // The horizon lies at 52% of the height and the shore at 78%: 135.2 and 202.8 for the
    // 260-pixel picture.
    PaintScene(painter, area, size.height() * 0.52, size.height() * 0.78);
    const qreal bird = size.height() * 0.5;
    // The translation comes before the scale, so the unit box starts at 62% across and 22% down
    // and spans 0.35 by 0.5 of the height: for the large picture, 91 by 130 pixels from (260.4,
    // 57.2).
    painter.translate(size.width() * 0.62, size.height() * 0.22);
    painter.scale(bird * 0.7, bird);
    PaintGannet(painter);
    return picture;
}
