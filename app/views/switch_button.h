// An on/off switch with its label in front: a check box that looks like a switch, so that
// assistive technology still reads it as a checkable control with its name.
#pragma once

#include <QCheckBox>

namespace norvu {

class SwitchButton : public QCheckBox {
    Q_OBJECT

  public:
    explicit SwitchButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole row toggles the switch, the label as well as the track.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

  private:
    static constexpr int trackWidth = 40;
    static constexpr int trackHeight = 22;
    static constexpr int gap = 16;
};

}  // namespace norvu
