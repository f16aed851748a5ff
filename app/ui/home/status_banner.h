// The full-width line under the header that shows the controller's status, calm or red.
#pragma once

#include <QFrame>

class QLabel;

namespace norvu {

class StatusBanner : public QFrame {
  public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setStatus(const QString& status, bool isError);
    QString text() const;
    bool showsError() const { return _isError; }

  private:
    QLabel* _icon;
    QLabel* _text;
    bool _isError = false;
};

}  // namespace norvu
