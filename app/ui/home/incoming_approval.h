// Shown while a request to view this screen waits for the local user: who asks, whether their
// password proof has been checked and which password it proved, and the two answers.
#pragma once

#include "models/session_state.h"

#include <QFrame>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace norvu {

class IncomingApproval : public QFrame {
  public:
    IncomingApproval(std::function<void()> onDecline, std::function<void()> onStart,
                     QWidget* parent = nullptr);

    void setRequest(const IncomingZedezarion& request);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Badge, texts and buttons fit on one line from this width on.
    static constexpr int oneLineWidth = 900;

    QBoxLayout* _layout;
    QLabel* _title;
    QLabel* _access;
    QLabel* _body;
    QPushButton* _start;
};

}  // namespace norvu
