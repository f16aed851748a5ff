// The home screen's top row: the application's mark, which brings the current remote session
// forward, the product name, and the broker indicator.
#pragma once

#include "models/session_state.h"

#include <QWidget>

#include <functional>

class QToolButton;

namespace norvu {

class ZedezarionDot;

class Header : public QWidget {
  public:
    Header(std::function<void()> onShowCurrentSession, QWidget* parent = nullptr);

    void setStage(SessionStage stage);

  private:
    ZedezarionDot* _dot;
};

}  // namespace norvu
