// The host machine's screen as a person meets it: controls found by their accessible names over
// AT-SPI (tests/e2e/gui/atspi.py), clicked and typed into with xdotool. Needs machines brought
// up with a screen, and a program that exposes its accessibility tree (accessibleProgram).
#pragma once

#include "machines.h"

#include <QImage>
#include <QRect>
#include <QStringList>

#include <optional>
#include <string>

namespace norvu::e2e {

// The command that runs the program with its accessibility tree on the machine's bus.
QStringList accessibleProgram(const QStringList& command);

// What picks a control, in atspi.py's options: {"--name", "Decline"}, {"--role", "label"}...
using Selector = QStringList;
inline Selector named(const QString& name) {
    return {QStringLiteral("--name"), name};
}
// Only the controls of one program.
inline Selector of(qint64 pid, Selector selector) {
    return selector << QStringLiteral("--pid") << QString::number(pid);
}

class HostScreen {
  public:
    explicit HostScreen(Machines& machines) : _machines(machines) {}
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;

    // Each waits up to atspi.py's limit for a showing control that matches.
    // Its name.
    std::optional<QString> find(const Selector& selector);
    // The text it holds.
    std::optional<QString> text(const Selector& selector);
    // Whether none shows any more.
    bool gone(const Selector& selector);
    // A click at its centre.
    bool click(const Selector& selector);
    // Its rectangle on the screen.
    std::optional<QRect> extents(const Selector& selector);

    // Runs xdotool with the arguments.
    bool xdotool(const QStringList& arguments);
    // The X window ID of the program's top-level window; waits for it.
    std::optional<QString> windowOf(qint64 pid);
    // What xprop prints for the window's property: "NAME(TYPE) = VALUE", or that it has none.
    QString property(const QString& window, const QString& name);
    // Where the window's content lies on the screen, its frame left out.
    std::optional<QRect> geometry(const QString& window);
    // Gives the program's window this place and size (there is no window manager to ask).
    bool placeWindow(qint64 pid, QRect geometry);
    // What the screen shows in the rectangle.
    std::optional<QImage> grab(QRect rectangle);

    // Clicks into the field and types the text over what it held.
    bool typeInto(const Selector& field, const QString& text);

    // The showing controls and why the last step failed, for failure messages.
    std::string report();

  private:
    std::optional<QString> _atspi(const QString& command, const Selector& selector);

    Machines& _machines;
    QString _lastFailure;
};

}  // namespace norvu::e2e
