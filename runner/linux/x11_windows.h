// The program's top-level windows on X11, across its processes: the marks a window carries as
// window properties (role, activation, session state), the lookup over the screen's top-level
// windows, and bringing one forward, with or without a window manager. A withdrawn window of this
// process that another maps again is shown restored.
#pragma once

#include "desktop_windows.h"
#include "window_control.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvu::linux_host {

class X11Windows final : public DesktopWindows, public QAbstractNativeEventFilter {
  public:
    // On the display the application's windows live on; none when it does not use X11.
    static std::unique_ptr<X11Windows> ofApplication();

    explicit X11Windows(xcb_connection_t* connection);
    ~X11Windows() override;

    void publish(QWidget& window, runner::WindowRole role,
                 std::function<bool(const QString&)> bringForward) override;
    void markActivated() override;
    void markViewerState(runner::ViewerState state) override;
    // Window managers that honour the hint draw the title bar so.
    void markThemeVariant(bool dark) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    // X11 lets any client bring a window forward.
    std::string _newActivationToken() override { return {}; }
    bool _activate(runner::WindowRole role, const std::string& activationToken) override;
    xcb_window_t _own() const;
    // Sets the activation to now.
    void _markActivated(xcb_window_t window);
    std::optional<xcb_window_t> _find(runner::WindowRole role);
    runner::WindowMarks _marksOf(xcb_window_t window);
    // Maps, raises and activates it; whether it still existed.
    bool _bringForward(xcb_window_t window);
    // Interned once per name: a lookup reads several properties of every top-level window.
    xcb_atom_t _atom(const std::string& name);
    void _setCardinals(xcb_window_t window, std::string_view property,
                       const std::vector<std::uint32_t>& values);
    std::optional<std::vector<std::uint32_t>> _cardinals(xcb_window_t window,
                                                         std::string_view property);
    std::optional<std::string> _text(xcb_window_t window, std::string_view property);
    std::vector<xcb_window_t> _topLevelWindows();
    bool _isOurs(xcb_window_t window);
    bool _hasWindowManager();

    xcb_connection_t* _connection;
    xcb_window_t _root;
    std::unordered_map<std::string, xcb_atom_t> _atoms;
    QWidget* _window = nullptr;  // this process's, once published
    std::function<bool(const QString&)> _bringOwnForward;
};

}  // namespace norvu::linux_host
