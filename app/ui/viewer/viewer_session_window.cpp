#include "ui/viewer/viewer_session_window.h"

#include "base/failure_text.h"
#include "base/failures.h"
#include "ui/message_bar.h"
#include "ui/run_detached.h"
#include "ui/viewer/remote_viewer.h"
#include "views/click_on_enter.h"
#include "views/display_text.h"
#include "views/fonts.h"
#include "views/material_icon.h"
#include "views/spinner.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace norvu {

namespace {

constexpr int indicatorSize = 44;

}  // namespace

ViewerSessionWindow::ViewerSessionWindow(ViewerLaunchRequest request,
                                         WindowControlService windowControl,
                                         ViewerSessionDependencies dependencies, QWidget* parent)
    : QWidget(parent),
      _request(std::move(request)),
      _windowControl(windowControl),
      _addressBook(std::move(dependencies.addressBook)),
      _closeApplication(std::move(dependencies.closeApplication)),
      _controller(dependencies.createController(_request.brokerUrls())),
      _pages(new QStackedWidget(this)),
      _spinner(new Spinner(indicatorSize)),
      _icon(new QLabel),
      _title(new QLabel),
      _body(new QLabel),
      _close(new QPushButton(QStringLiteral("Close window"))) {
    setObjectName(QStringLiteral("viewer-session-window"));
    setStyleRole(this, "page");
    setAttribute(Qt::WA_StyledBackground);

    // The status card, for every stage but viewing.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("viewer-status-card"));
    setStyleRole(card, "card");
    card->setMaximumWidth(maxCardWidth);
    _icon->setFixedSize(indicatorSize, indicatorSize);
    _icon->setAlignment(Qt::AlignCenter);
    setStyleRole(_title, "title");
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setTextFormat(Qt::PlainText);
    auto* targetId = new QLabel(_request.targetId());
    QFont mono = monospaceFont();
    mono.setPixelSize(16);
    mono.setBold(true);
    targetId->setFont(mono);
    setStyleRole(targetId, "accentText");
    targetId->setAlignment(Qt::AlignCenter);
    targetId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _body->setAlignment(Qt::AlignCenter);
    _body->setWordWrap(true);
    _body->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(QStringLiteral(
        "This window has its own connection; other remote windows remain independent."));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    setStyleRole(note, "note");
    _close->setObjectName(QStringLiteral("close-window"));
    setStyleRole(_close, "outlined");
    _close->setIcon(materialIcon(MaterialGlyph::close, colors::accent));
    connect(_close, &QPushButton::clicked, this, [this] { runDetached(_closeWindow()); });

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(32, 30, 32, 28);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(_spinner, 0, Qt::AlignHCenter);
    cardLayout->addWidget(_icon, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(4);
    cardLayout->addWidget(_title);
    cardLayout->addWidget(targetId);
    cardLayout->addWidget(_body);
    cardLayout->addWidget(note);
    cardLayout->addSpacing(6);
    cardLayout->addWidget(_close, 0, Qt::AlignHCenter);

    // Centred between stretches rather than by alignment, so that the card takes its full width
    // and its wrapped texts their full height.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card, 100);
    row->addStretch(1);
    auto* statusPage = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusPage);
    statusLayout->setContentsMargins(24, 24, 24, 24);
    statusLayout->addStretch(1);
    statusLayout->addLayout(row);
    statusLayout->addStretch(1);

    _messageBar = new MessageBar(this, *dependencies.clock);
    _viewer = new RemoteViewer(
        _controller,
        [this](const QString& text) { _messageBar->showMessage(text, std::chrono::seconds(2)); },
        *dependencies.clock);
    _pages->addWidget(statusPage);
    _pages->addWidget(_viewer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _messageBar->raise();
    clickOnEnter(this);

    connect(_controller.get(), &RemoteSessionController::changed, this,
            &ViewerSessionWindow::_onControllerChanged);
    _setViewerTitleMode(ViewerSessionMode::connecting);
    _rebuild();
    runDetached(_initialize());
}

ViewerSessionWindow::~ViewerSessionWindow() {
    disconnect(_controller.get(), nullptr, this, nullptr);
    runDetached(_controller->shutdown());
    _controller->dispose();
}

QCoro::Task<void> ViewerSessionWindow::_initialize() {
    QPointer<ViewerSessionWindow> alive(this);
    const auto controller = _controller;
    const auto addressBook = _addressBook;
    const ViewerLaunchRequest request = _request;
    std::exception_ptr failure;
    std::optional<QString> password;
    try {
        // The stored password is read while the controller starts.
        std::optional<QCoro::Task<std::optional<QString>>> saved;
        if (request.useSavedCredential()) {
            saved.emplace(addressBook->readPassword(request.targetId()));
        } else {
            password = request.transientPassword();
        }
        co_await controller->initialize();
        if (saved) {
            password = co_await std::move(*saved);
        }
        if (!password || password->isEmpty()) {
            throw StateError(QStringLiteral("No saved password was found for ") +
                             request.targetName() + QStringLiteral("."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _setViewerTitleMode(ViewerSessionMode::inactive);
        _errorMessage = _errorText(failure);
        _rebuild();
        co_return;
    }
    _password = password;
    _credentialReady = true;
    _rebuild();
    _scheduleZedezarionIfReady();
}

void ViewerSessionWindow::_scheduleZedezarionIfReady() {
    if (!_credentialReady || _connectionScheduled || _connectionRequested ||
        _controller->stage() != SessionStage::available || !_password) {
        return;
    }
    _connectionScheduled = true;
    // After the current event, not inside the notification that made it possible.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_connectionRequested) {
                return;
            }
            _connectionRequested = true;
            runDetached(_controller->requestZedezarion(_request.targetId(), *_password));
        },
        Qt::QueuedConnection);
}

void ViewerSessionWindow::_onControllerChanged() {
    const RemoteSessionController& controller = *_controller;
    const SessionStage stage = controller.stage();
    ViewerSessionMode mode = ViewerSessionMode::connecting;
    if (stage == SessionStage::viewing) {
        _sawViewing = true;
        // The request went on after all.
        _requestFailure.reset();
        mode = controller.canSendRemoteControl() ? ViewerSessionMode::interactive
                                                 : ViewerSessionMode::viewOnly;
    } else {
        // At rest with an error after the request: the request has failed, for good.
        const bool atRest = stage == SessionStage::available || stage == SessionStage::error;
        if (!_requestFailure && atRest && controller.statusIsError() &&
            (_connectionRequested || _sawViewing)) {
            _requestFailure = controller.status();
        }
        if (_failureText() || _sawViewing) {
            mode = ViewerSessionMode::inactive;
        }
    }
    _setViewerTitleMode(mode);
    _scheduleZedezarionIfReady();
    _rebuild();
}

std::optional<QString> ViewerSessionWindow::_failureText() const {
    if (_errorMessage) {
        return _errorMessage;
    }
    if (_requestFailure) {
        return _requestFailure;
    }
    if (_controller->statusIsError()) {
        return _controller->status();
    }
    return std::nullopt;
}

void ViewerSessionWindow::_setViewerTitleMode(ViewerSessionMode mode) {
    if (_titleMode == mode) {
        return;
    }
    _titleMode = mode;
    runDetached(_windowControl.setViewerSessionMode(mode));
}

QCoro::Task<void> ViewerSessionWindow::_closeWindow() {
    if (_closeRequested) {
        co_return;
    }
    QPointer<ViewerSessionWindow> alive(this);
    _closeRequested = true;
    _rebuild();
    const auto controller = _controller;
    co_await controller->endSession();
    if (alive) {
        _closeApplication();
    }
}

void ViewerSessionWindow::_rebuild() {
    const RemoteSessionController& controller = *_controller;
    if (_viewer->showWhileViewing(*_pages)) {
        return;
    }
    _pages->setCurrentIndex(0);
    const std::optional<QString> failure = _failureText();
    _spinner->setVisible(!failure && !_sawViewing);
    _icon->setVisible(failure || _sawViewing);
    if (failure) {
        _icon->setPixmap(materialPixmap(MaterialGlyph::errorOutline, colors::error, indicatorSize,
                                        devicePixelRatioF()));
        _title->setText(QStringLiteral("Zedezarion failed"));
        _body->setText(displayText(*failure));
    } else if (_sawViewing) {
        _icon->setPixmap(materialPixmap(MaterialGlyph::linkOff, colors::iconMuted, indicatorSize,
                                        devicePixelRatioF()));
        _title->setText(QStringLiteral("Session ended"));
        _body->setText(QStringLiteral("The remote session has disconnected."));
    } else {
        _title->setText(QStringLiteral("Zedezaring to ") + displayText(_request.targetName()));
        _body->setText(displayText(controller.status()));
    }
    _close->setEnabled(!_closeRequested);
}

}  // namespace norvu
