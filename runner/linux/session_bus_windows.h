// The program's windows on a Wayland desktop, across its processes. Wayland keeps no window
// properties that other programs can read, so each process publishes its window's marks (role,
// activation, session state) as an object of its own on the login session's bus, and answers
// there when another process brings its window forward with an activation token.
#pragma once

#include "desktop_windows.h"
#include "window_control.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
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

class SessionBusWindows final : public DesktopWindows {
  public:
    // On the session bus; none when there is no bus.
    static std::unique_ptr<SessionBusWindows> ofSession();

    explicit SessionBusWindows(QDBusConnection bus) : _bus(std::move(bus)) {}

    // Under a name of its own on the bus; a bus that does not take it leaves the window unseen.
    void publish(QWidget& window, runner::WindowRole role,
                 std::function<bool(const QString&)> bringForward) override;
    void markActivated() override;
    void markViewerState(runner::ViewerState state) override;
    // A Wayland window has no such wish to tell.
    void markThemeVariant(bool) override {}

  private:
    // The compositor's, for this program; empty when it gives none.
    std::string _newActivationToken() override;
    // Hands the chosen window's process the token.
    bool _activate(runner::WindowRole role, const std::string& activationToken) override;
    bool _isOurs(const QString& name);

    QDBusConnection _bus;
    std::unique_ptr<SessionBusWindow> _window;  // this process's, once published
};

}  // namespace norvu::linux_host
