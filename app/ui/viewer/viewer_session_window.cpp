#include "ui/viewer/viewer_session_window.h"

#include "base/failure_text.h"
#include "base/failures.h"
#include "base/run_detached.h"
#include "ui/message_bar.h"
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

// Shared by the spinner and the icon, so that the card does not shift when one replaces the other.
constexpr int indicatorSize = 44;

}  // namespace

ViewerSessionWindow::ViewerSessionWindow(ViewerLaunchRequest request,
                                         WindowControlService windowControl,
                                         ViewerSessionDependencies dependencies, QWidget* parent)
    : QWidget(parent),
      _windowControl(windowControl),
      _closeApplication(std::move(dependencies.closeApplication)),
      _session(dependencies.createSession(request.brokerUrls())),
      _presenter(std::move(request), _session, std::move(dependencies.addressBook)),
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
    auto* targetId = new QLabel(_presenter.request().targetId());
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
    _viewer = new RemoteViewer(_session, *dependencies.clock);
    connect(_session.get(), &SessionPresenter::message, this, [this](const QString& text) {
        _messageBar->showMessage(text, std::chrono::seconds(2));
    });
    _pages->addWidget(statusPage);
    _pages->addWidget(_viewer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _messageBar->raise();
    clickOnEnter(this);

    connect(&_presenter, &ViewerPresenter::changed, this,
            &ViewerSessionWindow::_onPresenterChanged);
    _onPresenterChanged();
    runDetached(_presenter.start());
}

ViewerSessionWindow::~ViewerSessionWindow() {
    disconnect(&_presenter, nullptr, this, nullptr);
    disconnect(_session.get(), nullptr, this, nullptr);
    runDetached(_session->close());
}

void ViewerSessionWindow::_onPresenterChanged() {
    const ViewerSessionMode mode = _presenter.mode();
    // _titleMode starts empty, which differs from every mode, so the first call sets the mode
    // whatever it is.
    if (_titleMode != mode) {
        _titleMode = mode;
        runDetached(_windowControl.setViewerSessionMode(mode));
    }
    _rebuild();
}

QCoro::Task<void> ViewerSessionWindow::_closeWindow() {
    if (_presenter.closeRequested()) {
        co_return;
    }
    // The window may be destroyed while close() is awaited. After that, members can be touched
    // only if this pointer is still set, and that includes _closeApplication.
    QPointer<ViewerSessionWindow> alive(this);
    co_await _presenter.close();
    if (alive) {
        _closeApplication();
    }
}

void ViewerSessionWindow::_rebuild() {
    if (_viewer->showWhileViewing(*_pages)) {
        return;
    }
    _pages->setCurrentIndex(0);
    const std::optional<QString> failure = _presenter.failureText();
    const bool sawViewing = _presenter.sawViewing();
    _spinner->setVisible(!failure && !sawViewing);
    _icon->setVisible(failure || sawViewing);
    if (failure) {
        _icon->setPixmap(materialPixmap(MaterialGlyph::errorOutline, colors::error, indicatorSize,
                                        devicePixelRatioF()));
        _title->setText(QStringLiteral("Zedezarion failed"));
        _body->setText(displayText(*failure));
    } else if (sawViewing) {
        _icon->setPixmap(materialPixmap(MaterialGlyph::linkOff, colors::iconMuted, indicatorSize,
                                        devicePixelRatioF()));
        _title->setText(QStringLiteral("Session ended"));
        _body->setText(QStringLiteral("The remote session has disconnected."));
    } else {
        _title->setText(QStringLiteral("Zedezaring to ") +
                        displayText(_presenter.request().targetName()));
        _body->setText(displayText(_session->status()));
    }
    _close->setEnabled(!_presenter.closeRequested());
}

}  // namespace norvu
