#include "channel_client.h"

#include "stand_in_engine.h"

namespace norvu::windows_host::testing {
namespace {

std::optional<std::string> lastReply;

LRESULT CALLBACK replyProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data.dwData == stand_in::channelMessageTag) {
            // An empty reply is stored as an empty string, which stays distinct from no reply at
            // all.
            lastReply = std::string(static_cast<const char*>(data.lpData), data.cbData);
            return TRUE;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND replyWindow() {
    // Made on first use and owned by that thread, the only one that can receive its messages.
    static const HWND window = [] {
        WNDCLASSW replyClass{};
        replyClass.lpfnWndProc = replyProcedure;
        replyClass.hInstance = GetModuleHandleW(nullptr);
        replyClass.lpszClassName = L"NorvuZedezarTestReplies";
        RegisterClassW(&replyClass);
        return CreateWindowExW(0, replyClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, replyClass.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

HWND standInViewOf(HWND window) {
    return FindWindowExW(window, nullptr, stand_in::viewClassName, nullptr);
}

std::optional<std::string> sendCall(HWND window, std::string_view callBytes) {
    HWND view = standInViewOf(window);
    if (view == nullptr) {
        return std::nullopt;
    }
    // Cleared first, so a view that does not answer cannot seem to have given the previous call's
    // reply.
    lastReply.reset();
    COPYDATASTRUCT data{stand_in::channelMessageTag, static_cast<DWORD>(callBytes.size()),
                        const_cast<char*>(callBytes.data())};
    DWORD_PTR taken = FALSE;
    // The reply arrives while this call waits, so it is there when it returns.
    SendMessageTimeoutW(view, WM_COPYDATA, reinterpret_cast<WPARAM>(replyWindow()),
                        reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &taken);
    return lastReply;
}

}  // namespace norvu::windows_host::testing
