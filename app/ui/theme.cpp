#include "ui/theme.h"

#include "views/theme_colors.h"

#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace norvu {

namespace {

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, colors::page);
    palette.setColor(QPalette::WindowText, colors::onSurface);
    palette.setColor(QPalette::Base, colors::surfaceHigh);
    palette.setColor(QPalette::AlternateBase, colors::surface);
    palette.setColor(QPalette::Text, colors::onSurface);
    palette.setColor(QPalette::PlaceholderText, colors::onSurfaceMuted);
    palette.setColor(QPalette::Button, colors::surfaceHigh);
    palette.setColor(QPalette::ButtonText, colors::onSurface);
    palette.setColor(QPalette::Highlight, colors::accent);
    palette.setColor(QPalette::HighlightedText, colors::onAccent);
    palette.setColor(QPalette::Link, colors::accent);
    palette.setColor(QPalette::ToolTipBase, colors::surfaceHigh);
    palette.setColor(QPalette::ToolTipText, colors::onSurface);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(0x6B, 0x77, 0x8C));
    }
    return palette;
}

}  // namespace

QString themeStyleSheet() {
    const QString accent = colors::accent.name();
    const QString surface = colors::surface.name();
    const QString surfaceHigh = colors::surfaceHigh.name();
    const QString outline = colors::outline.name();
    const QString text = colors::onSurface.name();
    const QString muted = colors::onSurfaceMuted.name();
    return QStringLiteral(R"(
QWidget { color: %5; font-size: 14px; }
QWidget[role="page"] { background: %8; }
QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; border: none; }
QToolTip { background: %3; color: %5; border: 1px solid %4; border-radius: 6px; padding: 4px 8px; }

*[role="card"] { background: %2; border: 1px solid %4; border-radius: 18px; }
*[role="row"] { background: %3; border: 1px solid %4; border-radius: 12px; }
*[role="infoBox"] { background: %3; border: 1px dashed %4; border-radius: 12px; }
*[role="banner"] { border-radius: 12px; }
*[role="card"] QLabel, *[role="row"] QLabel, *[role="infoBox"] QLabel,
*[role="banner"] QLabel, QFrame[role="errorBox"] QLabel { background: transparent; border: none; }

QLabel[role="eyebrow"] { color: %1; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="title"] { font-size: 19px; font-weight: 700; }
QLabel[role="caption"] { color: %6; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="strong"] { font-weight: 700; }
QLabel[role="muted"] { color: %6; }
QLabel[role="mono"] { font-weight: 700; font-size: 15px; }

QPushButton { border-radius: 10px; padding: 9px 18px; font-weight: 600; }
QPushButton[role="primary"] { background: %1; color: %7; border: none; }
QPushButton[role="primary"]:hover { background: #4FE3D3; }
QPushButton[role="primary"]:pressed { background: #1FB8A9; }
QPushButton[role="primary"]:disabled { background: rgba(230, 236, 245, 30); color: rgba(230, 236, 245, 97); }
QPushButton[role="outlined"] { background: transparent; color: %1; border: 1px solid %4; }
QPushButton[role="outlined"]:hover { background: rgba(38, 217, 199, 20); }
QPushButton[role="text"] { background: transparent; color: %1; border: none; padding: 6px 10px; }
QPushButton[role="text"]:hover { background: rgba(38, 217, 199, 20); }
QPushButton:focus, QToolButton:focus { outline: none; border: 2px solid %1; }
QToolButton[role="icon"] { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QToolButton[role="icon"]:hover { background: rgba(230, 236, 245, 20); }
QToolButton[role="icon"]:focus { border: 2px solid %1; }
QAbstractButton[role="tile"] { background: transparent; border: none; border-radius: 12px; }

QLineEdit { background: %3; border: 1px solid %4; border-radius: 10px; padding: 9px 10px;
            selection-background-color: %1; selection-color: %7; }
QLineEdit:hover { border-color: #3B4F75; }
QLineEdit:focus { border: 2px solid %1; padding: 8px 9px; }
QLabel[role="fieldLabel"] { color: %6; font-size: 12px; font-weight: 600; }
QLabel[role="fieldLabel"][focused="true"] { color: %1; }

QProgressBar { background: %3; border: none; border-radius: 1px; }
QProgressBar::chunk { background: %1; border-radius: 1px; }

QMenu { background: %3; border: 1px solid %4; border-radius: 10px; padding: 6px; }
QMenu::item { padding: 0 24px 0 12px; min-height: 48px; border-radius: 8px; }
QMenu::item:selected { background: rgba(38, 217, 199, 30); }

QDialog { background: %2; border: 1px solid %4; }
QDialog QLabel[role="title"] { font-size: 20px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)")
        .arg(accent, surface, surfaceHigh, outline, text, muted, colors::onAccent.name(),
             colors::page.name());
}

void applyTheme(QApplication& application) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette());
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Inter"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    application.setFont(font);
    application.setStyleSheet(themeStyleSheet());
}

}  // namespace norvu
