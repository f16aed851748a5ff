#include "views/switch_button.h"

#include "views/theme_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace norvu {

SwitchButton::SwitchButton(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + gap + trackWidth + 4,
            std::max(metrics.height(), trackHeight) + 8};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool enabled = isEnabled();

    const QRectF track(width() - trackWidth - 2, (height() - trackHeight) / 2.0, trackWidth,
                       trackHeight);
    const QRect textArea(0, 0, static_cast<int>(track.left()) - gap, height());
    painter.setPen(enabled ? colors::onSurface : colors::disabledText);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());

    QColor fill = on ? colors::accent : colors::outline;
    if (!enabled) {
        fill.setAlpha(110);
    }
    painter.setPen(hasFocus() ? QPen(colors::onSurface, 2) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    const qreal radius = trackHeight / 2.0;
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = trackHeight - 6;
    const qreal knobLeft = on ? track.right() - 3 - knob : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? colors::onAccent : colors::onSurfaceMuted);
    painter.drawEllipse(QRectF(knobLeft, track.top() + 3, knob, knob));
}

}  // namespace norvu
