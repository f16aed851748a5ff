/*
 * Shows one status text with an icon, in an error or an info look. setStatus changes icon, style,
 * text and accessible name together, and the constructor calls it with an empty status so that
 * they agree from the start.
 */
#include "ui/home/status_banner.h"

#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>

namespace norvu {

StatusBanner::StatusBanner(QWidget* parent)
    : QFrame(parent), _icon(new QLabel(this)), _text(new QLabel(this)) {
    setObjectName(QStringLiteral("status-banner"));
    setStyleRole(this, "banner");
    _icon->setFixedSize(24, 24);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setMinimumWidth(0);
    // Ignored makes the layout disregard the label's size hints, so a long status wraps within the
    // width there is instead of forcing the window wider.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_text, 1);
    setStatus(QString(), false);
}

void StatusBanner::setStatus(const QString& status, bool isError) {
    _isError = isError;
    const QColor icon = isError ? colors::errorIcon : colors::accentIcon;
    _icon->setPixmap(materialPixmap(isError ? MaterialGlyph::errorOutline : MaterialGlyph::shield,
                                    icon, 22, devicePixelRatioF()));
    setStyleState(this, isError ? "error" : "info");
    const QString shown = displayText(status);
    _text->setText(shown);
    _text->setAccessibleName(shown);
}

// Returns the text as displayText left it, which may differ from the string given to setStatus.
QString StatusBanner::text() const {
    return _text->text();
}

}  // namespace norvu
