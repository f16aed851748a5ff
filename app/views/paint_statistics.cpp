/*
 * Counts the paint events of video views that have a picture, through an event filter on the whole
 * application. The first one prints its time and starts the one-second timer, whose ticks print
 * the count and reset it to zero.
 */
#include "views/paint_statistics.h"

#include "views/remote_video_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <cstdio>

namespace norvu {

PaintStatistics::PaintStatistics(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    _second.setInterval(1000);
    connect(&_second, &QTimer::timeout, this, [this] {
        std::fprintf(stderr, "pictures painted: %d in the last second\n",
                     std::exchange(_painted, 0));
    });
}

bool PaintStatistics::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        const auto* view = qobject_cast<RemoteVideoView*>(watched);
        if (view != nullptr && view->hasPicture()) {
            ++_painted;
            if (!std::exchange(_anyPainted, true)) {
                std::fprintf(stderr, "first picture painted at %lld ms\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                _second.start();
            }
        }
    }
    // The base filter returns false, so a counted paint still reaches its view.
    return QObject::eventFilter(watched, event);
}

}  // namespace norvu
