#include "program_start.h"

#include "main/main.h"
#include "platform/gst_initialization.h"
#include "platform/method_channel_messenger.h"
#include "window_control_channel.h"
#include "window_titles.h"

#include <QApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace norvu::qt_host {

namespace {

std::u16string environmentText(const char* name) {
    return qEnvironmentVariable(name).toStdU16String();
}

}  // namespace

runner::WindowRole roleOf(const QStringList& arguments) {
    std::vector<std::string> converted;
    for (const QString& argument : arguments.mid(1)) {
        converted.push_back(argument.toStdString());
    }
    return runner::roleFromArguments(converted);
}

void startMediaForAViewer(int argc, char** argv) {
    if (runner::roleFromArguments(std::vector<std::string>(
            argv + std::min(argc, 1), argv + argc)) == runner::WindowRole::viewer) {
        gst::initializeInBackground();
    }
}

std::u16string baseTitleOf(runner::WindowRole role) {
    return role == runner::WindowRole::viewer
               ? runner::viewerBaseTitle(environmentText("NORVU_ZEDEZAR_VIEWER_NAME"),
                                         environmentText("NORVU_ZEDEZAR_VIEWER_TARGET_ID"))
               : std::u16string(runner::programTitle);
}

int runApplication(HostWindow& host, const QStringList& arguments,
                   std::function<bool()> activateCurrentViewer) {
    // The channel is served before the first screen is built: a viewer's screen tells its first
    // mode while it is being built.
    serveWindowControl(
        MethodChannelMessenger::instance(),
        std::make_shared<runner::WindowControlHandler>(
            std::move(activateCurrentViewer),
            [&host](runner::ViewerSessionMode mode) { return host.applyViewerSessionMode(mode); }));
    const std::unique_ptr<QWidget> window = norvu::main(arguments);
    host.show(*window);
    return QApplication::exec();
}

}  // namespace norvu::qt_host
