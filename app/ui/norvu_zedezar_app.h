// The root of the user interface: chooses, once, the first screen of this process from the
// outcome of start-up, and gives it the shared look and the window's title.
#pragma once

#include "models/viewer_launch_request.h"
#include "services/window_control_service.h"
#include "ui/home/home_screen.h"
#include "ui/viewer/viewer_session_window.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace norvu {

// What the first screens are built from, asked for only by the screen that is shown, so that a
// failed viewer start creates no controller and contacts no broker.
struct FirstScreenDependencies {
    std::function<HomeScreenDependencies()> home;
    std::function<ViewerSessionDependencies()> viewer;
};

class NorvuZedezarApp {
  public:
    static constexpr auto title = "Norvu Zedezar";

    NorvuZedezarApp(std::optional<ViewerLaunchRequest> viewerLaunchRequest,
                    std::optional<QString> launchError, WindowControlService windowControl,
                    FirstScreenDependencies dependencies);

    // The first screen, as a top-level window of 1280 × 720 not yet shown.
    std::unique_ptr<QWidget> build() const;

    const std::optional<ViewerLaunchRequest>& viewerLaunchRequest() const {
        return _viewerLaunchRequest;
    }
    const std::optional<QString>& launchError() const { return _launchError; }

  private:
    std::optional<ViewerLaunchRequest> _viewerLaunchRequest;
    std::optional<QString> _launchError;
    WindowControlService _windowControl;
    FirstScreenDependencies _dependencies;
};

}  // namespace norvu
