// A remote device that accepts control, in the viewer machine: norvu_test_peer, registered with a
// broker, showing colour bars and printing every control message it receives. What the real
// viewer window sends is read back from it.
#pragma once

#include "machines.h"

#include "base/json_codec.h"

#include <QCborMap>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSizeF>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>

namespace norvu::e2e {

class RemoteDevice {
  public:
    // The size of the picture it sends.
    static constexpr int pictureWidth = 640;
    static constexpr int pictureHeight = 360;

    RemoteDevice(Machines& machines, QString id, QString password, const QString& brokerUrl)
        : id(std::move(id)),
          password(std::move(password)),
          _process(machines.start(QStringLiteral("viewer"),
                                  {QStringLiteral(NORVU_TEST_PEER_PATH), brokerUrl, this->id})) {
        _process->write(this->password.toUtf8() + '\n');
    }

    bool waitForRegistration() {
        return _process->waitForLine(QStringLiteral("^registered$")).has_value();
    }
    bool waitForControlChannel() {
        return _process->waitForLine(QStringLiteral("^channel open$")).has_value();
    }
    // The next control message received; none when nothing came within the limit.
    std::optional<QCborMap> nextCommand() {
        const std::optional<QString> line = _process->waitForLine(QStringLiteral("^command "));
        return line ? decodeJsonObject(line->sliced(8).toUtf8()) : std::nullopt;
    }
    QString transcript() const { return _process->transcript(); }
    // Holds the program still and lets it go on again: a device that is slow to answer.
    void pause() { ::kill(static_cast<pid_t>(_process->pid()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(_process->pid()), SIGCONT); }

    const QString id;
    const QString password;

  private:
    std::unique_ptr<MachineProcess> _process;
};

// Where a remote position (0 to 1 across and down the picture) lies on the screen, with the
// device's picture drawn as large as fits in the area and centred.
inline QPoint onScreen(QRect area, double x, double y) {
    const double scale = std::min(area.width() / double(RemoteDevice::pictureWidth),
                                  area.height() / double(RemoteDevice::pictureHeight));
    const double width = RemoteDevice::pictureWidth * scale;
    const double height = RemoteDevice::pictureHeight * scale;
    const double left = area.x() + (area.width() - width) / 2;
    const double top = area.y() + (area.height() - height) / 2;
    return QPoint(static_cast<int>(std::lround(left + x * width)),
                  static_cast<int>(std::lround(top + y * height)));
}

// One screen pixel in remote units, the coarser of across and down: how close a mapped position
// must come.
inline double pixelOf(QRect area) {
    return 1.0 /
           std::min(double(area.height()), area.width() * double(RemoteDevice::pictureHeight) /
                                               RemoteDevice::pictureWidth);
}

// Whether a grab of the area shows the device's colour bars, left to right across the upper part
// of its picture.
inline testing::AssertionResult showsColourBars(const QImage& grab, QRect area) {
    struct Bar {
        const char* name;
        bool red, green, blue;
    };
    const Bar bars[] = {{"white", true, true, true},    {"yellow", true, true, false},
                        {"cyan", false, true, true},    {"green", false, true, false},
                        {"magenta", true, false, true}, {"red", true, false, false},
                        {"blue", false, false, true}};
    const auto level = [](int value, bool lit) { return lit ? value > 130 : value < 90; };
    std::string wrong;
    for (int index = 0; index < 7; ++index) {
        const QPoint point = onScreen(area, (2 * index + 1) / 14.0, 0.3) - area.topLeft();
        const QColor colour = grab.pixelColor(point);
        const Bar& bar = bars[index];
        if (!level(colour.red(), bar.red) || !level(colour.green(), bar.green) ||
            !level(colour.blue(), bar.blue)) {
            wrong += std::string(bar.name) + " bar shows " + colour.name().toStdString() + "; ";
        }
    }
    return wrong.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << wrong;
}

}  // namespace norvu::e2e
