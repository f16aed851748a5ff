// Paints the session benchmark's screen: moving blocks over the whole screen, so that every frame
// differs as on a busy desktop, and the time mark in the top-left corner, refreshed every few
// milliseconds. A full-screen window of Qt's, so the same painter serves an X display and a
// Wayland desktop. Runs until it is stopped.
//   screen_marker            (on Qt's platform for the session: DISPLAY or WAYLAND_DISPLAY)
#include "screen_mark.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using norvu::bench::markBits;
using norvu::bench::markBlockPixels;

constexpr int movers = 12;
constexpr int moverSize = 160;
constexpr auto tick = 5ms;

const QColor background(0x30, 0x30, 0x38);
const QColor moverColour(0xE0, 0x80, 0x20);

class MarkerWindow final : public QRasterWindow {
  public:
    MarkerWindow() {
        _clock.start();
        connect(&_timer, &QTimer::timeout, this, [this] { _step(); });
        _timer.start(tick);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), background);
        for (const QRect& mover : _movers) {
            painter.fillRect(mover, moverColour);
        }
        const auto bits =
            norvu::bench::encodeMark(static_cast<quint32>(norvu::bench::monotonicMilliseconds()));
        for (int i = 0; i < markBits; ++i) {
            painter.fillRect(i * markBlockPixels, 0, markBlockPixels, markBlockPixels,
                             bits[i] ? Qt::white : Qt::black);
        }
    }

  private:
    // Moves the blocks; only what changed is painted again.
    void _step() {
        if (width() <= moverSize || height() <= moverSize + markBlockPixels * 2) {
            return;
        }
        const double seconds = _clock.nsecsElapsed() / 1e9;
        QRegion changed(0, 0, markBits * markBlockPixels, markBlockPixels);
        for (int i = 0; i < movers; ++i) {
            changed += _movers[i];
            const int span = width() - moverSize;
            const int x = int((seconds * (120 + 37 * i)) + i * 151) % (2 * span);
            const int y =
                markBlockPixels * 2 + (i * 83) % (height() - moverSize - markBlockPixels * 2);
            _movers[i] = QRect(x < span ? x : 2 * span - x, y, moverSize, moverSize);
            changed += _movers[i];
        }
        update(changed);
    }

    QRect _movers[movers];
    QTimer _timer;
    QElapsedTimer _clock;
};

int stopSignals[2];

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // Stopped by SIGTERM or SIGINT through the event loop, so the window is closed properly.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, stopSignals) != 0) {
        return 2;
    }
    QSocketNotifier stop(stopSignals[1], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &application, &QGuiApplication::quit);
    for (const int signal : {SIGTERM, SIGINT}) {
        std::signal(signal, [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(stopSignals[0], &byte, 1);
        });
    }
    MarkerWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.setGeometry(application.primaryScreen()->geometry());
    window.showFullScreen();
    return QGuiApplication::exec();
}
