// The Windows program as its users and its other processes meet it: real processes under Wine,
// their windows read from outside (titles, properties, the foreground), the hand-over of a second
// main start, and viewers in real sessions with the remote devices tests/windows/with_peers.sh
// registers on the loopback broker.
#include "support/program_process.h"
#include "window_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

namespace norvu::windows_host::testing {
namespace {

constexpr const wchar_t* mutexName = L"Local\\NorvuZedezar.MainWindow.09C7A15E";
// Registered with no broker: a viewer of it fails and ends.
constexpr const wchar_t* unknownDevice = L"NC-AAAAA-AAAAA-AAA";

std::unique_ptr<ProgramProcess> startViewer(const std::wstring& name, const std::wstring& target) {
    return std::make_unique<ProgramProcess>(std::vector<std::wstring>{viewerFlag},
                                            viewerEnvironment(name, target));
}

std::wstring titleOf(const std::wstring& name, const std::wstring& target,
                     const std::wstring& mode) {
    return L"Norvu Zedezar \u2014 " + name + L" (" + target + L") \u2022 " + mode;
}

// Long enough for a WebRTC session under Wine on a busy two-core machine.
constexpr auto sessionLimit = 60s;

// A viewer window whose session has reached the mode (by the title's suffix), or none.
HWND inMode(const ProgramProcess& viewer, const std::wstring& title) {
    HWND window = viewer.window();
    if (window == nullptr ||
        !eventually([&] { return windowTitle(window) == title; }, sessionLimit)) {
        return nullptr;
    }
    return window;
}

// A viewer interacting with a remote device; its window.
struct LiveViewer {
    LiveViewer(const std::wstring& name, const std::wstring& device)
        : process(startViewer(name, device)),
          window(inMode(*process, titleOf(name, device, L"Encrypted interactive session"))) {}
    std::unique_ptr<ProgramProcess> process;
    HWND window;
};

// A viewer whose request failed: no device of that ID is online.
struct EndedViewer {
    explicit EndedViewer(const std::wstring& name)
        : process(startViewer(name, unknownDevice)),
          window(inMode(*process, titleOf(name, unknownDevice, L"Session ended"))) {}
    std::unique_ptr<ProgramProcess> process;
    HWND window;
};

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

// A second main start, which hands over and ends.
void startMainAgain() {
    ProgramProcess again({});
    EXPECT_EQ(again.exitCode(), 0U);
    EXPECT_EQ(again.window(0ms), nullptr);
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

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(devices.size(), 2U) << "run under tests/windows/with_peers.sh";
    }
    const std::vector<std::wstring> devices = remoteDevices();
};

TEST_F(ProgramTest, OfTwoMainStartsOneHandsOverToTheOtherAndExits) {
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

TEST_F(ProgramTest, ALiveViewerComesForwardAndAnEndedOneNever) {
    ProgramProcess main({});
    ASSERT_NE(main.window(), nullptr);
    auto live = std::make_unique<LiveViewer>(L"Ana", devices[0]);
    const EndedViewer ended(L"Ben");
    ASSERT_NE(live->window, nullptr);
    ASSERT_NE(ended.window, nullptr);
    EXPECT_EQ(windowProperty(live->window, runner::viewerStateProperty), 1U);
    EXPECT_EQ(windowProperty(ended.window, runner::viewerStateProperty), 2U);
    // The ended viewer was activated last; it still is not the one.
    ASSERT_TRUE(takeForeground(ended.window));
    startMainAgain();
    EXPECT_TRUE(isForeground(live->window));

    // With the live viewer closed, the main window comes forward.
    live.reset();
    Bystander bystander;
    ASSERT_TRUE(bystander.takeForeground());
    startMainAgain();
    EXPECT_TRUE(isForeground(main.window()));
}

TEST_F(ProgramTest, OfTwoLiveViewersTheOneActivatedLastComesForward) {
    ProgramProcess main({});
    HWND mainWindow = main.window();
    const LiveViewer first(L"Ana", devices[0]);
    const LiveViewer second(L"Ben", devices[1]);
    ASSERT_NE(first.window, nullptr);
    ASSERT_NE(second.window, nullptr);
    // New windows take the focus as the window manager gets to them; let that be over before the
    // test's own clicks.
    waitUntilSettled({mainWindow, first.window, second.window});

    for (HWND last : {first.window, second.window, first.window}) {
        ASSERT_TRUE(takeForeground(last));
        // Ticks are counted in milliseconds; keep two activations apart.
        Sleep(30);
        ASSERT_TRUE(takeForeground(mainWindow));
        startMainAgain();
        EXPECT_TRUE(isForeground(last));
        Sleep(30);
    }
}

TEST_F(ProgramTest, AMinimisedLiveViewerHidesAndComesBackRestored) {
    ProgramProcess main({});
    HWND mainWindow = main.window();
    ASSERT_NE(mainWindow, nullptr);
    const LiveViewer live(L"Ana", devices[0]);
    ASSERT_NE(live.window, nullptr);

    ShowWindow(live.window, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(live.window); }));
    const auto activatedBefore = windowProperty(live.window, runner::activationProperty);
    startMainAgain();
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(live.window) && !IsIconic(live.window); }));
    // Whether a window coming back from hiding also takes the focus is the window manager's
    // call under Wine; that it was brought forward shows in its activation time.
    EXPECT_GT(windowProperty(live.window, runner::activationProperty), activatedBefore);

    // One whose session has ended stays hidden once minimised.
    const EndedViewer ended(L"Ben");
    ASSERT_NE(ended.window, nullptr);
    ShowWindow(ended.window, SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(ended.window); }));
    ASSERT_TRUE(takeForeground(mainWindow));
    startMainAgain();
    EXPECT_TRUE(isForeground(live.window));
    EXPECT_FALSE(IsWindowVisible(ended.window));
}

TEST_F(ProgramTest, TheMainWindowNeverCarriesASessionState) {
    ProgramProcess main({});
    HWND window = main.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowTitle(window), L"Norvu Zedezar");
    EXPECT_EQ(windowProperty(window, runner::roleProperty), 1U);
    EXPECT_TRUE(windowProperty(window, runner::activationProperty));
    EXPECT_FALSE(windowProperty(window, runner::viewerStateProperty));
}

TEST_F(ProgramTest, AViewersTitleAndStateFollowItsSession) {
    // The title of the first mode is there before the window shows.
    auto viewer = startViewer(L"Ana", devices[0]);
    HWND window = viewer->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowProperty(window, runner::roleProperty), 2U);
    const std::wstring first = windowTitle(window);
    EXPECT_TRUE(first == titleOf(L"Ana", devices[0], L"Establishing encrypted session") ||
                first == titleOf(L"Ana", devices[0], L"Encrypted interactive session"))
        << first;
    EXPECT_NE(inMode(*viewer, titleOf(L"Ana", devices[0], L"Encrypted interactive session")),
              nullptr);
    EXPECT_EQ(windowProperty(window, runner::viewerStateProperty), 1U);

    const EndedViewer ended(L"Ben");
    ASSERT_NE(ended.window, nullptr);
    EXPECT_EQ(windowProperty(ended.window, runner::roleProperty), 2U);
    EXPECT_EQ(windowProperty(ended.window, runner::viewerStateProperty), 2U);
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
    // Followed by the session's mode, whichever it has reached.
    EXPECT_EQ(windowTitle(window).substr(0, GetParam().baseTitle.size() + 3),
              GetParam().baseTitle + L" \u2022 ");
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

// The desktop's scale for the programs started while it lives: 150 % unless given.
class HighDpiDesktop {
  public:
    explicit HighDpiDesktop(DWORD dpi = 144) {
        RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
    ~HighDpiDesktop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels"); }
    HighDpiDesktop(const HighDpiDesktop&) = delete;
    HighDpiDesktop& operator=(const HighDpiDesktop&) = delete;

  private:
    static constexpr const wchar_t* desktopKey = L"Control Panel\\Desktop";
};

TEST_F(ProgramTest, TheWindowIsMadeAtTheMonitorsScale) {
    const HighDpiDesktop desktop;
    ProgramProcess main({});
    HWND window = main.window();
    ASSERT_NE(window, nullptr);
    // The window manager has its say while the window is mapped; then the window is where the
    // program put it.
    RECT frame{};
    const auto placed = [&] {
        GetWindowRect(window, &frame);
        return frame.left == 15 && frame.top == 15 && frame.right - frame.left == 1920 &&
               frame.bottom - frame.top == 1080;
    };
    EXPECT_TRUE(eventually(placed))
        << frame.left << ", " << frame.top << ", " << frame.right - frame.left << " x "
        << frame.bottom - frame.top;
}

TEST_F(ProgramTest, AWindowLargerThanTheWorkAreaIsFittedIntoIt) {
    // 1280 x 720 at 200 % is wider than the 2400-pixel screen.
    const HighDpiDesktop desktop(192);
    ProgramProcess main({});
    HWND window = main.window();
    ASSERT_NE(window, nullptr);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    RECT frame{};
    const auto fitted = [&] {
        GetWindowRect(window, &frame);
        return frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
               frame.bottom <= work.bottom && frame.right - frame.left == work.right - work.left &&
               frame.bottom - frame.top == 1440;
    };
    EXPECT_TRUE(eventually(fitted))
        << frame.left << ", " << frame.top << ", " << frame.right - frame.left << " x "
        << frame.bottom - frame.top << " in a work area of " << work.right - work.left << " x "
        << work.bottom - work.top;
}

TEST_F(ProgramTest, ViewersNeverTouchTheSingleInstanceMutex) {
    {
        const EndedViewer viewer(L"Ana");
        ASSERT_NE(viewer.window, nullptr);
        EXPECT_FALSE(mutexExists());
    }
    ProgramProcess main({});
    ASSERT_NE(main.window(), nullptr);
    EXPECT_TRUE(mutexExists());
    // A viewer started now opens its own window and stays.
    auto viewer = startViewer(L"Ana", unknownDevice);
    EXPECT_NE(viewer->window(), nullptr);
    EXPECT_FALSE(viewer->exitCode(0ms));
}

TEST_F(ProgramTest, CarriesItsIconVersionAndManifest) {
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
