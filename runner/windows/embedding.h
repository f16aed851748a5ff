// The UI toolkit's Windows embedding as the program uses it: an engine started from the "data"
// folder with the application's arguments, its messenger and plug-in registrars, and a view
// controller whose view is a child window. The embedding linked into the program supplies the
// free functions at the end; the program relies on nothing else of it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::windows_host {

struct EngineSettings {
    // Relative to the program's folder.
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring applicationLibraryPath;
    std::string entrypoint;  // empty: the default entry point
    std::vector<std::string> entrypointArguments;
};

// The settings for an engine whose files are in the folder `dataFolder` beside the program.
EngineSettings engineSettingsIn(const std::wstring& dataFolder);

// Binary messages between the application and the program, by channel name.
class BinaryMessenger {
  public:
    using Reply = std::function<void(std::string_view bytes)>;
    using MessageHandler = std::function<void(std::string_view message, const Reply& reply)>;

    virtual ~BinaryMessenger() = default;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(std::string_view channel, MessageHandler handler) = 0;
};

// Opaque to the program: what a plug-in registers itself with.
class PluginRegistrar {
  public:
    virtual ~PluginRegistrar() = default;
};

class Engine {
  public:
    virtual ~Engine() = default;
    virtual BinaryMessenger& messenger() = 0;
    virtual PluginRegistrar* registrarForPlugin(std::string_view pluginName) = 0;
    virtual void reloadSystemFonts() = 0;
    // Called once, when the engine has rendered its next frame.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
};

// Owns the engine; destroying it destroys the view and shuts the engine down.
class ViewController {
  public:
    virtual ~ViewController() = default;
    // None when the engine did not start.
    virtual Engine* engine() = 0;
    // None when the view could not be made.
    virtual HWND viewWindow() = 0;
    virtual void forceRedraw() = 0;
    // The result when the view handled a message of the top-level window.
    virtual std::optional<LRESULT> handleTopLevelWindowMessage(HWND window, UINT message,
                                                               WPARAM wparam, LPARAM lparam) = 0;
};

// Starts an engine from the settings and a view of the size in physical pixels; none on failure.
std::unique_ptr<ViewController> createViewController(int width, int height,
                                                     const EngineSettings& settings);
UINT monitorDpi(HMONITOR monitor);
// After a console was attached, so the embedding's own output reaches it.
void resynchroniseOutputStreams();

// The plug-ins, each registered with the registrar the engine gives under its own name.
inline constexpr std::string_view secureStoragePluginName = "SecureStoragePlugin";
inline constexpr std::string_view webRtcPluginName = "WebRtcPlugin";
void registerSecureStoragePlugin(PluginRegistrar* registrar);
void registerWebRtcPlugin(PluginRegistrar* registrar);

}  // namespace norvu::windows_host
