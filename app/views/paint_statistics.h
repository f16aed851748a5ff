// How fast the remote picture reaches the screen, for benchmarks: on standard error, the wall
// clock time at which the first picture was painted and how many were painted in each second.
// Watches every remote video view of the application; the program installs it only when
// NORVU_ZEDEZAR_PAINT_STATS is set.
#pragma once

#include <QObject>
#include <QTimer>

namespace norvu {

class PaintStatistics : public QObject {
  public:
    // Watches the application's events from now on.
    explicit PaintStatistics(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTimer _second;
    int _painted = 0;  // in the current second
    bool _anyPainted = false;
};

}  // namespace norvu
