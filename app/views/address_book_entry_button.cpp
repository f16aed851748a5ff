#include "views/address_book_entry_button.h"

#include "views/click_on_enter.h"
#include "views/fonts.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace norvu {

namespace {

constexpr int padding = 12;
constexpr int verticalPadding = 10;
constexpr int tabletSize = 24;
constexpr int arrowSize = 20;
constexpr int gap = 12;
constexpr int lineGap = 2;
// Room for about this many characters of the name when nothing constrains the row.
constexpr int preferredNameCharacters = 22;
constexpr int minimumNameWidth = 24;

// The width taken by everything but the texts: 12 + 24 + 12 + 12 + 20 + 12 = 92 pixels. The two
// gaps lie on either side of the text.
int sidesWidth() {
    return padding + tabletSize + gap + gap + arrowSize + padding;
}

}  // namespace

AddressBookEntryButton::AddressBookEntryButton(const AddressBookEntry& entry, QWidget* parent)
    : QPushButton(parent) {
    setStyleRole(this, "tile");
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    clickOnEnter(this);
    setEntry(entry);
}

void AddressBookEntryButton::setEntry(const AddressBookEntry& entry) {
    _name = entry.name();
    _deviceId = entry.deviceId();
    setObjectName(QStringLiteral("address-book-row-") + entry.id());
    setAccessibleName(QStringLiteral("Zedezar to ") + entry.name() + QStringLiteral(", ") +
                      entry.deviceId());
    elide();
    update();
}

// Derived from font() at each call, so a theme's new font takes effect without a stored copy to
// update.
QFont AddressBookEntryButton::nameFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

// QFont::pixelSize() is -1 when the size was set in points, hence the test for a positive value.
QFont AddressBookEntryButton::deviceIdFont() const {
    QFont mono = monospaceFont();
    // The theme may give the size in pixels or in points; the device ID keeps the name's size.
    if (font().pixelSize() > 0) {
        mono.setPixelSize(font().pixelSize());
    } else {
        mono.setPointSizeF(font().pointSizeF());
    }
    return mono;
}

QSize AddressBookEntryButton::sizeHint() const {
    const QFontMetrics name(nameFont());
    const QFontMetrics deviceId(deviceIdFont());
    const int height =
        verticalPadding + name.height() + lineGap + deviceId.height() + verticalPadding;
    return {sidesWidth() + name.averageCharWidth() * preferredNameCharacters,
            std::max(height, tabletSize + 2 * verticalPadding)};
}

// Independent of the name's length, so a layout may shrink the row to 92 + 24 = 116 pixels and
// leave the rest to elision.
QSize AddressBookEntryButton::minimumSizeHint() const {
    return {sidesWidth() + minimumNameWidth, sizeHint().height()};
}

// Hides QWidget::geometry(): inside this class the call gives the parts in the button's own
// coordinates. At a width of 300 the text spans 48 to 256 and the arrow starts at 268, one gap
// further on. Below 92 pixels the text width is 0, not negative.
AddressBookEntryButton::Geometry AddressBookEntryButton::geometry() const {
    const QRect area = rect();
    const int textLeft = padding + tabletSize + gap;
    const int textWidth = std::max(0, area.width() - sidesWidth());
    const int nameHeight = QFontMetrics(nameFont()).height();
    const int deviceIdHeight = QFontMetrics(deviceIdFont()).height();
    const int textTop = (area.height() - nameHeight - lineGap - deviceIdHeight) / 2;
    return {
        .icon = QRect(padding, (area.height() - tabletSize) / 2, tabletSize, tabletSize),
        .name = QRect(textLeft, textTop, textWidth, nameHeight),
        .deviceId = QRect(textLeft, textTop + nameHeight + lineGap, textWidth, deviceIdHeight),
        .arrow = QRect(area.width() - padding - arrowSize, (area.height() - arrowSize) / 2,
                       arrowSize, arrowSize),
    };
}

void AddressBookEntryButton::elide() {
    // Must match textWidth in geometry(), or the cut texts would no longer fit their rectangles.
    const int width = std::max(0, this->width() - sidesWidth());
    _shownName = QFontMetrics(nameFont()).elidedText(_name, Qt::ElideRight, width);
    _shownDeviceId = QFontMetrics(deviceIdFont()).elidedText(_deviceId, Qt::ElideRight, width);
}

void AddressBookEntryButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    elide();
}

void AddressBookEntryButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
        // The height hint depends on both fonts, so the layout has to ask for it again.
        updateGeometry();
    }
}

void AddressBookEntryButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // The bevel gives the theme's hover and press feedback; the content is drawn here.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    // Drawing only the bevel leaves out the focus frame that a whole push button would have, so it
    // is added here.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    const Geometry parts = geometry();
    materialIcon(MaterialGlyph::tablet, colors::accent).paint(&painter, parts.icon);
    painter.setFont(nameFont());
    painter.setPen(colors::onSurface);
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, _shownName);
    painter.setFont(deviceIdFont());
    painter.setPen(colors::onSurfaceMuted);
    painter.drawText(parts.deviceId, Qt::AlignLeft | Qt::AlignVCenter, _shownDeviceId);
    materialIcon(MaterialGlyph::arrowForward, colors::onSurfaceMuted).paint(&painter, parts.arrow);
}

}  // namespace norvu
