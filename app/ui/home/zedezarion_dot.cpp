/*
 * Maps the session stage to a colour, a label and a tooltip, and shows them as a painted dot
 * beside a text label. setStage is the single way in: it stores the colour for paintEvent and
 * passes the rest to the label and the widget. The constructor calls it with the starting stage,
 * so the indicator has a complete look before the first report.
 */
#include "ui/home/zedezarion_dot.h"

#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace norvu {

namespace {

constexpr int dotSize = 10;

// The pointers refer to string literals, which live as long as the program, so the struct can be
// copied freely.
struct DotLook {
    QColor dot;
    const char* label;
    const char* state;  // the label's colour, in the theme
    const char* tooltip;
};

DotLook lookOf(SessionStage stage) {
    switch (stage) {
        case SessionStage::starting:
        case SessionStage::connecting:
            return {colors::warning, "ZEDEZARING", "connecting", "Zedezaring to broker"};
        case SessionStage::offline:
        case SessionStage::error:
            return {colors::error, "OFFLINE", "offline", "Broker offline"};
        // Every stage not named above counts as online. A stage added to the enum later lands here
        // too, without a compiler warning about a missing case.
        default:
            return {colors::success, "ONLINE", "online", "Broker online"};
    }
}

}  // namespace

ZedezarionDot::ZedezarionDot(QWidget* parent) : QWidget(parent), _label(new QLabel(this)) {
    setObjectName(QStringLiteral("connection-dot"));
    auto* layout = new QHBoxLayout(this);
    // Keeps the left 18 pixels free for the dot, which the layout knows nothing about.
    layout->setContentsMargins(dotSize + 8, 0, 0, 0);
    setStyleRole(_label, "connection");
    layout->addWidget(_label);
    setStage(SessionStage::starting);
}

void ZedezarionDot::setStage(SessionStage stage) {
    const DotLook look = lookOf(stage);
    _dotColor = look.dot;
    _label->setText(QString::fromLatin1(look.label));
    setStyleState(_label, look.state);
    setToolTip(QString::fromLatin1(look.tooltip));
    setAccessibleName(QString::fromLatin1(look.tooltip));
    // The dot is painted by hand, so a new colour appears only after a repaint is requested; the
    // label takes care of its own.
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
    // With a dotSize of 10 the centre is at x = 6: the dot spans 1 to 11 and the halo ends at 14,
    // 4 pixels before the label.
    const QPointF centre(dotSize / 2.0 + 1, height() / 2.0);
    painter.setBrush(halo);
    painter.drawEllipse(centre, dotSize / 2.0 + 3, dotSize / 2.0 + 3);
    painter.setBrush(_dotColor);
    painter.drawEllipse(centre, dotSize / 2.0, dotSize / 2.0);
}

}  // namespace norvu
