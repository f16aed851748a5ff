// Turns presses, releases and wheel steps on the remote video area into the taps and swipes the
// remote device is sent, in positions normalised to its picture (0 at the left and top edge, 1 at
// the right and bottom). Free of widgets, so the viewer only feeds it events and sends what it
// returns.
#pragma once

#include "base/clock.h"

#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <Qt>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace norvu {

// A short or long press at one remote position.
struct RemoteTap {
    const bool longPress;
    const double x;
    const double y;
};

// A straight finger movement between two remote positions.
struct RemoteSwipe {
    const double x1;
    const double y1;
    const double x2;
    const double y2;
    const int durationMs;
};

using RemoteGesture = std::variant<RemoteTap, RemoteSwipe>;

// Where point of an area of the given size falls on the remote picture, which is drawn scaled to
// fit the area and centred; none in the bars beside it (left and top edges inclusive, right and
// bottom exclusive) and when any size is not above 0. picture is the picture's size in pixels.
std::optional<QPointF> toRemotePosition(QPointF point, QSizeF area, QSizeF picture);

// The vertical amount of a wheel's angleDelta() as the mapper takes it: positive for scrolling
// down. Qt's angleDelta().y() is positive for the wheel turned away from the user, which scrolls
// up (already following the system's natural-scrolling setting), so the sign flips.
double scrollDownAmount(QPoint angleDelta);

class RemotePointerMapper {
  public:
    explicit RemotePointerMapper(Clock& clock = Clock::system());
    RemotePointerMapper(const RemotePointerMapper&) = delete;
    RemotePointerMapper& operator=(const RemotePointerMapper&) = delete;

    // Starts tracking pointerId when no other pointer is tracked, the press is a touch (no
    // buttons) or the left button alone, and it falls on the picture; ignored otherwise. The
    // tracked pointer pressing again lost its release on the way, so its old press is forgotten.
    void press(int pointerId, Qt::MouseButtons buttons, QPointF point, QSizeF area, QSizeF picture);
    // Ends the tracked pointer's press: a tap when it moved at most 12 logical pixels (a long
    // one when held 550 ms or more), otherwise a swipe from the press to here. Nothing when
    // pointerId is not the tracked pointer, the release is off the picture, or control is lost.
    std::optional<RemoteGesture> release(int pointerId, QPointF point, QSizeF area, QSizeF picture,
                                         bool canControl);
    // Forgets the tracked pointer's press without sending anything.
    void cancel(int pointerId);
    // Forgets whatever press is tracked, as when the window loses the pointer mid-gesture.
    void cancelAll() { _press.reset(); }
    // One swipe of 0.36 of the picture's height for a wheel step, at most one per 90 ms; steps in
    // between are dropped, not added up. scrollDown is positive for scrolling down; 0 does
    // nothing.
    std::optional<RemoteSwipe> wheel(double scrollDown, QPointF point, QSizeF area, QSizeF picture,
                                     bool canControl);

  private:
    struct Press {
        int pointerId;
        QPointF position;  // logical pixels of the area, for the distance moved
        QPointF remotePosition;
        qint64 atMs;
    };

    Clock& _clock;
    std::optional<Press> _press;            // at most one pointer is tracked at a time
    std::optional<qint64> _lastScrollAtMs;  // the last wheel step sent, not the last received
};

}  // namespace norvu
