#include "host_screen.h"

namespace norvu::e2e {

namespace {

// The Debian interpreter, whose packages hold the AT-SPI bindings, whatever python3 comes first
// on the PATH.
const QString python = QStringLiteral("/usr/bin/python3");

}  // namespace

QStringList accessibleProgram(const QStringList& command) {
    return QStringList{QStringLiteral("env"),
                       QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")} +
           command;
}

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
    QString out = result.out;
    out.chop(1);  // the line's end
    return out;
}

bool HostScreen::_xdotool(const QStringList& arguments) {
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

bool HostScreen::gone(const Selector& selector) {
    return _atspi(QStringLiteral("gone"), selector).has_value();
}

bool HostScreen::click(const Selector& selector) {
    const std::optional<QString> center = _atspi(QStringLiteral("center"), selector);
    return center && _xdotool(QStringList{QStringLiteral("mousemove")} + center->split(' ') +
                              QStringList{QStringLiteral("click"), "1"});
}

bool HostScreen::typeInto(const Selector& field, const QString& text) {
    // The screen has no window manager: the keyboard follows the pointer, which the click left
    // over the field.
    return click(field) && _xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
           _xdotool({QStringLiteral("type"), QStringLiteral("--"), text});
}

std::string HostScreen::report() {
    const QString failure = _lastFailure;
    const std::optional<QString> tree = _atspi(QStringLiteral("dump"), {});
    return (failure + QStringLiteral("\n--- showing:\n") + tree.value_or(_lastFailure))
        .toStdString();
}

}  // namespace norvu::e2e
