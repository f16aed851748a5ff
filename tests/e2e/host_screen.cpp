/*
 * Drives the host's screen by running a fresh command in the host machine for each step and
 * reading its exit code and output. Controls are reached through _atspi, windows through xdotool,
 * xprop and xwininfo, and pictures through a file in the machines' directory. Results come back as
 * optionals or booleans, and a failing step leaves its reason in _lastFailure, which report()
 * joins with a dump of the controls showing.
 */
#include "host_screen.h"

#include "support/event_loop.h"

#include <QFile>

namespace norvu::e2e {

namespace {

// The Debian interpreter, whose packages hold the AT-SPI bindings, whatever python3 comes first
// on the PATH.
const QString python = QStringLiteral("/usr/bin/python3");

}  // namespace

// The variable goes in through env because the command runs inside a machine: {"app", "-v"}
// becomes env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 app -v.
QStringList accessibleProgram(const QStringList& command) {
    return QStringList{QStringLiteral("env"),
                       QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")} +
           command;
}

// The script's exit code decides: anything but zero gives nullopt and a new _lastFailure. An empty
// string is a success, such as a field that holds nothing, so callers must test for a value and
// not for text.
std::optional<QString> HostScreen::_atspi(const QString& command, const Selector& selector) {
    const Machines::Result result =
        _machines.run(QStringLiteral("host"),
                      QStringList{python, QStringLiteral(NORVU_ATSPI_SCRIPT), command} + selector);
    if (result.exitCode != 0) {
        _lastFailure = QStringLiteral("atspi.py %1 %2: exit %3\n%4")
                           .arg(command, selector.join(' '))
                           .arg(result.exitCode)
                           .arg(result.err);
        return std::nullopt;
    }
    // Only the one newline is cut, not all white space, so that blanks belonging to a control's
    // text survive.
    QString out = result.out;
    out.chop(1);  // the line's end
    return out;
}

// A success leaves _lastFailure alone, so it holds the latest failure and not the state of the
// latest step.
bool HostScreen::xdotool(const QStringList& arguments) {
    const Machines::Result result =
        _machines.run(QStringLiteral("host"), QStringList{QStringLiteral("xdotool")} + arguments);
    if (result.exitCode != 0) {
        _lastFailure = QStringLiteral("xdotool %1: exit %2\n%3")
                           .arg(arguments.join(' '))
                           .arg(result.exitCode)
                           .arg(result.err);
    }
    return result.exitCode == 0;
}

std::optional<QString> HostScreen::find(const Selector& selector) {
    return _atspi(QStringLiteral("find"), selector);
}

std::optional<QString> HostScreen::text(const Selector& selector) {
    return _atspi(QStringLiteral("text"), selector);
}

// The answer is the exit code alone; what the script prints does not matter.
bool HostScreen::gone(const Selector& selector) {
    return _atspi(QStringLiteral("gone"), selector).has_value();
}

// The script prints the centre as two numbers, and splitting them makes two arguments: "640 360"
// runs xdotool mousemove 640 360 click 1. The pointer stays there afterwards, which typeInto
// relies on.
bool HostScreen::click(const Selector& selector) {
    const std::optional<QString> center = _atspi(QStringLiteral("center"), selector);
    return center && xdotool(QStringList{QStringLiteral("mousemove")} + center->split(' ') +
                             QStringList{QStringLiteral("click"), "1"});
}

std::optional<QRect> HostScreen::extents(const Selector& selector) {
    const std::optional<QString> extents = _atspi(QStringLiteral("extents"), selector);
    // A failed lookup becomes an empty string, which splits into one empty part and not four, so
    // this one size check covers both a failure and an odd answer.
    const QStringList numbers = extents.value_or(QString()).split(' ');
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
}

// The exit code is not looked at: when xprop fails, the caller gets whatever it printed, perhaps
// nothing. Trimming drops the final newline, without which windowOf could not compare the end of
// the value.
QString HostScreen::property(const QString& window, const QString& name) {
    // In UTF-8, so that titles read as they are.
    return _machines
        .run(QStringLiteral("host"), {QStringLiteral("env"), QStringLiteral("LC_ALL=C.UTF-8"),
                                      QStringLiteral("xprop"), QStringLiteral("-id"), window, name})
        .out.trimmed();
}

std::optional<QString> HostScreen::windowOf(qint64 pid) {
    // xdotool's own --pid also gives other programs' windows here, so each window's process is
    // read from its _NET_WM_PID; of a process's windows, the top-level one carries its role.
    std::optional<QString> found;
    // The search runs anew on each poll, since the program may not have opened its window yet.
    // While nothing is found the output has no lines and the polling goes on.
    test::waitUntil(
        [&] {
            const QString windows =
                _machines
                    .run(QStringLiteral("host"),
                         {QStringLiteral("xdotool"), QStringLiteral("search"),
                          QStringLiteral("--classname"), QStringLiteral("norvu_zedezar")})
                    .out;
            for (const QString& window : windows.split('\n', Qt::SkipEmptyParts)) {
                // The " = " before the number keeps process 42 from matching a window of process
                // 142. For the role its presence is enough, because xprop prints it only when the
                // property is set.
                if (property(window, QStringLiteral("_NET_WM_PID"))
                        .endsWith(QStringLiteral(" = %1").arg(pid)) &&
                    property(window, QStringLiteral("NorvuZedezar.WindowRole.09C7A15E"))
                        .contains(QStringLiteral(" = "))) {
                    // The loop goes on after a match, so of several matching windows the last one
                    // listed is returned.
                    found = window;
                }
            }
            return found.has_value();
        },
        lineLimit);
    if (!found) {
        _lastFailure = QStringLiteral("no window of process %1").arg(pid);
    }
    return found;
}

std::optional<QRect> HostScreen::geometry(const QString& window) {
    const Machines::Result result = _machines.run(
        QStringLiteral("host"), {QStringLiteral("xwininfo"), QStringLiteral("-id"), window});
    // Reads one number from its own line of the output. The name must come first on the line, so
    // "Width" does not match "Border width"; the optional minus is for a window that reaches past
    // the left or top edge.
    const auto value = [&](const QString& name) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(name),
                               QRegularExpression::MultilineOption)
                .match(result.out);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const auto left = value(QStringLiteral("Absolute upper-left X"));
    const auto top = value(QStringLiteral("Absolute upper-left Y"));
    const auto width = value(QStringLiteral("Width"));
    const auto height = value(QStringLiteral("Height"));
    if (result.exitCode != 0 || !left || !top || !width || !height) {
        _lastFailure = QStringLiteral("xwininfo -id %1: exit %2\n%3%4")
                           .arg(window)
                           .arg(result.exitCode)
                           .arg(result.out, result.err);
        return std::nullopt;
    }
    return QRect(*left, *top, *width, *height);
}

// Both steps go in one xdotool call, which takes the window again for each. True means that
// xdotool accepted them; use geometry() to learn where the window ended up.
bool HostScreen::placeWindow(qint64 pid, QRect geometry) {
    const std::optional<QString> window = windowOf(pid);
    return window &&
           xdotool({QStringLiteral("windowsize"), *window, QString::number(geometry.width()),
                    QString::number(geometry.height()), QStringLiteral("windowmove"), *window,
                    QString::number(geometry.x()), QString::number(geometry.y())});
}

std::optional<QImage> HostScreen::grab(QRect rectangle) {
    const QString file = _machines.directory() + QStringLiteral("/grab.png");
    // Without this, an import that failed to write could pass off the picture of an earlier grab
    // as the new one.
    QFile::remove(file);
    // The crop is written as size and then offset: a rectangle at 10,20 of 300 by 200 becomes
    // 300x200+10+20. With +repage the picture forgets that offset and starts at its own corner.
    const Machines::Result result =
        _machines.run(QStringLiteral("host"), {QStringLiteral("import"), QStringLiteral("-window"),
                                               QStringLiteral("root"), QStringLiteral("-crop"),
                                               QStringLiteral("%1x%2+%3+%4")
                                                   .arg(rectangle.width())
                                                   .arg(rectangle.height())
                                                   .arg(rectangle.x())
                                                   .arg(rectangle.y()),
                                               QStringLiteral("+repage"), file});
    QImage image(file);
    if (result.exitCode != 0 || image.isNull()) {
        _lastFailure = QStringLiteral("import: exit %1\n%2").arg(result.exitCode).arg(result.err);
        return std::nullopt;
    }
    return image;
}

// Selecting everything first makes the typed text replace the old. The "--" lets a text that
// starts with a dash be typed and not read as an option. The steps stop at the first that fails.
bool HostScreen::typeInto(const Selector& field, const QString& text) {
    // The screen has no window manager: the keyboard follows the pointer, which the click left
    // over the field.
    return click(field) && xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
           xdotool({QStringLiteral("type"), QStringLiteral("--"), text});
}

std::string HostScreen::report() {
    // Copied before the dump, which overwrites _lastFailure if it fails too; then the report shows
    // both failures, the second in place of the controls.
    const QString failure = _lastFailure;
    const std::optional<QString> tree = _atspi(QStringLiteral("dump"), {});
    return (failure + QStringLiteral("\n--- showing:\n") + tree.value_or(_lastFailure))
        .toStdString();
}

}  // namespace norvu::e2e
