/*
 * Draws a faint ring with a brighter arc on it, placed by an animation that runs from 0 to 360 in
 * an endless loop. Each new value requests a repaint, and the show and hide events start and stop
 * the animation.
 */
#include "views/spinner.h"

#include "views/theme_colors.h"

#include <QPainter>

namespace norvu {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    _turn.setStartValue(0);
    _turn.setEndValue(360);
    _turn.setDuration(1000);
    _turn.setLoopCount(-1);
    connect(&_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke straddles the ring's outline, so the inset keeps it inside the widget: at size 36
    // both are 3.6.
    const qreal pen = width() / 10.0;
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = colors::accent;
    track.setAlpha(40);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(colors::accent, pen, Qt::SolidLine, Qt::RoundCap));
    // Angles in sixteenths of a degree, counter-clockwise: the arc turns clockwise.
    painter.drawArc(ring, -_turn.currentValue().toInt() * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    _turn.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    _turn.stop();
    QWidget::hideEvent(event);
}

}  // namespace norvu
