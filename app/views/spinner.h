// An indeterminate progress spinner: an accent arc turning while shown, still while hidden.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace norvu {

class Spinner : public QWidget {
  public:
    explicit Spinner(int size = 36, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QVariantAnimation _turn;
};

}  // namespace norvu
