#include "ui/theme.h"

#include "views/theme_colors.h"
#include "views/theme_sheets.h"

#include <QFont>
#include <QPalette>
#include <QRegularExpression>
#include <QStyleFactory>

#include <map>

namespace norvu {

namespace {

// Covers what the style sheet leaves to Fusion. The pairings repeat those of the sheet: page lies
// behind windows, surfaceHigh behind input fields and tooltips, and accent marks a selection with
// onAccent text on it. A colour role changed here usually needs the same change in the sheet, or
// neighbouring widgets stop matching.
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
    // setColor() without a colour group fills the active, inactive and disabled groups alike. This
    // loop therefore has to follow the calls above; run before them, its disabled colours would be
    // overwritten by onSurface.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, colors::disabledText);
    }
    return palette;
}

}  // namespace

// Returns the resolved sheet. Selectors match the role, state and focused properties of widgets,
// and Qt does not re-evaluate them by itself when a property changes later: the widget has to be
// repolished. Borders that grow on focus take the room from the padding where text must not shift:
// QLineEdit goes from 1 + 9 to 2 + 8 pixels vertically and from 1 + 10 to 2 + 9 horizontally, so
// the sums stay 10 and 11.
QString themeStyleSheet() {
    // "@name" is a colour of views/theme_colors.h, "@name/alpha" the same with that opacity.
    static const QString sheet = QStringLiteral(R"(
QWidget { color: @onSurface; font-size: 14px; }
QWidget[role="page"] { background: @page; }
QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; border: none; }
QToolTip { background: @surfaceHigh; color: @onSurface; border: 1px solid @outline; border-radius: 6px; padding: 4px 8px; }

*[role="card"] { background: @surface; border: 1px solid @outline; border-radius: 18px; }
*[role="row"] { background: @surfaceHigh; border: 1px solid @outline; border-radius: 12px; }
*[role="infoBox"] { background: @surfaceHigh; border: 1px dashed @outline; border-radius: 12px; }
*[role="banner"] { border-radius: 12px; }
*[role="card"] QLabel, *[role="row"] QLabel, *[role="infoBox"] QLabel,
*[role="banner"] QLabel, QFrame[role="errorBox"] QLabel { background: transparent; border: none; }

QLabel[role="eyebrow"] { color: @accent; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="title"] { font-size: 19px; font-weight: 700; }
QLabel[role="caption"] { color: @onSurfaceMuted; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="strong"] { font-weight: 700; }
QLabel[role="muted"] { color: @onSurfaceMuted; }
QLabel[role="mono"] { font-weight: 700; font-size: 15px; }

QPushButton { border-radius: 10px; padding: 9px 18px; font-weight: 600; }
QPushButton[role="primary"] { background: @accent; color: @onAccent; border: none; }
QPushButton[role="primary"]:hover { background: @accentHover; }
QPushButton[role="primary"]:pressed { background: @accentPressed; }
QPushButton[role="primary"]:disabled { background: @onSurface/30; color: @onSurface/97; }
QPushButton[role="outlined"] { background: transparent; color: @accent; border: 1px solid @outline; }
QPushButton[role="outlined"]:hover { background: @accent/20; }
QPushButton[role="danger"] { background: @error; color: @page; border: 2px solid @error; padding: 7px 16px; }
QPushButton[role="danger"]:hover { background: @errorText; border-color: @errorText; }
QPushButton[role="danger"]:focus { border-color: @onSurface; }
QPushButton[role="text"] { background: transparent; color: @accent; border: none; padding: 6px 10px; }
QPushButton[role="text"]:hover { background: @accent/20; }
QPushButton[role="text"]:disabled { color: @disabledText; }
QPushButton:focus, QToolButton:focus { outline: none; border: 2px solid @accent; }
QToolButton[role="icon"] { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QToolButton[role="icon"]:hover { background: @onSurface/20; }
QToolButton[role="icon"]:focus { border: 2px solid @accent; }
QAbstractButton[role="tile"] { background: transparent; border: none; border-radius: 12px; }

QLineEdit { background: @surfaceHigh; border: 1px solid @outline; border-radius: 10px; padding: 9px 10px;
            selection-background-color: @accent; selection-color: @onAccent; }
QLineEdit:hover { border-color: @outlineHover; }
QLineEdit:focus { border: 2px solid @accent; padding: 8px 9px; }
QLineEdit[role="secret"] { lineedit-password-character: 8226; }
QLabel[role="fieldLabel"] { color: @onSurfaceMuted; font-size: 12px; font-weight: 600; }
QLabel[role="fieldLabel"][focused="true"] { color: @accent; }

QProgressBar { background: @surfaceHigh; border: none; border-radius: 1px; }
QProgressBar::chunk { background: @accent; border-radius: 1px; }

QMenu { background: @surfaceHigh; border: 1px solid @outline; border-radius: 10px; padding: 6px; }
QMenu::item { padding: 0 24px 0 12px; min-height: 48px; border-radius: 8px; }
QMenu::item:selected { background: @accent/30; }

QDialog { background: @surface; border: 1px solid @outline; }
QDialog QLabel[role="title"] { font-size: 20px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @outline; border-radius: 4px; min-height: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QToolButton[role="brandMark"] { background: @accent; border: none; border-radius: 13px; }
QToolButton[role="brandMark"]:hover { background: @accentHover; }
QToolButton[role="brandMark"]:focus { border: 2px solid @onSurface; }
QLabel[role="brandName"] { font-size: 16px; font-weight: 800; letter-spacing: 2px; }
QLabel[role="tagline"] { color: @onSurfaceMuted; font-size: 13px; }
QLabel[role="connection"] { font-size: 12px; font-weight: 700; letter-spacing: 1px; }
QLabel[role="connection"][state="connecting"] { color: @warningText; }
QLabel[role="connection"][state="offline"] { color: @errorText; }
QLabel[role="connection"][state="online"] { color: @successText; }

QToolButton[role="cardHeader"] { background: transparent; border: none; border-radius: 12px; }
QToolButton[role="cardHeader"]:hover { background: @onSurface/12; }
QToolButton[role="cardHeader"]:focus { border: 2px solid @accent; }
QLabel[role="iconTile"] { background: @accent/30; border-radius: 12px; }
QLabel[role="badge"] { background: @accent/36; border-radius: 24px; }
QFrame[role="card"][state="highlighted"] { border: 1px solid @accent/110; }
QFrame[role="card"][state="live"] { border: 1px solid @error/130; }
QLabel[role="liveBadge"] { background: @error/40; border-radius: 24px; }
QFrame[role="divider"] { background: @outline; border: none; }
QLabel[role="footnote"] { color: @onSurfaceMuted; font-size: 12px; }
QFrame[role="banner"] { background: @accent/26; border: 1px solid @accent/68; }
QFrame[role="banner"][state="error"] { background: @error/38; border: 1px solid @error/85; }

QFrame[role="messageBar"] { background: @onSurface; border-radius: 10px; }
QFrame[role="messageBar"] QLabel { color: @surface; font-weight: 600; }

QLabel[role="accentText"] { color: @accent; }
QLabel[role="note"] { color: @onSurfaceFaint; font-size: 12px; }
QFrame[role="toolbar"] { background: @page/200; border-radius: 16px; }
QFrame[role="toolbarSeparator"] { background: @onSurface/60; }
QPushButton[role="hangUp"] { background: @error/56; color: @onError; border: none; border-radius: 18px; padding: 8px 16px; }
QPushButton[role="hangUp"]:hover { background: @error/90; }
)");
    static const QString resolved = [] {
        const std::map<QString, QColor> named{
            {"page", colors::page},
            {"surface", colors::surface},
            {"surfaceHigh", colors::surfaceHigh},
            {"outline", colors::outline},
            {"outlineHover", colors::outlineHover},
            {"onSurface", colors::onSurface},
            {"onSurfaceMuted", colors::onSurfaceMuted},
            {"onSurfaceFaint", colors::onSurfaceFaint},
            {"disabledText", colors::disabledText},
            {"accent", colors::accent},
            {"accentHover", colors::accentHover},
            {"accentPressed", colors::accentPressed},
            {"onAccent", colors::onAccent},
            {"error", colors::error},
            {"errorText", colors::errorText},
            {"onError", colors::onError},
            {"warningText", colors::warningText},
            {"successText", colors::successText},
        };
        // Group 1 is the name and group 2 the optional opacity: "@onSurface/30" gives "onSurface"
        // and "30", while "@page;" gives "page" and no second group. The name takes as many
        // letters as it can, so "@accentHover" is read whole and not as "@accent" followed by
        // "Hover", which a plain text replacement could do.
        static const QRegularExpression token(QStringLiteral("@([A-Za-z]+)(?:/(\\d+))?"));
        QString result;
        qsizetype last = 0;
        // Copies the text between tokens unchanged and puts a colour in place of each token. In
        // "color: @accent;" the match spans 7 to 14, so the 7 characters before it are copied, the
        // colour is added and last becomes 14, leaving ";" for the next round or the tail.
        for (const QRegularExpressionMatch& match : token.globalMatch(sheet)) {
            const QColor colour = named.at(match.captured(1));
            result += sheet.sliced(last, match.capturedStart() - last);
            // Without an opacity, name() writes the colour as #rrggbb, which carries no alpha. The
            // sheet's opacities go up to 200, so they are not percentages.
            result += match.hasCaptured(2) ? styleSheetColour(colour, match.captured(2).toInt())
                                           : colour.name();
            last = match.capturedEnd();
        }
        // Adds what follows the last token; without it the sheet would lose its closing rules.
        return result + sheet.sliced(last);
    }();
    return resolved;
}

void applyTheme(QApplication& application) {
    // Fusion draws from the palette on every platform, whereas native styles may ignore parts of
    // it. The application takes ownership of the created style.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Set after the style, because a change of style can bring that style's own standard palette
    // with it.
    application.setPalette(darkPalette());
    QFont font;
    // Qt tries the families in this order and takes the first one installed; the sans-serif hint
    // guides the choice when none of them is.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Inter"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Equals the 14px of the sheet's QWidget rule, so text measured with the application font
    // agrees with styled text. Change both together.
    font.setPixelSize(14);
    application.setFont(font);
    application.setStyleSheet(themeStyleSheet());
}

}  // namespace norvu
