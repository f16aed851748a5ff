// What every system's host window shares, on Qt's offscreen platform with a host that records
// what it is asked to do: the window prepared before it shows, and a viewer's session state
// marked with each mode, the first one included when it came before the window.
#include "host_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvu::qt_host {
namespace {

class RecordingHostWindow final : public HostWindow {
  public:
    using HostWindow::HostWindow;

    std::vector<std::string> steps;
    std::vector<runner::ViewerState> marked;

  private:
    void _prepare(QWidget& window) override {
        steps.push_back(window.isVisible() ? "prepared shown" : "prepared");
    }
    void _shown() override { steps.push_back(window()->isVisible() ? "shown" : "shown hidden"); }
    void _markViewerState(runner::ViewerState state) override { marked.push_back(state); }
};

TEST(QtHostWindowTest, PreparesTheWindowBeforeItShowsAndHearsOnceItDoes) {
    QWidget window;
    RecordingHostWindow host(runner::WindowRole::main, u"Norvu Zedezar");
    host.show(window);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"prepared", "shown"}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Norvu Zedezar"));
}

TEST(QtHostWindowTest, AViewersStateIsMarkedWithEachModeFromTheFirstOn) {
    QWidget window;
    RecordingHostWindow host(runner::WindowRole::viewer, u"Norvu Zedezar");
    EXPECT_TRUE(host.applyViewerSessionMode(runner::ViewerSessionMode::inactive));
    EXPECT_TRUE(host.marked.empty());
    host.show(window);
    for (const auto mode :
         {runner::ViewerSessionMode::connecting, runner::ViewerSessionMode::viewOnly,
          runner::ViewerSessionMode::inactive}) {
        EXPECT_TRUE(host.applyViewerSessionMode(mode));
    }
    EXPECT_EQ(host.marked, (std::vector<runner::ViewerState>{
                               runner::ViewerState::inactive, runner::ViewerState::live,
                               runner::ViewerState::live, runner::ViewerState::inactive}));
}

TEST(QtHostWindowTest, AMainWindowHasNoSessionStateToMark) {
    QWidget window;
    RecordingHostWindow host(runner::WindowRole::main, u"Norvu Zedezar");
    host.show(window);
    EXPECT_FALSE(host.applyViewerSessionMode(runner::ViewerSessionMode::interactive));
    EXPECT_TRUE(host.marked.empty());
}

}  // namespace
}  // namespace norvu::qt_host
