// What the windows agree on across processes, as tables: the role from the arguments, the window
// a lookup chooses, the hand-over's tries, and the window-control channel's replies.
#include "window_control.h"

#include <gtest/gtest.h>

#include <ostream>

namespace norvu::runner {
namespace {

using namespace std::chrono_literals;

TEST(RoleFromArgumentsTest, OnlyTheExactFlagMakesAViewer) {
    EXPECT_EQ(roleFromArguments({}), WindowRole::main);
    EXPECT_EQ(roleFromArguments({"--norvu-viewer-window"}), WindowRole::viewer);
    EXPECT_EQ(roleFromArguments({"--verbose", "--norvu-viewer-window"}), WindowRole::viewer);
    EXPECT_EQ(roleFromArguments({"--NORVU-VIEWER-WINDOW"}), WindowRole::main);
    EXPECT_EQ(roleFromArguments({"--norvu-viewer-window=1"}), WindowRole::main);
    EXPECT_EQ(roleFromArguments({" --norvu-viewer-window"}), WindowRole::main);
}

constexpr std::uint64_t mainRole = 1;
constexpr std::uint64_t viewerRole = 2;
constexpr std::uint64_t live = 1;
constexpr std::uint64_t inactive = 2;

struct ChoiceCase {
    const char* name;
    std::vector<WindowMarks> windows;
    WindowRole wanted;
    std::optional<std::size_t> expected;
};

// Named by its case in test listings, not dumped as bytes.
void PrintTo(const ChoiceCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ChooseWindowTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseWindowTest, BringsForwardTheRightWindow) {
    EXPECT_EQ(chooseWindow(GetParam().windows, GetParam().wanted), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseWindowTest,
    testing::Values(
        ChoiceCase{"NoWindows", {}, WindowRole::main, std::nullopt},
        ChoiceCase{"TheMainWindow",
                   {{viewerRole, 900, live}, {mainRole, 100, std::nullopt}},
                   WindowRole::main,
                   1},
        ChoiceCase{"TheMainWindowIsNeverTheCurrentViewer",
                   {{mainRole, 900, std::nullopt}},
                   WindowRole::viewer,
                   std::nullopt},
        ChoiceCase{"TheLiveViewerNotTheEndedOne",
                   {{viewerRole, 900, inactive}, {viewerRole, 100, live}},
                   WindowRole::viewer,
                   1},
        ChoiceCase{
            "OnlyEndedViewers", {{viewerRole, 900, inactive}}, WindowRole::viewer, std::nullopt},
        ChoiceCase{"TheViewerActivatedLast",
                   {{viewerRole, 300, live}, {viewerRole, 700, live}, {viewerRole, 500, live}},
                   WindowRole::viewer,
                   1},
        ChoiceCase{"TheFirstOfEquals",
                   {{viewerRole, 500, live}, {viewerRole, 500, live}},
                   WindowRole::viewer,
                   0},
        ChoiceCase{
            "AViewerWithoutStateCounts", {{viewerRole, 500, std::nullopt}}, WindowRole::viewer, 0},
        ChoiceCase{"UnmarkedWindowsAreNotOurs",
                   {{std::nullopt, 900, std::nullopt}, {7, 900, live}},
                   WindowRole::main,
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivationStampTest, IsNeverZero) {
    EXPECT_EQ(activationStamp(0), 1u);
    EXPECT_EQ(activationStamp(1234), 1234u);
}

// A hand-over against windows that appear after a number of tries.
struct HandOverRun {
    int viewerFoundAtTry = -1;  // -1: never
    int mainFoundAtTry = -1;
    int viewerTries = 0;
    int mainTries = 0;
    std::vector<std::chrono::milliseconds> sleeps;

    bool run() {
        return handOver([&] { return viewerTries++ == viewerFoundAtTry; },
                        [&] { return mainTries++ == mainFoundAtTry; },
                        [&](std::chrono::milliseconds interval) { sleeps.push_back(interval); });
    }
};

TEST(HandOverTest, TheCurrentViewerComesFirstAndTheMainWindowIsNotAsked) {
    HandOverRun handOver;
    handOver.viewerFoundAtTry = 0;
    handOver.mainFoundAtTry = 0;
    EXPECT_TRUE(handOver.run());
    EXPECT_EQ(handOver.mainTries, 0);
    EXPECT_TRUE(handOver.sleeps.empty());
}

TEST(HandOverTest, WaitsForAFirstInstanceWhoseWindowComesLater) {
    HandOverRun handOver;
    handOver.mainFoundAtTry = 3;
    EXPECT_TRUE(handOver.run());
    EXPECT_EQ(handOver.viewerTries, 4);
    EXPECT_EQ(handOver.sleeps, std::vector<std::chrono::milliseconds>(3, 50ms));
}

TEST(HandOverTest, GivesUpAfterTwentyMoreTriesAboutASecond) {
    HandOverRun handOver;
    EXPECT_FALSE(handOver.run());
    EXPECT_EQ(handOver.viewerTries, 21);
    EXPECT_EQ(handOver.mainTries, 21);
    EXPECT_EQ(handOver.sleeps, std::vector<std::chrono::milliseconds>(20, 50ms));
}

class WindowControlHandlerTest : public testing::Test {
  protected:
    std::vector<ViewerSessionMode> applied;
    int activations = 0;
    bool viewerFound = true;
    bool titleSet = true;
    WindowControlHandler handler{[this] {
                                     ++activations;
                                     return viewerFound;
                                 },
                                 [this](ViewerSessionMode mode) {
                                     applied.push_back(mode);
                                     return titleSet;
                                 }};
};

bool isSuccess(const MethodReply& reply, bool value) {
    const auto* success = std::get_if<SuccessReply>(&reply);
    return success != nullptr && success->value == value;
}

TEST_F(WindowControlHandlerTest, ActivateCurrentViewerAnswersWhetherOneCameForward) {
    EXPECT_TRUE(isSuccess(handler.handle("activateCurrentViewer", NoArgument{}), true));
    viewerFound = false;
    // The argument is not looked at.
    EXPECT_TRUE(isSuccess(handler.handle("activateCurrentViewer", std::string("x")), false));
    EXPECT_EQ(activations, 2);
}

TEST_F(WindowControlHandlerTest, EveryModeTextIsApplied) {
    for (const char* mode : {"interactive", "viewOnly", "connecting", "inactive", "inactive"}) {
        EXPECT_TRUE(isSuccess(handler.handle("setViewerSessionMode", std::string(mode)), true));
    }
    EXPECT_EQ(applied, (std::vector<ViewerSessionMode>{
                           ViewerSessionMode::interactive, ViewerSessionMode::viewOnly,
                           ViewerSessionMode::connecting, ViewerSessionMode::inactive,
                           ViewerSessionMode::inactive}));
    titleSet = false;
    EXPECT_TRUE(isSuccess(handler.handle("setViewerSessionMode", std::string("viewOnly")), false));
}

TEST_F(WindowControlHandlerTest, AnyOtherModeIsRefusedAndChangesNothing) {
    const MethodArgument refused[] = {NoArgument{},
                                      OtherArgument{},
                                      std::string(""),
                                      std::string("Inactive"),
                                      std::string("INTERACTIVE"),
                                      std::string("viewonly"),
                                      std::string("connecting ")};
    for (const MethodArgument& argument : refused) {
        const MethodReply reply = handler.handle("setViewerSessionMode", argument);
        const auto* error = std::get_if<ErrorReply>(&reply);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, "invalid_mode");
        EXPECT_EQ(error->message, "The viewer session mode is not supported.");
    }
    EXPECT_TRUE(applied.empty());
}

TEST_F(WindowControlHandlerTest, UnknownMethodsAreNotImplemented) {
    for (const char* method : {"", "activatecurrentviewer", "setViewerSessionModes", "close"}) {
        EXPECT_TRUE(
            std::holds_alternative<NotImplementedReply>(handler.handle(method, NoArgument{})));
    }
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(applied.empty());
}

TEST(ViewerStateTest, OnlyInactiveEndsTheSession) {
    EXPECT_EQ(viewerStateOf(ViewerSessionMode::interactive), ViewerState::live);
    EXPECT_EQ(viewerStateOf(ViewerSessionMode::viewOnly), ViewerState::live);
    EXPECT_EQ(viewerStateOf(ViewerSessionMode::connecting), ViewerState::live);
    EXPECT_EQ(viewerStateOf(ViewerSessionMode::inactive), ViewerState::inactive);
}

}  // namespace
}  // namespace norvu::runner
