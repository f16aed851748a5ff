// The program's windows on a Wayland desktop, across its processes. Wayland keeps no window
// properties that other programs can read, so each process publishes its window's marks (role,
// activation, session state) as an object of its own on the login session's bus, and answers
// there when another process brings its window forward with an activation token.
#pragma once

#include "window_control.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace norvu::linux_host {

// The object one process publishes; its properties and method are what other processes read
// and call.
class SessionBusWindow final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.norvuzedezar.NorvuZedezar.Window")
    Q_PROPERTY(uint Role READ role)
    Q_PROPERTY(qulonglong Activation READ activation)
    // 0 for a main window, which has no session.
    Q_PROPERTY(uint ViewerState READ viewerState)

  public:
    // bringForward shows the window and asks the compositor to focus it with the token (empty
    // when the caller has none); whether the window still exists.
    SessionBusWindow(runner::WindowRole role, std::function<bool(const QString&)> bringForward);

    uint role() const { return static_cast<uint>(_role); }
    qulonglong activation() const { return _activation; }
    uint viewerState() const { return _viewerState; }

    void markActivated();
    void markViewerState(runner::ViewerState state);

  public slots:
    Q_SCRIPTABLE bool Activate(const QString& token);

  private:
    runner::WindowRole _role;
    qulonglong _activation = 0;
    uint _viewerState = 0;
    std::function<bool(const QString&)> _bringForward;
};

class SessionBusWindows {
  public:
    // On the session bus; none when there is no bus.
    static std::optional<SessionBusWindows> ofSession();

    explicit SessionBusWindows(QDBusConnection bus) : _bus(std::move(bus)) {}

    // Publishes this process's window under a name of its own; whether the bus took it.
    bool publish(SessionBusWindow& window);
    // Brings forward the program's window, in any of its processes, that a lookup for the role
    // chooses, handing it the token; whether one came forward.
    bool activate(runner::WindowRole role, const std::string& token);

  private:
    bool _isOurs(const QString& name);

    QDBusConnection _bus;
};

}  // namespace norvu::linux_host
