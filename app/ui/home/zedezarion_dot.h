// The broker indicator at the right of the header: a coloured dot and a capitalised label that
// say whether this window is connecting to, registered with or cut off from the broker.
#pragma once

#include "models/session_state.h"

#include <QWidget>

class QLabel;

namespace norvu {

class ZedezarionDot : public QWidget {
  public:
    explicit ZedezarionDot(QWidget* parent = nullptr);

    void setStage(SessionStage stage);
    // The label on show, for tests and for reading the screen.
    QString label() const;
    QColor dotColor() const { return _dotColor; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* _label;
    QColor _dotColor;
};

}  // namespace norvu
