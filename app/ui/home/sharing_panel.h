// Shown for as long as this screen is shared: who sees it, and the one control that stops it at
// once.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace norvu {

class SharingPanel : public QFrame {
  public:
    explicit SharingPanel(std::function<void()> onStop, QWidget* parent = nullptr);

    void setViewer(const QString& deviceId);
    QPushButton* stopButton() const { return _stop; }

  private:
    QLabel* _title;
    QPushButton* _stop;
};

}  // namespace norvu
