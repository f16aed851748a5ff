/*
 * Turns the outcome of start-up, stored by the constructor, into one top-level widget. Each call
 * to build() makes a new screen and hands its ownership to the caller, since the object itself
 * keeps only the inputs.
 */
#include "ui/norvu_zedezar_app.h"

#include "ui/viewer_launch_error_screen.h"

namespace norvu {

NorvuZedezarApp::NorvuZedezarApp(std::optional<ViewerLaunchRequest> viewerLaunchRequest,
                                 std::optional<QString> launchError,
                                 WindowControlService windowControl,
                                 FirstScreenDependencies dependencies)
    : _viewerLaunchRequest(std::move(viewerLaunchRequest)),
      _launchError(std::move(launchError)),
      _windowControl(windowControl),
      _dependencies(std::move(dependencies)) {}

std::unique_ptr<QWidget> NorvuZedezarApp::build() const {
    std::unique_ptr<QWidget> screen;
    // The error is tested first, so it wins even when a viewer request is also present; the home
    // screen is built only when both are absent.
    if (_launchError) {
        screen = std::make_unique<ViewerLaunchErrorScreen>(*_launchError);
    } else if (_viewerLaunchRequest) {
        screen = std::make_unique<ViewerSessionWindow>(*_viewerLaunchRequest, _windowControl,
                                                       _dependencies.viewer());
    } else {
        screen = std::make_unique<HomeScreen>(_dependencies.home(), _windowControl);
    }
    screen->setWindowTitle(QString::fromLatin1(title));
    screen->resize(1280, 720);
    return screen;
}

}  // namespace norvu
