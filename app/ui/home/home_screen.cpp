#include "ui/home/home_screen.h"

#include "base/failure_text.h"
#include "base/run_detached.h"
#include "models/viewer_launch_request.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/device_name_dialog.h"
#include "ui/dialogs/save_password_dialog.h"
#include "ui/dialogs/unattended_access_dialog.h"
#include "ui/home/broker_card.h"
#include "ui/home/header.h"
#include "ui/home/incoming_approval.h"
#include "ui/home/sharing_panel.h"
#include "ui/home/status_banner.h"
#include "ui/home/this_device_card.h"
#include "ui/home/zedezar_card.h"
#include "ui/message_bar.h"
#include "ui/viewer/remote_viewer.h"
#include "views/click_on_enter.h"
#include "views/style_role.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

namespace norvu {

namespace {

using namespace std::chrono_literals;

constexpr auto messageDuration = 2s;
constexpr auto copiedDuration = 1s;
constexpr int pageMargin = 24;

}  // namespace

HomeScreen::HomeScreen(HomeScreenDependencies dependencies, WindowControlService windowControl,
                       QWidget* parent)
    : QWidget(parent),
      _session(dependencies.createSession()),
      _presenter(_session, std::move(dependencies.addressBook),
                 std::move(dependencies.viewerLauncher), windowControl, *this),
      _header(new Header([this] { runDetached(_presenter.showCurrentSession()); })),
      _incomingApproval(new IncomingApproval([this] { runDetached(_session->denyIncoming()); },
                                             [this] { runDetached(_session->approveIncoming()); })),
      _sharingPanel(new SharingPanel([this] { runDetached(_session->endSession()); })),
      _statusBanner(new StatusBanner),
      _thisDeviceCard(new ThisDeviceCard(
          *_session,
          {.togglePassword = [this] { _presenter.toggleDevicePassword(); },
           .resetPassword = [this] { runDetached(_presenter.resetDevicePassword()); },
           .editUnattendedAccess = [this] { runDetached(_presenter.editUnattendedAccess()); },
           .copy = [this](QString value, QString label) { _copy(value, label); }})),
      _zedezarCard(new ZedezarCard(
          *_session,
          {.togglePassword = [this] { _presenter.toggleRemotePassword(); },
           .save = [this] { runDetached(_presenter.saveRemoteDevice()); },
           .zedezar =
               [this](QString id, QString password) {
                   runDetached(_presenter.connectToRemote(id, password));
               },
           .zedezarSaved =
               [this](AddressBookEntry entry) {
                   runDetached(_presenter.connectToSavedDevice(entry));
               },
           .rename =
               [this](AddressBookEntry entry) { runDetached(_presenter.renameSavedDevice(entry)); },
           .remove =
               [this](AddressBookEntry entry) {
                   runDetached(_presenter.removeSavedDevice(entry));
               }})),
      _brokerCard(
          new BrokerCard([this](QString text) { runDetached(_presenter.applyBrokers(text)); })),
      _cards(new QBoxLayout(QBoxLayout::LeftToRight)),
      _content(new QWidget) {
    setObjectName(QStringLiteral("home-screen"));
    setStyleRole(this, "page");
    setAttribute(Qt::WA_StyledBackground);

    // Header and content share one centred column of at most maxContentWidth.
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(_sharingPanel);
    column->addWidget(_incomingApproval);
    column->addWidget(_statusBanner);
    _cards->setSpacing(18);
    _cards->addWidget(_thisDeviceCard, 1);
    _cards->addWidget(_zedezarCard, 1);
    column->addLayout(_cards);
    column->addWidget(_brokerCard);
    column->addStretch(1);
    _content->setMaximumWidth(maxContentWidth);

    auto* page = new QWidget;
    setStyleRole(page, "page");
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(pageMargin, 8, pageMargin, 32);
    pageLayout->addWidget(_content);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("home-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    _scrollViewport = scroll->viewport();
    _scrollViewport->installEventFilter(this);

    _header->setMaximumWidth(maxContentWidth);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(24, 20, 24, 12);
    headerRow->addWidget(_header);
    auto* homePage = new QWidget;
    auto* homeLayout = new QVBoxLayout(homePage);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    homeLayout->setSpacing(0);
    homeLayout->addLayout(headerRow);
    homeLayout->addWidget(scroll, 1);
    _messageBar = new MessageBar(this, *dependencies.clock);
    // Should this window's own session ever view a remote screen, it fills the window.
    _viewer = new RemoteViewer(_session, *dependencies.clock);
    connect(_session.get(), &SessionPresenter::message, this,
            [this](const QString& text) { showMessage(text); });
    _pages = new QStackedWidget;
    _pages->addWidget(homePage);
    _pages->addWidget(_viewer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _messageBar->raise();

    QLineEdit* serverField = _brokerCard->urlField();
    serverField->setText(_presenter.brokerText());
    serverField->installEventFilter(this);
    _brokerCard->applyButton()->installEventFilter(this);
    connect(_session.get(), &SessionPresenter::changed, this, [this] {
        _syncBrokerField();
        _rebuild();
    });
    clickOnEnter(this);
    _rebuild();
    // Most people come to type a remote device's ID.
    _zedezarCard->remoteIdField()->setFocus(Qt::OtherFocusReason);
    runDetached(_session->start());
    runDetached(_presenter.loadAddressBook());
}

HomeScreen::~HomeScreen() {
    disconnect(_session.get(), nullptr, this, nullptr);
    _brokerCard->urlField()->removeEventFilter(this);
    _brokerCard->applyButton()->removeEventFilter(this);
    runDetached(_session->close());
}

// Observes without swallowing: whatever happens here, the event goes on to the base class.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == _brokerCard->urlField() || watched == _brokerCard->applyButton()) {
            // Leaving one of the two for the other keeps the edit, since _syncBrokerField looks at
            // where the window's focus is now.
            _syncBrokerField();
        }
    } else if (event->type() == QEvent::Resize && watched == _scrollViewport) {
        _arrangeCards();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::_rebuild() {
    const SessionPresenter& session = *_session;
    if (_viewer->showWhileViewing(*_pages)) {
        return;
    }
    _pages->setCurrentIndex(0);
    _header->setStage(session.stage());
    if (const auto incoming = session.incoming()) {
        _incomingApproval->setRequest(*incoming);
    }
    _incomingApproval->setVisible(session.shouldShowIncomingApproval());
    _showSharing(session.sharingWith());
    _statusBanner->setStatus(session.status(), session.statusIsError());
    _thisDeviceCard->refresh(_presenter.showsDevicePassword());
    _zedezarCard->refresh(_presenter.showsRemotePassword(), _presenter.savedDevices(),
                          _presenter.loadingSavedDevices(), _presenter.savedDevicesError());
    _brokerCard->setServerUrl(session.serverUrl());
}

void HomeScreen::_showSharing(const std::optional<QString>& viewer) {
    const bool appears = viewer && _sharingPanel->isHidden();
    if (viewer) {
        _sharingPanel->setViewer(*viewer);
    }
    _sharingPanel->setVisible(viewer.has_value());
    // The approval just given took its button away with the focus: the focus goes to the one
    // control that matters now, not back to the start of the window.
    const QWidget* focus = window()->focusWidget();
    if (appears &&
        (focus == nullptr || !focus->isVisible() || _incomingApproval->isAncestorOf(focus))) {
        _sharingPanel->stopButton()->setFocus(Qt::OtherFocusReason);
    }
}

// Both side margins are taken off the viewport's width, so 800 leaves 800 - 2 * 24 = 752. That is
// capped at maxContentWidth, as the content is, and the cards stand side by side from
// sideBySideWidth upwards, that width included.
void HomeScreen::_arrangeCards() {
    // The content's own width lags behind the viewport's during a resize, so it is worked out.
    const int available = _scrollViewport->width() - 2 * pageMargin;
    const bool sideBySide = qMin(available, maxContentWidth) >= sideBySideWidth;
    _cards->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Puts the presenter's broker text back into the field, which drops text that was typed but not
// applied, unless the edit is still going on.
void HomeScreen::_syncBrokerField() {
    QLineEdit* field = _brokerCard->urlField();
    // The edit is kept while the focus is in the field or on its own "Zedezar" (tabbed to, to
    // apply it), as the window sees it: switching to another application, or a menu opening,
    // leaves the window's focus where it was.
    const QWidget* focus = window()->focusWidget();
    if (focus == field || focus == _brokerCard->applyButton()) {
        return;
    }
    const QString joined = _presenter.brokerText();
    // An equal text is left alone, because writing it again would move the cursor and clear the
    // selection.
    if (field->text() != joined) {
        _setFieldText(field, joined);
    }
}

// The ID and the password are kept in the card's fields, not in members here, so the getters
// return what is in the field at that moment, unchecked and untrimmed.
QString HomeScreen::remoteId() const {
    return _zedezarCard->remoteIdField()->text();
}

void HomeScreen::setRemoteId(const QString& text) {
    _setFieldText(_zedezarCard->remoteIdField(), text);
}

QString HomeScreen::remotePassword() const {
    return _zedezarCard->passwordField()->text();
}

void HomeScreen::setRemotePassword(const QString& text) {
    _setFieldText(_zedezarCard->passwordField(), text);
}

void HomeScreen::focusRemotePassword() {
    _zedezarCard->passwordField()->setFocus(Qt::OtherFocusReason);
}

void HomeScreen::queueMessage(const QString& text, std::chrono::milliseconds duration) {
    _messageBar->showMessage(text, duration, MessageBar::Placement::queue);
}

QCoro::Task<std::optional<bool>> HomeScreen::confirm(QString title, QString body,
                                                     QString cancelLabel, QString confirmLabel) {
    // As with the two questions below, the task is passed on without being awaited here, and this
    // screen is the parent given for the dialog.
    return askToConfirm(this, title, body, cancelLabel, confirmLabel);
}

QCoro::Task<std::optional<QString>> HomeScreen::askForDeviceName(QString confirmLabel,
                                                                 QString deviceId,
                                                                 QString initialName,
                                                                 QString title) {
    // The namespace is needed: inside the class the bare name finds this method, which takes no
    // parent, and hides the free function.
    return norvu::askForDeviceName(this, confirmLabel, deviceId, initialName, title);
}

QCoro::Task<std::optional<bool>> HomeScreen::askToSavePassword(QString deviceName, bool updating) {
    return askToSaveRemotePassword(this, deviceName, updating);
}

QCoro::Task<std::optional<UnattendedAccessSettings>> HomeScreen::askForUnattendedAccess(
    UnattendedAccessQuestion question) {
    return norvu::askForUnattendedAccess(this, std::move(question));
}

// The label becomes the start of the message: "Password" gives "Password copied", queued for one
// second.
void HomeScreen::_copy(const QString& value, const QString& label) {
    QGuiApplication::clipboard()->setText(value);
    queueMessage(label + QStringLiteral(" copied"), copiedDuration);
}

// Uses the replace placement and a fixed two seconds, whereas queueMessage uses the queue
// placement and leaves the duration to its caller.
void HomeScreen::showMessage(const QString& text) {
    _messageBar->showMessage(text, messageDuration, MessageBar::Placement::replace);
}

// Leaves the cursor behind the last character with nothing selected, so that typing continues the
// text instead of replacing it. A text set this way emits textChanged but not textEdited, which Qt
// keeps for the user's own edits.
void HomeScreen::_setFieldText(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(static_cast<int>(text.size()));
    field->deselect();
}

}  // namespace norvu
