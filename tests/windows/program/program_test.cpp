// The Windows program as its users and its other processes meet it: real processes under Wine,
// their windows read from outside (titles, properties, the foreground), the hand-over of a second
// main start, the window-control channel driven through each window's stand-in engine.
#include "method_channel_codec.h"
#include "stand_in_engine.h"
#include "support/channel_client.h"
#include "support/program_process.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace norvu::windows_host::testing {
namespace {

constexpr const wchar_t* viewerFlag = L"--norvu-viewer-window";
constexpr const wchar_t* mutexName = L"Local\\NorvuZedezar.MainWindow.09C7A15E";

std::unique_ptr<ProgramProcess> startViewer(const std::wstring& name = L"Ana",
                                            const std::wstring& target = L"123 456 789") {
    return std::make_unique<ProgramProcess>(
        std::vector<std::wstring>{viewerFlag},
        std::vector<std::pair<std::wstring, std::wstring>>{
            {L"NORVU_ZEDEZAR_VIEWER_NAME", name}, {L"NORVU_ZEDEZAR_VIEWER_TARGET_ID", target}});
}

// Viewers of two devices, each with its window shown.
struct TwoViewers {
    std::unique_ptr<ProgramProcess> first = startViewer();
    std::unique_ptr<ProgramProcess> second = startViewer(L"Ben", L"987 654 321");
    HWND firstWindow = first->window();
    HWND secondWindow = second->window();
};

std::optional<runner::MethodReply> call(HWND window, std::string_view method,
                                        const std::optional<std::string>& argument) {
    const auto reply = sendCall(window, runner::encodeMethodCall(method, argument));
    return reply ? runner::decodeMethodReply(*reply) : std::nullopt;
}

// What the window's application says when its session mode changes.
void setMode(HWND window, const char* mode) {
    const auto reply = call(window, "setViewerSessionMode", mode);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(std::get<runner::SuccessReply>(*reply).value) << mode;
}

bool activateCurrentViewerFrom(HWND window) {
    const auto reply = call(window, "activateCurrentViewer", std::nullopt);
    return reply && std::get<runner::SuccessReply>(*reply).value;
}

bool isForeground(HWND window) {
    return eventually([&] { return GetForegroundWindow() == window; });
}

// As a click would: Wine may refuse a background process the first time.
bool takeForeground(HWND window) {
    return eventually([&] {
        SetForegroundWindow(window);
        return GetForegroundWindow() == window;
    });
}

// Until neither the foreground nor any of the windows' activation times has changed for half a
// second.
void waitUntilSettled(const std::vector<HWND>& windows) {
    const auto reading = [&] {
        std::vector<std::uintptr_t> values{reinterpret_cast<std::uintptr_t>(GetForegroundWindow())};
        for (HWND window : windows) {
            values.push_back(windowProperty(window, runner::activationProperty).value_or(0));
        }
        return values;
    };
    auto last = reading();
    int steady = 0;
    eventually([&] {
        const auto now = reading();
        steady = now == last ? steady + 1 : 0;
        last = now;
        return steady >= 25;
    });
}

// A window of the test's own, so that "comes forward" means something.
class Bystander {
  public:
    Bystander() {
        _window = CreateWindowExW(0, L"STATIC", L"Bystander", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200,
                                  200, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }
    ~Bystander() { DestroyWindow(_window); }
    bool takeForeground() const { return testing::takeForeground(_window); }
    // Marked as a main window activated just now: another program's window that looks like one.
    void markAsMainWindow() const {
        SetPropW(_window, L"NorvuZedezar.WindowRole.09C7A15E", reinterpret_cast<HANDLE>(1));
        SetPropW(_window, L"NorvuZedezar.Activation.09C7A15E",
                 reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetTickCount64() + 60000)));
    }

  private:
    HWND _window;
};

bool mutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName);
    if (mutex == nullptr) {
        return false;
    }
    CloseHandle(mutex);
    return true;
}

TEST(ProgramTest, OfTwoMainStartsOneHandsOverToTheOtherAndExits) {
    // Started back to back, either may take the main role first; the other waits for its window.
    ProgramProcess first({});
    ProgramProcess second({});
    ASSERT_TRUE(eventually([&] { return first.exitCode(0ms) || second.exitCode(0ms); }, 10s));
    const ProgramProcess& handedOver = first.exitCode(0ms) ? first : second;
    const ProgramProcess& running = first.exitCode(0ms) ? second : first;
    EXPECT_EQ(handedOver.exitCode(), 0U);
    HWND window = running.window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(running.exitCode(0ms));
    EXPECT_TRUE(isForeground(window));

    Bystander bystander;
    bystander.markAsMainWindow();
    ASSERT_TRUE(bystander.takeForeground());
    // The flag in other letter case is no viewer flag: a main start. The bystander's marks do not
    // fool it, as the bystander is not this program.
    ProgramProcess third({L"--NORVU-VIEWER-WINDOW"});
    EXPECT_EQ(third.exitCode(), 0U);
    EXPECT_EQ(third.window(0ms), nullptr);
    EXPECT_TRUE(isForeground(window));
}

TEST(ProgramTest, ALiveViewerComesForwardAndAnEndedOneNever) {
    ProgramProcess main({});
    ASSERT_NE(main.window(), nullptr);
    const TwoViewers viewers;
    HWND liveWindow = viewers.firstWindow;
    HWND endedWindow = viewers.secondWindow;
    ASSERT_NE(liveWindow, nullptr);
    ASSERT_NE(endedWindow, nullptr);
    setMode(liveWindow, "connecting");
    setMode(liveWindow, "interactive");
    setMode(endedWindow, "viewOnly");
    setMode(endedWindow, "inactive");
    // The ended viewer was activated last; it still is not the one.
    ASSERT_TRUE(takeForeground(endedWindow));

    ProgramProcess second({});
    EXPECT_EQ(second.exitCode(), 0U);
    EXPECT_TRUE(isForeground(liveWindow));

    setMode(liveWindow, "inactive");
    Bystander bystander;
    ASSERT_TRUE(bystander.takeForeground());
    EXPECT_FALSE(activateCurrentViewerFrom(main.window()));
    ProgramProcess third({});
    EXPECT_EQ(third.exitCode(), 0U);
    EXPECT_TRUE(isForeground(main.window()));
}

TEST(ProgramTest, OfTwoLiveViewersTheOneActivatedLastComesForward) {
    ProgramProcess main({});
    HWND mainWindow = main.window();
    const TwoViewers viewers;
    HWND firstWindow = viewers.firstWindow;
    HWND secondWindow = viewers.secondWindow;
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    setMode(firstWindow, "viewOnly");
    setMode(secondWindow, "interactive");
    // New windows take the focus as the window manager gets to them; let that be over before the
    // test's own clicks.
    waitUntilSettled({mainWindow, firstWindow, secondWindow});

    for (HWND last : {firstWindow, secondWindow, firstWindow}) {
        ASSERT_TRUE(takeForeground(last));
        // Ticks are counted in milliseconds; keep two activations apart.
        Sleep(30);
        ASSERT_TRUE(takeForeground(mainWindow));
        EXPECT_TRUE(activateCurrentViewerFrom(mainWindow));
        EXPECT_TRUE(isForeground(last));
        Sleep(30);
    }
}

TEST(ProgramTest, AMinimisedLiveViewerHidesAndComesBackRestored) {
    ProgramProcess main({});
    HWND mainWindow = main.window();
    auto viewer = startViewer();
    HWND window = viewer->window();
    ASSERT_NE(window, nullptr);
    setMode(window, "interactive");

    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(window); }));
    const auto activatedBefore = windowProperty(window, runner::activationProperty);
    EXPECT_TRUE(activateCurrentViewerFrom(mainWindow));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) && !IsIconic(window); }));
    // Whether a window coming back from hiding also takes the focus is the window manager's
    // call under Wine; that it was brought forward shows in its activation time.
    EXPECT_GT(windowProperty(window, runner::activationProperty), activatedBefore);

    // Once its session has ended, a minimised viewer stays hidden.
    setMode(window, "inactive");
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(window); }));
    EXPECT_FALSE(activateCurrentViewerFrom(mainWindow));
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST(ProgramTest, TheMainWindowNeverCarriesASessionState) {
    ProgramProcess main({});
    HWND window = main.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowTitle(window), L"Norvu Zedezar");
    EXPECT_EQ(windowProperty(window, runner::roleProperty), 1U);
    EXPECT_TRUE(windowProperty(window, runner::activationProperty));

    const auto reply = call(window, "setViewerSessionMode", "interactive");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(std::get<runner::SuccessReply>(*reply).value);
    EXPECT_EQ(windowTitle(window), L"Norvu Zedezar");
    EXPECT_FALSE(windowProperty(window, runner::viewerStateProperty));
}

TEST(ProgramTest, AViewersTitleFollowsItsSessionMode) {
    auto viewer = startViewer();
    HWND window = viewer->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowTitle(window),
              L"Norvu Zedezar \u2014 Ana (123 456 789) \u2022 Establishing encrypted session");
    EXPECT_EQ(windowProperty(window, runner::roleProperty), 2U);
    EXPECT_EQ(windowProperty(window, runner::viewerStateProperty), 2U);

    struct ModeCase {
        const char* mode;
        const wchar_t* suffix;
        std::uintptr_t state;
    };
    for (const ModeCase& mode : {ModeCase{"connecting", L"Establishing encrypted session", 1},
                                 ModeCase{"interactive", L"Encrypted interactive session", 1},
                                 ModeCase{"interactive", L"Encrypted interactive session", 1},
                                 ModeCase{"viewOnly", L"Encrypted view-only session", 1},
                                 ModeCase{"inactive", L"Session ended", 2}}) {
        setMode(window, mode.mode);
        EXPECT_EQ(windowTitle(window),
                  std::wstring(L"Norvu Zedezar \u2014 Ana (123 456 789) \u2022 ") + mode.suffix);
        EXPECT_EQ(windowProperty(window, runner::viewerStateProperty), mode.state);
    }

    // "Interactive", and the number 1 (the bytes of ["setViewerSessionMode", 1]).
    const std::string numberCall = std::string("\x82\x74setViewerSessionMode\x01", 23);
    for (const std::string& bytes :
         {runner::encodeMethodCall("setViewerSessionMode", "Interactive"), numberCall}) {
        const auto reply = sendCall(window, bytes);
        ASSERT_TRUE(reply);
        const auto decoded = runner::decodeMethodReply(*reply);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::get<runner::ErrorReply>(*decoded).code, "invalid_mode");
        EXPECT_EQ(std::get<runner::ErrorReply>(*decoded).message,
                  "The viewer session mode is not supported.");
    }
    EXPECT_EQ(windowTitle(window), L"Norvu Zedezar \u2014 Ana (123 456 789) \u2022 Session ended");
    EXPECT_EQ(windowProperty(window, runner::viewerStateProperty), 2U);
}

struct TitleCase {
    const char* name;
    std::wstring viewerName;
    std::wstring target;
    std::wstring baseTitle;
};

// Named by its case in test listings, not dumped as bytes.
void PrintTo(const TitleCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ViewerTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ViewerTitleTest, TheLaunchEnvironmentIsCleanedIntoTheTitle) {
    auto viewer = startViewer(GetParam().viewerName, GetParam().target);
    HWND window = viewer->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowTitle(window),
              GetParam().baseTitle + L" \u2022 Establishing encrypted session");
}

const std::wstring emoji = L"\U0001F600";

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerTitleTest,
    ::testing::Values(TitleCase{"TabsAndLineBreaks", L"\tAna\t\tMaria\r\nLopez  ", L"123 456 789",
                                L"Norvu Zedezar \u2014 Ana Maria Lopez (123 456 789)"},
                      TitleCase{"BidirectionalControls", L"\u202Eevil\u202C name\u2066x", L"1",
                                L"Norvu Zedezar \u2014 evil name x (1)"},
                      TitleCase{"EmojiThatFits", std::wstring(78, L'a') + emoji, L"",
                                L"Norvu Zedezar \u2014 " + std::wstring(78, L'a') + emoji},
                      TitleCase{"EmojiAcrossTheLimit", std::wstring(79, L'a') + emoji, L"",
                                L"Norvu Zedezar \u2014 " + std::wstring(79, L'a') + L"\u2026"},
                      TitleCase{"UnpairedSurrogate",
                                L"Bo\xD800"
                                L"b",
                                L"", L"Norvu Zedezar \u2014 Bob"},
                      TitleCase{"NameEqualToTarget", L"123 456 789", L"123 456 789",
                                L"Norvu Zedezar \u2014 123 456 789"},
                      TitleCase{"OnlyBlanks", L" \t\u202E ", L"", L"Norvu Zedezar"}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's scale for the programs started while it lives: 150 %.
class HighDpiDesktop {
  public:
    HighDpiDesktop() {
        const DWORD dpi = 144;
        RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
    ~HighDpiDesktop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels"); }
    HighDpiDesktop(const HighDpiDesktop&) = delete;
    HighDpiDesktop& operator=(const HighDpiDesktop&) = delete;

  private:
    static constexpr const wchar_t* desktopKey = L"Control Panel\\Desktop";
};

TEST(ProgramTest, TheWindowIsMadeAtTheMonitorsScale) {
    const HighDpiDesktop desktop;
    ProgramProcess main({});
    HWND window = main.window();
    ASSERT_NE(window, nullptr);
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 15);
    EXPECT_EQ(frame.top, 15);
    EXPECT_EQ(frame.right - frame.left, 1920);
    EXPECT_EQ(frame.bottom - frame.top, 1080);
}

TEST(ProgramTest, ViewersNeverTouchTheSingleInstanceMutex) {
    {
        auto viewer = startViewer();
        ASSERT_NE(viewer->window(), nullptr);
        EXPECT_FALSE(mutexExists());
    }
    ProgramProcess main({});
    ASSERT_NE(main.window(), nullptr);
    EXPECT_TRUE(mutexExists());
    // A viewer started now opens its own window and stays.
    auto viewer = startViewer();
    EXPECT_NE(viewer->window(), nullptr);
    EXPECT_FALSE(viewer->exitCode(0ms));
}

TEST(ProgramTest, AWindowThatCannotBeMadeEndsWithOneAndFreesTheMainRole) {
    const std::wstring failing(stand_in::engineFailsSwitch,
                               stand_in::engineFailsSwitch + strlen(stand_in::engineFailsSwitch));
    ProgramProcess broken({failing});
    EXPECT_EQ(broken.exitCode(), 1U);
    EXPECT_FALSE(mutexExists());
    ProgramProcess main({});
    EXPECT_NE(main.window(), nullptr);
}

TEST(ProgramTest, CarriesItsIconVersionAndManifest) {
    HMODULE program = LoadLibraryExW(programPath().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
    HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    EXPECT_NE(text.find("\">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), std::string::npos);
    FreeLibrary(program);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(programPath().c_str(), &ignored);
    ASSERT_GT(size, 0U);
    std::vector<char> version(size);
    ASSERT_TRUE(GetFileVersionInfoW(programPath().c_str(), 0, size, version.data()));
    wchar_t* product = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Norvu Zedezar");
}

}  // namespace
}  // namespace norvu::windows_host::testing
