// The program's window in this process, on the stand-in engine: its class and geometry, the
// title bar's theme, the values other processes find it by, the channel's replies, and what a
// minimised viewer does.
#include "app_window.h"
#include "method_channel_codec.h"
#include "stand_in_engine.h"
#include "support/channel_client.h"
#include "win32_window.h"
#include "window_titles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the windows asked the desktop window manager for; the real function is never linked in.
std::vector<BOOL> darkModeRequests;

}  // namespace

// Takes the place of the system function for the windows under test. Only attribute 20 with a
// BOOL-sized value is recorded; any other request is ignored but still succeeds, so the caller
// takes no error path.
extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    if (attribute == 20 && size == sizeof(BOOL)) {
        darkModeRequests.push_back(*static_cast<const BOOL*>(value));
    }
    return S_OK;
}

namespace norvu::windows_host {
namespace {

using runner::ViewerSessionMode;

constexpr const wchar_t* personalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Zero selects dark and one selects light. An empty optional deletes the value, which is a third
// case and not the same as either number.
void setLightTheme(std::optional<DWORD> value) {
    if (value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &*value,
                        sizeof *value);
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    }
}

// Runs what the window posted to itself (the stand-in's first frame, for one).
void pumpMessages() {
    MSG message;
    // PeekMessageW returns at once when the queue is empty, so this cannot block as GetMessageW
    // would. The null window takes messages for every window of this thread.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The windows store plain numbers as property handles. A property that is not set reads as 0, so 0
// in the tests means absent. Widening char by char is right only for ASCII names.
std::uintptr_t property(HWND window, std::string_view name) {
    return reinterpret_cast<std::uintptr_t>(
        GetPropW(window, std::wstring(name.begin(), name.end()).c_str()));
}

// A title longer than 511 characters would be cut. The zeroed buffer gives an empty text when the
// call fails.
std::wstring titleOf(HWND window) {
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    return title;
}

bool windowClassExists() {
    WNDCLASSW found;
    return GetClassInfoW(GetModuleHandleW(nullptr), windowClassName, &found) != FALSE;
}

TEST(Win32WindowTest, IsMadeAtItsLogicalGeometryAndItsContentFillsIt) {
    Win32Window window;
    ASSERT_TRUE(window.CreateNativeWindow(L"Norvu Zedezar", {10, 10}, {1280, 720}));
    RECT frame;
    GetWindowRect(window.GetHandle(), &frame);
    // The test runs at 96 DPI: logical pixels are physical ones.
    EXPECT_EQ(frame.left, 10);
    EXPECT_EQ(frame.top, 10);
    EXPECT_EQ(frame.right - frame.left, 1280);
    EXPECT_EQ(frame.bottom - frame.top, 720);
    // Creation alone leaves the window hidden.
    EXPECT_FALSE(IsWindowVisible(window.GetHandle()));

    // A WS_CHILD window needs a parent from the start, so it begins under the message-only one.
    // Its 5 by 5 size makes sure that a match with the client area below comes from the window's
    // own layout.
    HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                   HWND_MESSAGE, nullptr, nullptr, nullptr);
    window.AttachContent(content);
    EXPECT_EQ(GetParent(content), window.GetHandle());
    // Resized after attaching, so the content must follow later size changes and not just take the
    // size at attachment.
    SetWindowPos(window.GetHandle(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    RECT contentFrame;
    GetClientRect(window.GetHandle(), &client);
    GetClientRect(content, &contentFrame);
    EXPECT_EQ(contentFrame.right, client.right);
    EXPECT_EQ(contentFrame.bottom, client.bottom);

    // A move to a monitor of another DPI takes the rectangle Windows suggests.
    RECT suggested{100, 50, 1700, 950};
    // 144 DPI is 1.5 times 96, which would scale the 900 by 500 window to 1350 by 750. The
    // suggested rectangle is 1600 by 900, so only a window that takes it as given passes.
    SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(window.GetHandle(), &frame);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.top, 50);
    EXPECT_EQ(frame.right, 1700);
    EXPECT_EQ(frame.bottom, 950);
}

TEST(Win32WindowTest, TheClassGoesWithTheLastWindowObject) {
    {
        // Held by pointer so that it can be destroyed while the second window still lives.
        auto first = std::make_unique<Win32Window>();
        Win32Window second;
        ASSERT_TRUE(first->CreateNativeWindow(L"first", {10, 10}, {300, 200}));
        ASSERT_TRUE(second.CreateNativeWindow(L"second", {20, 20}, {300, 200}));
        EXPECT_TRUE(windowClassExists());
        first.reset();
        // One window object is left, so the class must still be registered.
        EXPECT_TRUE(windowClassExists());
    }
    EXPECT_FALSE(windowClassExists());

    // And comes back for the next window.
    Win32Window again;
    // Fails if the registration were remembered as done after the class had gone.
    EXPECT_TRUE(again.CreateNativeWindow(L"again", {10, 10}, {300, 200}));
}

TEST(Win32WindowTest, TheTitleBarFollowsTheAppMode) {
    Win32Window window;
    // The theme is set before creation, because the window already asks for its title bar mode
    // while it is made. The list is shared by all tests in the process, so it is cleared first.
    setLightTheme(0);
    darkModeRequests.clear();
    ASSERT_TRUE(window.CreateNativeWindow(L"theme", {10, 10}, {300, 200}));
    EXPECT_EQ(darkModeRequests, std::vector<BOOL>{TRUE});

    setLightTheme(1);
    SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // The list keeps growing: TRUE from creation, FALSE from this change. The extra parentheses
    // keep the macro from splitting the braces at the comma.
    EXPECT_EQ(darkModeRequests, (std::vector<BOOL>{TRUE, FALSE}));

    // Without the value the title bar keeps what it has.
    setLightTheme(std::nullopt);
    SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // Still two entries, so no request was made at all, not even one that repeats the last mode.
    EXPECT_EQ(darkModeRequests, (std::vector<BOOL>{TRUE, FALSE}));
}

class AppWindowTest : public ::testing::Test {
  protected:
    // Returns the window even when creation failed; the outcome is in created, which the next call
    // overwrites. The title given to the constructor is the base for a viewer's mode titles.
    // Pumping afterwards delivers the posted first frame, which shows the window.
    std::unique_ptr<AppWindow> create(bool isViewer, std::vector<std::string> arguments = {}) {
        EngineSettings settings = engineSettingsIn(L"data");
        settings.entrypointArguments = std::move(arguments);
        auto window = std::make_unique<AppWindow>(
            settings, isViewer, isViewer ? u"Norvu Zedezar — Ana (123 456 789)" : u"Norvu Zedezar");
        created = window->CreateNativeWindow(L"Norvu Zedezar", {10, 10}, {800, 600});
        pumpMessages();
        return window;
    }

    // Goes through the same encoding and decoding as a real call. The result is empty when no
    // reply came back.
    std::optional<runner::MethodReply> call(HWND window, std::string_view method,
                                            const std::optional<std::string>& argument) {
        const auto reply = testing::sendCall(window, runner::encodeMethodCall(method, argument));
        return reply ? runner::decodeMethodReply(*reply) : std::nullopt;
    }

    bool created = false;
};

TEST_F(AppWindowTest, StartsTheEngineRegistersThePluginsAndShowsWithTheFirstFrame) {
    const auto before = stand_in::registrations().size();
    auto window = create(false);
    ASSERT_TRUE(created);
    const auto registrations = stand_in::registrations();
    ASSERT_EQ(registrations.size(), before + 2);
    EXPECT_EQ(registrations[before], "secure storage <- SecureStoragePlugin");
    EXPECT_EQ(registrations[before + 1], "WebRTC <- WebRtcPlugin");
    EXPECT_NE(testing::standInViewOf(window->GetHandle()), nullptr);
    EXPECT_TRUE(IsWindowVisible(window->GetHandle()));

    const int reloads = stand_in::fontReloads();
    SendMessageW(window->GetHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(stand_in::fontReloads(), reloads + 1);
}

TEST_F(AppWindowTest, AnEngineThatFailsMakesCreationFail) {
    auto window = create(true, {"--norvu-viewer-window", stand_in::engineFailsSwitch});
    EXPECT_FALSE(created);
}

TEST_F(AppWindowTest, CarriesItsRoleActivationAndForAViewerItsSessionState) {
    auto main = create(false);
    auto viewer = create(true);
    // The role is 1 for the main window and 2 for a viewer. A main window carries no session
    // state, so that property reads 0.
    EXPECT_EQ(property(main->GetHandle(), runner::roleProperty), 1U);
    EXPECT_NE(property(main->GetHandle(), runner::activationProperty), 0U);
    EXPECT_EQ(property(main->GetHandle(), runner::viewerStateProperty), 0U);
    EXPECT_EQ(property(viewer->GetHandle(), runner::roleProperty), 2U);
    EXPECT_NE(property(viewer->GetHandle(), runner::activationProperty), 0U);
    // A new viewer starts with 2, the state that the inactive mode also gives.
    EXPECT_EQ(property(viewer->GetHandle(), runner::viewerStateProperty), 2U);
}

struct ModeCase {
    ViewerSessionMode mode;
    const wchar_t* title;
    // 1 for connecting, interactive and view-only, 2 for inactive.
    std::uintptr_t state;
};

TEST_F(AppWindowTest, AViewersModeSetsItsTitleAndSessionState) {
    auto viewer = create(true);
    HWND window = viewer->GetHandle();
    // All modes run on one window, so each title must be built anew from the base title. Appending
    // to the current one would leave the previous suffix in place from the second case on.
    for (const ModeCase& mode : {
             ModeCase{ViewerSessionMode::connecting,
                      L"Norvu Zedezar — Ana (123 456 789) • Establishing encrypted session", 1},
             ModeCase{ViewerSessionMode::interactive,
                      L"Norvu Zedezar — Ana (123 456 789) • Encrypted interactive session", 1},
             ModeCase{ViewerSessionMode::viewOnly,
                      L"Norvu Zedezar — Ana (123 456 789) • Encrypted view-only session", 1},
             ModeCase{ViewerSessionMode::inactive,
                      L"Norvu Zedezar — Ana (123 456 789) • Session ended", 2},
         }) {
        EXPECT_TRUE(viewer->ApplyViewerSessionMode(mode.mode));
        EXPECT_EQ(titleOf(window), mode.title);
        EXPECT_EQ(property(window, runner::viewerStateProperty), mode.state);
    }

    auto main = create(false);
    // Gives the main window a known title, so that the refused mode can be shown to change neither
    // title nor property.
    SetWindowTextW(main->GetHandle(), L"Norvu Zedezar");
    EXPECT_FALSE(main->ApplyViewerSessionMode(ViewerSessionMode::interactive));
    EXPECT_EQ(titleOf(main->GetHandle()), L"Norvu Zedezar");
    EXPECT_EQ(property(main->GetHandle(), runner::viewerStateProperty), 0U);
}

TEST_F(AppWindowTest, TheChannelAnswersThroughTheEnginesMessenger) {
    auto viewer = create(true);
    HWND window = viewer->GetHandle();
    using runner::ErrorReply;
    using runner::NotImplementedReply;
    using runner::SuccessReply;

    auto reply = call(window, "setViewerSessionMode", "viewOnly");
    ASSERT_TRUE(reply);
    // std::get throws when the reply is of another kind, which fails the test as well.
    EXPECT_TRUE(std::get<SuccessReply>(*reply).value);
    EXPECT_EQ(titleOf(window), L"Norvu Zedezar — Ana (123 456 789) • Encrypted view-only session");

    // Mode names are case-sensitive, and a call without an argument gets the same error. The title
    // checked after the loop is still the view-only one, so a refused call changes nothing.
    for (const auto& argument :
         {std::optional<std::string>("Interactive"), std::optional<std::string>("VIEWONLY"),
          std::optional<std::string>()}) {
        reply = call(window, "setViewerSessionMode", argument);
        ASSERT_TRUE(reply);
        const auto& error = std::get<ErrorReply>(*reply);
        EXPECT_EQ(error.code, "invalid_mode");
        EXPECT_EQ(error.message, "The viewer session mode is not supported.");
    }
    EXPECT_EQ(titleOf(window), L"Norvu Zedezar — Ana (123 456 789) • Encrypted view-only session");

    reply = call(window, "maximise", std::nullopt);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<NotImplementedReply>(*reply));
    // Bytes that are not a call at all.
    EXPECT_EQ(testing::sendCall(window, "\x82\x01"), std::string());

    // Once the window is gone its handler is too.
    HWND view = testing::standInViewOf(window);
    // The view is looked up while the window exists, as it could not be found through a destroyed
    // one.
    ASSERT_NE(view, nullptr);
    // Destroys the native window beneath the AppWindow object, which is itself destroyed only
    // later and must cope with that.
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(view));
}

TEST_F(AppWindowTest, AMinimisedViewerHidesAndAMainWindowDoesNot) {
    auto main = create(false);
    auto viewer = create(true);
    ShowWindow(main->GetHandle(), SW_MINIMIZE);
    // No messages are pumped afterwards, so the viewer has to hide while ShowWindow runs.
    ShowWindow(viewer->GetHandle(), SW_MINIMIZE);
    // A minimised window still counts as visible to Windows, so this tells minimised from hidden.
    EXPECT_TRUE(IsWindowVisible(main->GetHandle()));
    EXPECT_FALSE(IsWindowVisible(viewer->GetHandle()));
    // The viewer is hidden in addition to being minimised, not instead of it.
    EXPECT_TRUE(IsIconic(viewer->GetHandle()));
}

}  // namespace
}  // namespace norvu::windows_host
