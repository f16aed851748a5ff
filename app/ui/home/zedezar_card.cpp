#include "ui/home/zedezar_card.h"

#include "views/address_book_list.h"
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

ZedezarCard::ZedezarCard(const SessionPresenter& session, ZedezarCardActions actions,
                         QWidget* parent)
    : Panel(QStringLiteral("REMOTE DEVICE"), QStringLiteral("View another screen"),
            MaterialGlyph::screenShare, parent),
      _session(session),
      _actions(std::move(actions)),
      _listCaption(new QLabel),
      _list(new AddressBookList),
      _request(new QPushButton(QStringLiteral("Request secure connection"))) {
    setObjectName(QStringLiteral("zedezar-card"));
    auto* intro =
        new QLabel(QStringLiteral("The remote owner must approve before sharing begins."));
    intro->setWordWrap(true);
    setStyleRole(intro, "muted");

    auto* savedCaption = new QLabel(QStringLiteral("SAVED DEVICES"));
    setStyleRole(savedCaption, "caption");
    setStyleRole(_listCaption, "caption");
    auto* captions = new QHBoxLayout;
    captions->addWidget(savedCaption);
    captions->addStretch(1);
    captions->addWidget(_listCaption);

    QObject::connect(_list, &AddressBookList::zedezarRequested, this,
                     [this](const AddressBookEntry& entry) { _actions.zedezarSaved(entry); });
    QObject::connect(_list, &AddressBookList::renameRequested, this,
                     [this](const AddressBookEntry& entry) { _actions.rename(entry); });
    QObject::connect(_list, &AddressBookList::deleteRequested, this,
                     [this](const AddressBookEntry& entry) { _actions.remove(entry); });

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    setStyleRole(divider, "divider");

    auto* remoteIdField = new TextField(QStringLiteral("Remote device ID"), MaterialGlyph::tag);
    _remoteId = remoteIdField->lineEdit();
    _remoteId->setObjectName(QStringLiteral("remote-device-id-field"));
    _remoteId->setPlaceholderText(QStringLiteral("NC-ABCDE-FG234-HJK"));
    _remoteId->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);

    auto* save = new QPushButton(QStringLiteral("Save current device"));
    save->setObjectName(QStringLiteral("address-book-save"));
    setStyleRole(save, "text");
    save->setIcon(materialIcon(MaterialGlyph::bookmarkAdd, colors::accent));
    QObject::connect(save, &QPushButton::clicked, this, [this] { _actions.save(); });
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(save);

    auto* passwordField = new TextField(QStringLiteral("Password"), MaterialGlyph::vpnKey);
    _password = passwordField->lineEdit();
    _password->setObjectName(QStringLiteral("remote-password-field"));
    _password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    setStyleRole(_password, "secret");
    _passwordToggle = passwordField->addTrailingButton();
    _passwordToggle->setObjectName(QStringLiteral("remote-password-toggle"));
    QObject::connect(_passwordToggle, &QToolButton::clicked, this,
                     [this] { _actions.togglePassword(); });

    QObject::connect(_remoteId, &QLineEdit::returnPressed, this,
                     [this] { _password->setFocus(Qt::OtherFocusReason); });
    QObject::connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (_session.stage() == SessionStage::available) {
            _zedezar();
        }
    });

    _request->setObjectName(QStringLiteral("request-secure-connection"));
    setStyleRole(_request, "primary");
    _request->setIcon(materialIcon(MaterialGlyph::arrowForward, colors::onAccent));
    _request->setLayoutDirection(Qt::RightToLeft);
    _request->setMinimumHeight(44);
    QObject::connect(_request, &QPushButton::clicked, this, [this] { _zedezar(); });

    auto* lock = new QLabel;
    lock->setPixmap(
        materialPixmap(MaterialGlyph::lock, colors::onSurfaceMuted, 14, devicePixelRatioF()));
    auto* footnoteText =
        new QLabel(QStringLiteral("DTLS-SRTP encrypted • password not sent to broker"));
    setStyleRole(footnoteText, "footnote");
    auto* footnote = new QHBoxLayout;
    footnote->setSpacing(6);
    footnote->addStretch(1);
    footnote->addWidget(lock);
    footnote->addWidget(footnoteText);
    footnote->addStretch(1);

    QVBoxLayout* layout = content();
    layout->addWidget(intro);
    layout->addLayout(captions);
    layout->addWidget(_list);
    layout->addWidget(divider);
    layout->addWidget(remoteIdField);
    layout->addLayout(saveRow);
    layout->addWidget(passwordField);
    layout->addSpacing(4);
    layout->addWidget(_request);
    layout->addLayout(footnote);

    setTabOrder(_remoteId, _password);
    setTabOrder(_password, _request);
    setTabOrder(_request, save);
}

void ZedezarCard::refresh(bool showPassword, const QList<AddressBookEntry>& entries, bool loading,
                          const std::optional<QString>& error) {
    _listCaption->setText(entries.isEmpty() ? QStringLiteral("ADDRESS BOOK")
                                            : QStringLiteral("SELECT TO ZEDEZAR"));
    _list->setState(entries, loading, error);
    _password->setEchoMode(showPassword ? QLineEdit::Normal : QLineEdit::Password);
    const QString toggleText = showPassword ? QStringLiteral("Hide remote password")
                                            : QStringLiteral("Show remote password");
    // No tooltip here; the name still tells a screen reader what the button does, apart from
    // this device's own password button.
    _passwordToggle->setAccessibleName(toggleText);
    _passwordToggle->setIcon(
        materialIcon(showPassword ? MaterialGlyph::visibilityOff : MaterialGlyph::visibility,
                     colors::onSurfaceMuted));
    _request->setEnabled(_session.stage() == SessionStage::available);
}

// Hands over both texts exactly as typed, neither trimmed nor checked, and does not look at the
// stage itself. Its callers see to that, the button by being disabled and the Enter key by its own
// test.
void ZedezarCard::_zedezar() {
    _actions.zedezar(_remoteId->text(), _password->text());
}

}  // namespace norvu
