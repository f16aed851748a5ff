#include "platform/windows/own_library_settings.h"

#include <openssl/crypto.h>

#include <windows.h>
// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace norvu {
namespace {

std::wstring executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring localAppDataFolder() {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK) {
        path = folder;
    }
    CoTaskMemFree(folder);
    return path;
}

// GStreamer reads the variables with the version suffix before the plain ones. The C run-time
// passes the change on to the process's environment, where GLib reads it; empty removes.
void setGStreamerVariable(const std::wstring& name, const std::wstring& value) {
    _wputenv_s(name.c_str(), value.c_str());
    _wputenv_s((name + L"_1_0").c_str(), value.c_str());
}

}  // namespace

void useOnlyOwnLibrarySettings() {
    // The program needs no OpenSSL settings; the default file's folder is not the program's.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

    // Plug-ins from the program's folder alone: not GST_PLUGIN_PATH, not the user's plug-in
    // folder, not another GStreamer installation.
    const std::wstring plugins = executableFolder() + L"\\gstreamer-1.0";
    setGStreamerVariable(L"GST_PLUGIN_SYSTEM_PATH", plugins);
    setGStreamerVariable(L"GST_PLUGIN_PATH", {});
    // The plug-in registry is the program's own and kept between starts; GStreamer rescans only
    // plug-in files that changed since it was written.
    const std::wstring data = localAppDataFolder();
    if (!data.empty()) {
        const std::wstring registry = data + L"\\Norvu Zedezar\\gstreamer-1.0\\registry.bin";
        setGStreamerVariable(L"GST_REGISTRY", registry);
    }
    setGStreamerVariable(L"GST_REGISTRY_UPDATE", {});
}

}  // namespace norvu
