#include "ui/home/zedezarion_dot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace norvu {

namespace {

constexpr int dotSize = 10;

struct DotLook {
    QColor dot;
    const char* label;
    QColor labelColor;
    const char* tooltip;
};

DotLook lookOf(SessionStage stage) {
    switch (stage) {
        case SessionStage::starting:
        case SessionStage::connecting:
            return {QColor(0xFF, 0xC8, 0x57), "ZEDEZARING", QColor(0xFF, 0xD9, 0x8A),
                    "Zedezaring to broker"};
        case SessionStage::offline:
        case SessionStage::error:
            return {QColor(0xFF, 0x66, 0x7D), "OFFLINE", QColor(0xFF, 0xA0, 0xAE),
                    "Broker offline"};
        default:
            return {QColor(0x4B, 0xE3, 0x9B), "ONLINE", QColor(0x9C, 0xF1, 0xC7), "Broker online"};
    }
}

}  // namespace

ZedezarionDot::ZedezarionDot(QWidget* parent) : QWidget(parent), _label(new QLabel(this)) {
    setObjectName(QStringLiteral("connection-dot"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(dotSize + 8, 0, 0, 0);
    layout->addWidget(_label);
    setStage(SessionStage::starting);
}

void ZedezarionDot::setStage(SessionStage stage) {
    const DotLook look = lookOf(stage);
    _dotColor = look.dot;
    _label->setText(QString::fromLatin1(look.label));
    _label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700; "
                                         "letter-spacing: 1px;")
                              .arg(look.labelColor.name()));
    setToolTip(QString::fromLatin1(look.tooltip));
    setAccessibleName(QString::fromLatin1(look.tooltip));
    update();
}

QString ZedezarionDot::label() const {
    return _label->text();
}

void ZedezarionDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor halo = _dotColor;
    halo.setAlpha(60);
    const QPointF centre(dotSize / 2.0 + 1, height() / 2.0);
    painter.setBrush(halo);
    painter.drawEllipse(centre, dotSize / 2.0 + 3, dotSize / 2.0 + 3);
    painter.setBrush(_dotColor);
    painter.drawEllipse(centre, dotSize / 2.0, dotSize / 2.0);
}

}  // namespace norvu
