// What a viewer window shows when its launch request is unusable: the reason, and a way to close.
#pragma once

#include <QWidget>

namespace norvu {

class ViewerLaunchErrorScreen : public QWidget {
  public:
    static constexpr int maxWidth = 520;

    explicit ViewerLaunchErrorScreen(const QString& message, QWidget* parent = nullptr);
};

}  // namespace norvu
