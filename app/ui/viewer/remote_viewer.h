// The remote screen while viewing: the picture, letterboxed and unmirrored, with "Disconnect" and
// a toolbar over it. Presses, drags and wheel notches on the picture become taps, swipes and
// long presses on the remote device, and Ctrl+V pastes the PC's clipboard into its focused field.
#pragma once

#include "base/clock.h"
#include "presenters/session_presenter.h"
#include "ui/viewer/remote_pointer_mapper.h"

#include <QWidget>

#include <memory>

class QFrame;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace norvu {

class RemoteVideoView;

class RemoteViewer : public QWidget {
    Q_OBJECT

  public:
    RemoteViewer(std::shared_ptr<SessionPresenter> session, Clock& clock,
                 QWidget* parent = nullptr);

    // Follows the session: its picture, and whether control and paste are possible.
    void refresh();
    // While the session views, the whole of pages shows this viewer, refreshed; whether it
    // does.
    bool showWhileViewing(QStackedWidget& pages);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Losing the window or the focus mid-gesture cancels the gesture.
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _pasteFromPc();
    // The remote picture's size in pixels; empty while unknown.
    QSizeF _pictureSize() const;
    void _send(const RemoteGesture& gesture);
    bool _handlePointer(QEvent* event);
    void _placeOverlays();

    std::shared_ptr<SessionPresenter> _session;
    RemotePointerMapper _mapper;

    RemoteVideoView* _video;
    QPushButton* _disconnect;
    QFrame* _toolbar;
    QToolButton* _back;
    QToolButton* _home;
    QToolButton* _recents;
    QToolButton* _paste;
};

}  // namespace norvu
