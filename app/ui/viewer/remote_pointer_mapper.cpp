#include "ui/viewer/remote_pointer_mapper.h"

#include <algorithm>
#include <cmath>

namespace norvu {
namespace {

constexpr double maxTapDistance = 12.0;  // logical pixels: a hand's jitter, not a drag
constexpr qint64 longPressMs = 550;
constexpr qint64 minSwipeMs = 80;
constexpr qint64 maxSwipeMs = 3000;
constexpr qint64 wheelThrottleMs = 90;
constexpr double wheelHalfSwipe = 0.18;
// Keeps both ends of a wheel swipe within 0.04 to 0.96 of the picture's height.
constexpr double wheelMinY = 0.22;
constexpr double wheelMaxY = 0.78;
constexpr int wheelSwipeMs = 220;

}  // namespace

std::optional<QPointF> toRemotePosition(QPointF point, QSizeF area, QSizeF picture) {
    const double w = area.width();
    const double h = area.height();
    const double vw = picture.width();
    const double vh = picture.height();
    // Written so that NaN counts as no size.
    if (!(w > 0 && h > 0 && vw > 0 && vh > 0)) {
        return std::nullopt;
    }
    const double scale = std::min(w / vw, h / vh);
    const double left = (w - vw * scale) / 2;
    const double top = (h - vh * scale) / 2;
    const double right = left + vw * scale;
    const double bottom = top + vh * scale;
    if (!(point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom)) {
        return std::nullopt;
    }
    return QPointF(std::clamp((point.x() - left) / (right - left), 0.0, 1.0),
                   std::clamp((point.y() - top) / (bottom - top), 0.0, 1.0));
}

double scrollDownAmount(QPoint angleDelta) {
    // In double, so that the lowest int does not overflow.
    return -static_cast<double>(angleDelta.y());
}

RemotePointerMapper::RemotePointerMapper(Clock& clock) : _clock(clock) {}

void RemotePointerMapper::press(int pointerId, Qt::MouseButtons buttons, QPointF point, QSizeF area,
                                QSizeF picture) {
    if ((_press && _press->pointerId != pointerId) ||
        (buttons != Qt::NoButton && buttons != Qt::LeftButton)) {
        return;
    }
    _press.reset();
    if (const auto remote = toRemotePosition(point, area, picture)) {
        _press = Press{pointerId, point, *remote, _clock.elapsedMs()};
    }
}

std::optional<RemoteGesture> RemotePointerMapper::release(int pointerId, QPointF point, QSizeF area,
                                                          QSizeF picture, bool canControl) {
    if (!_press || _press->pointerId != pointerId) {
        return std::nullopt;
    }
    const Press down = *_press;
    _press.reset();
    const auto remote = toRemotePosition(point, area, picture);
    if (!remote || !canControl) {
        return std::nullopt;
    }
    const qint64 elapsedMs = _clock.elapsedMs() - down.atMs;
    const QPointF moved = point - down.position;
    if (std::hypot(moved.x(), moved.y()) <= maxTapDistance) {
        return RemoteTap{elapsedMs >= longPressMs, remote->x(), remote->y()};
    }
    return RemoteSwipe{down.remotePosition.x(), down.remotePosition.y(), remote->x(), remote->y(),
                       static_cast<int>(std::clamp(elapsedMs, minSwipeMs, maxSwipeMs))};
}

void RemotePointerMapper::cancel(int pointerId) {
    if (_press && _press->pointerId == pointerId) {
        _press.reset();
    }
}

std::optional<RemoteSwipe> RemotePointerMapper::wheel(double scrollDown, QPointF point, QSizeF area,
                                                      QSizeF picture, bool canControl) {
    const qint64 now = _clock.elapsedMs();
    // Written so that NaN counts as no amount.
    if (!(scrollDown > 0 || scrollDown < 0) ||
        (_lastScrollAtMs && now - *_lastScrollAtMs < wheelThrottleMs)) {
        return std::nullopt;
    }
    const auto remote = toRemotePosition(point, area, picture);
    if (!remote || !canControl) {
        return std::nullopt;
    }
    _lastScrollAtMs = now;
    const double x = remote->x();
    const double y = std::clamp(remote->y(), wheelMinY, wheelMaxY);
    // Scrolling down brings what lies below into view: the finger moves up.
    const double direction = scrollDown > 0 ? 1.0 : -1.0;
    return RemoteSwipe{x, y + direction * wheelHalfSwipe, x, y - direction * wheelHalfSwipe,
                       wheelSwipeMs};
}

}  // namespace norvu
