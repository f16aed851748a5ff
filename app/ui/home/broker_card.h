// The broker in use, and a field to replace the broker list: an expandable card, collapsed at
// first, since most people never change it.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvu {

class BrokerCard : public QFrame {
  public:
    // zedezar receives the field's text as typed.
    explicit BrokerCard(std::function<void(QString)> zedezar, QWidget* parent = nullptr);

    void setServerUrl(const QString& serverUrl);
    QLineEdit* urlField() const { return _url; }
    QPushButton* applyButton() const { return _apply; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

  private:
    QToolButton* _header;
    QLabel* _subtitle;
    QWidget* _body;
    QLineEdit* _url;
    QPushButton* _apply;
};

}  // namespace norvu
