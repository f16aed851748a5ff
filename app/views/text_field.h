// A filled, outlined text field with its label above it: the label names the field for people
// using assistive technology too, and turns to the accent colour while the field has the focus.
#pragma once

#include "views/material_icon.h"

#include <QLineEdit>
#include <QWidget>

class QLabel;
class QToolButton;

namespace norvu {

class TextField : public QWidget {
    Q_OBJECT

  public:
    TextField(const QString& label, MaterialGlyph leadingIcon, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    // A flat icon button inside the field's end, for example to show a password.
    QToolButton* addTrailingButton();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Keeps the icons at the field's ends as it resizes.
    void _placeTrailingButton();

    QLabel* _label;
    QLineEdit* _edit;
    QLabel* _leading;
    QToolButton* _trailing = nullptr;
};

}  // namespace norvu
