// The window of a viewer process: one remote device, connected to on its own.
#pragma once

#include "models/viewer_launch_request.h"
#include "services/window_control_service.h"

#include <QWidget>

namespace norvu {

class ViewerSessionWindow : public QWidget {
  public:
    ViewerSessionWindow(ViewerLaunchRequest request, WindowControlService windowControl,
                        QWidget* parent = nullptr);

    const ViewerLaunchRequest& request() const { return _request; }

  private:
    ViewerLaunchRequest _request;
    WindowControlService _windowControl;
};

}  // namespace norvu
