// One credential on the this-device card: a small caption above the value in the monospace
// font, which can be selected with the mouse, then an optional extra button and a copy button.
#pragma once

#include <QFrame>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace norvu {

class CredentialRow : public QFrame {
  public:
    CredentialRow(const QString& label, std::function<void()> onCopy, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    // Placed before the copy button; the row takes ownership.
    void setTrailing(QToolButton* button);

  private:
    QLabel* _value;
    QHBoxLayout* _layout;
};

}  // namespace norvu
