/*
 * Stands in for the engine with one plain child window whose procedure is the entry point for
 * everything from outside. A WM_COPYDATA call goes through the engine's messenger to the handler
 * registered for the window-control channel, and the reply travels back as another WM_COPYDATA. A
 * redraw request posts a message that runs the pending frame callback. Plug-in registrations and
 * font reloads are recorded in process-wide variables, so they can be read without an engine at
 * hand. The thread that creates a controller must also pump its messages and destroy it.
 */
#include "stand_in_engine.h"

#include "embedding.h"
#include "window_control.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace norvu::windows_host {
namespace {

// Taken from the WM_APP range, which the system leaves to applications, so it cannot be mistaken
// for a system message.
constexpr UINT frameRenderedMessage = WM_APP + 1;

// Added to by every engine of the process and not cleared between them, so a test sees the entries
// of earlier engines too.
std::vector<std::string> registeredPlugins;
int fontReloadCount = 0;

class StandInMessenger : public BinaryMessenger {
  public:
    void setMessageHandler(std::string_view channel, MessageHandler handler) override {
        // An empty handler removes the channel, so the map never holds a function that would throw
        // when deliver calls it.
        if (handler) {
            _handlers[std::string(channel)] = std::move(handler);
        } else {
            _handlers.erase(std::string(channel));
        }
    }

    void deliver(std::string_view channel, std::string_view message, const Reply& reply) const {
        const auto handler = _handlers.find(std::string(channel));
        if (handler == _handlers.end()) {
            // The reply is called even without a handler, so the sender gets empty bytes instead
            // of silence.
            reply({});
            return;
        }
        handler->second(message, reply);
    }

  private:
    std::map<std::string, MessageHandler> _handlers;
};

class StandInRegistrar : public PluginRegistrar {
  public:
    explicit StandInRegistrar(std::string_view name) : name(name) {}
    const std::string name;
};

class StandInEngine : public Engine {
  public:
    BinaryMessenger& messenger() override { return _messenger; }
    const StandInMessenger& standInMessenger() const { return _messenger; }

    PluginRegistrar* registrarForPlugin(std::string_view pluginName) override {
        // Asking twice for one name makes two registrars. The vector holds pointers, so a
        // registrar keeps its address when the vector grows and stays valid as long as the engine.
        return _registrars.emplace_back(std::make_unique<StandInRegistrar>(pluginName)).get();
    }

    void reloadSystemFonts() override { ++fontReloadCount; }
    void setNextFrameCallback(std::function<void()> callback) override {
        _nextFrame = std::move(callback);
    }

    void frameRendered() {
        // The callback is taken out before it runs, so it runs once for each time it is set and
        // may itself set the one for the next frame.
        if (auto callback = std::exchange(_nextFrame, nullptr)) {
            callback();
        }
    }

  private:
    StandInMessenger _messenger;
    std::vector<std::unique_ptr<StandInRegistrar>> _registrars;
    std::function<void()> _nextFrame;
};

void recordRegistration(std::string_view plugin, PluginRegistrar* registrar) {
    // The cast is unchecked: the registrar must come from StandInEngine. A null one is recorded as
    // "none", so WebRTC without a registrar gives "WebRTC <- none".
    const auto* standIn = static_cast<StandInRegistrar*>(registrar);
    registeredPlugins.push_back(std::string(plugin) + " <- " +
                                (standIn ? standIn->name : std::string("none")));
}

void sendBytes(HWND to, HWND from, std::string_view bytes) {
    // The bytes need to live only until the send returns. The cast is there because the
    // structure's pointer is not const; nothing is written through it.
    COPYDATASTRUCT data{stand_in::channelMessageTag, static_cast<DWORD>(bytes.size()),
                        const_cast<char*>(bytes.data())};
    DWORD_PTR ignored = 0;
    // Sent, not posted, because WM_COPYDATA data is valid only during the send. The limit of 10
    // seconds keeps a receiver that hangs from blocking this thread for good.
    SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                        reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &ignored);
}

class StandInViewController : public ViewController {
  public:
    StandInViewController(int width, int height) {
        registerViewClass();
        // A child of the message-only window until the program attaches it.
        _view = CreateWindowExW(0, stand_in::viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    }
    // The view is already null when its creation failed or when it was destroyed together with its
    // parent window.
    ~StandInViewController() override {
        if (_view != nullptr) {
            DestroyWindow(_view);
        }
    }

    Engine* engine() override { return &_engine; }
    HWND viewWindow() override { return _view; }

    void forceRedraw() override {
        InvalidateRect(_view, nullptr, TRUE);
        // Posted, so the frame callback runs from the message loop after forceRedraw has returned.
        // WM_PAINT waits until the queue holds no posted messages, so the callback can come before
        // the painting.
        PostMessageW(_view, frameRenderedMessage, 0, 0);
    }

    std::optional<LRESULT> handleTopLevelWindowMessage(HWND, UINT, WPARAM, LPARAM) override {
        return std::nullopt;
    }

  private:
    static void registerViewClass() {
        // A class name can be registered only once in a process, so the static makes every later
        // controller reuse the first registration.
        static const bool registered = [] {
            WNDCLASSW viewClass{};
            viewClass.lpfnWndProc = viewProcedure;
            viewClass.hInstance = GetModuleHandleW(nullptr);
            viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            viewClass.lpszClassName = stand_in::viewClassName;
            return RegisterClassW(&viewClass) != 0;
        }();
        (void)registered;
    }

    static LRESULT CALLBACK viewProcedure(HWND view, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept {
        if (message == WM_NCCREATE) {
            // The pointer given to CreateWindowExW arrives here and is kept with the window, so
            // that later messages find their controller. The message still goes on to
            // DefWindowProcW, whose result lets creation continue.
            SetWindowLongPtrW(view, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
        }
        auto* self =
            reinterpret_cast<StandInViewController*>(GetWindowLongPtrW(view, GWLP_USERDATA));
        if (self == nullptr) {
            return DefWindowProcW(view, message, wparam, lparam);
        }
        switch (message) {
            case WM_PAINT:
                self->paint();
                return 0;
            case frameRenderedMessage:
                self->_engine.frameRendered();
                return 0;
            case WM_COPYDATA:
                return self->takeCall(reinterpret_cast<HWND>(wparam),
                                      *reinterpret_cast<const COPYDATASTRUCT*>(lparam));
            case WM_NCDESTROY:
                // The last message a window gets; forgetting the handle here keeps the destructor
                // from destroying the window a second time.
                self->_view = nullptr;
                break;
            default:
                break;
        }
        return DefWindowProcW(view, message, wparam, lparam);
    }

    void paint() {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming back.
        HDC context = BeginPaint(_view, &paint);
        RECT frame;
        GetClientRect(_view, &frame);
        HBRUSH page = CreateSolidBrush(RGB(0x0B, 0x13, 0x24));
        FillRect(context, &frame, page);
        DeleteObject(page);
        SetBkMode(context, TRANSPARENT);
        SetTextColor(context, RGB(0x26, 0xD9, 0xC7));
        DrawTextW(context, L"Norvu Zedezar \u2014 stand-in engine", -1, &frame,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(_view, &paint);
    }

    LRESULT takeCall(HWND replyTo, const COPYDATASTRUCT& data) {
        // Data with another tag is refused without any reply.
        if (data.dwData != stand_in::channelMessageTag) {
            return FALSE;
        }
        // The length comes from cbData, as the bytes need not end in a null. The handler sees a
        // view of this copy, which is gone once takeCall returns.
        const std::string call(static_cast<const char*>(data.lpData), data.cbData);
        _engine.standInMessenger().deliver(
            runner::windowControlChannel, call,
            [this, replyTo](std::string_view reply) { sendBytes(replyTo, _view, reply); });
        return TRUE;
    }

    StandInEngine _engine;
    HWND _view = nullptr;
};

}  // namespace

std::unique_ptr<ViewController> createViewController(int width, int height,
                                                     const EngineSettings& settings) {
    const auto& arguments = settings.entrypointArguments;
    if (std::find(arguments.begin(), arguments.end(), stand_in::engineFailsSwitch) !=
        arguments.end()) {
        return nullptr;
    }
    return std::make_unique<StandInViewController>(width, height);
}

UINT monitorDpi(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    // 96 is the DPI of 100 % scaling and the fallback when the query fails; a monitor at 150 %
    // gives 144.
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) {
        return 96;
    }
    return dpiX;
}

void resynchroniseOutputStreams() {}

void registerSecureStoragePlugin(PluginRegistrar* registrar) {
    recordRegistration("secure storage", registrar);
}

void registerWebRtcPlugin(PluginRegistrar* registrar) {
    recordRegistration("WebRTC", registrar);
}

namespace stand_in {

std::vector<std::string> registrations() {
    // Returns a copy, so a list taken earlier does not change with later registrations.
    return registeredPlugins;
}

int fontReloads() {
    return fontReloadCount;
}

}  // namespace stand_in
}  // namespace norvu::windows_host
