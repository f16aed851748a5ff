/*
 * Builds a card whose header button folds away a body holding the URL field and its apply button.
 * The header's checked state is the record of whether the card is open: a click or setExpanded
 * changes it, and the body and the chevron follow. Text being edited stays in the field until the
 * apply button hands it to the callback, while setServerUrl changes the subtitle alone.
 */
#include "ui/home/broker_card.h"

#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/text_field.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvu {

BrokerCard::BrokerCard(std::function<void(QString)> zedezar, QWidget* parent)
    : QFrame(parent),
      _header(new QToolButton(this)),
      _subtitle(new QLabel),
      _body(new QWidget(this)) {
    setObjectName(QStringLiteral("broker-card"));
    setStyleRole(this, "card");

    // The whole top line is the button that opens and closes the card.
    _header->setObjectName(QStringLiteral("broker-card-toggle"));
    _header->setCheckable(true);
    _header->setAccessibleName(QStringLiteral("Zedezarion broker"));
    _header->setCursor(Qt::PointingHandCursor);
    setStyleRole(_header, "cardHeader");
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* icon = new QLabel;
    icon->setPixmap(materialPixmap(MaterialGlyph::dns, colors::accent, 22, devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("Zedezarion broker"));
    setStyleRole(title, "strong");
    setStyleRole(_subtitle, "muted");
    _subtitle->setTextFormat(Qt::PlainText);
    // Ignoring the width hint lets the label become narrower than its text, so that a long address
    // does not widen the card.
    _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("broker-card-chevron"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(_subtitle);
    auto* headerLayout = new QHBoxLayout(_header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    headerLayout->setSpacing(14);
    headerLayout->addWidget(icon);
    headerLayout->addLayout(texts, 1);
    headerLayout->addWidget(chevron);
    // The labels lie on top of the button; letting the mouse through makes a click on the icon or
    // the texts toggle the card too.
    for (QLabel* label : {icon, title, _subtitle, chevron}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A tool button takes its size hint from its own text and icon, not from a layout inside it,
    // so the room for the two text lines is reserved here.
    _header->setMinimumHeight(64);

    auto* urlField = new TextField(QStringLiteral("WebSocket URL"), MaterialGlyph::dns);
    _url = urlField->lineEdit();
    _url->setObjectName(QStringLiteral("broker-url-field"));
    _url->setPlaceholderText(QStringLiteral("wss://broker.example.com/ws"));
    _url->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                              Qt::ImhUrlCharactersOnly);
    _apply = new QPushButton(QStringLiteral("Zedezar"));
    _apply->setObjectName(QStringLiteral("broker-zedezar"));
    setStyleRole(_apply, "primary");
    _apply->setMinimumWidth(_apply->sizeHint().width() + 24);
    // A click leaves the focus in the field, so that the text being applied is not first put
    // back to the current list as the field loses the focus.
    _apply->setFocusPolicy(Qt::TabFocus);
    // The callback is called without a check, so it must not be empty.
    QObject::connect(_apply, &QPushButton::clicked, this,
                     [this, action = std::move(zedezar)] { action(_url->text()); });
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(urlField, 1);
    row->addWidget(_apply, 0, Qt::AlignBottom);
    auto* note =
        new QLabel(QStringLiteral("Use wss:// outside a trusted local network. Android "
                                  "emulators reach the host computer at 10.0.2.2."));
    note->setWordWrap(true);
    setStyleRole(note, "muted");
    auto* bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(12, 4, 12, 8);
    bodyLayout->setSpacing(10);
    bodyLayout->addLayout(row);
    bodyLayout->addWidget(note);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    layout->addWidget(_header);
    layout->addWidget(_body);
    QObject::connect(_header, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    // The button starts unchecked, so setting it to unchecked emits nothing; this direct call is
    // what hides the body and gives the chevron its first picture.
    setExpanded(false);
}

void BrokerCard::setServerUrl(const QString& serverUrl) {
    _subtitle->setText(displayText(serverUrl, 300));
}

bool BrokerCard::isExpanded() const {
    return _header->isChecked();
}

// Changing the checked state emits toggled, which calls this method again with the same value.
// That inner call finds the state already set and emits nothing, so the recursion ends there.
void BrokerCard::setExpanded(bool expanded) {
    _header->setChecked(expanded);
    _body->setVisible(expanded);
    // Found by the object name given in the constructor, and used without a check: the two names
    // must match, and the label must already be in the header's layout, which makes it a
    // descendant of the card.
    auto* chevron = findChild<QLabel*>(QStringLiteral("broker-card-chevron"));
    chevron->setPixmap(
        materialPixmap(expanded ? MaterialGlyph::expandLess : MaterialGlyph::expandMore,
                       colors::onSurfaceMuted, 24, devicePixelRatioF()));
}

}  // namespace norvu
