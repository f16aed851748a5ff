// The parts every dialog of the program is built from, so that all of them look and read alike:
// the title on top, plain texts, and the buttons at the foot.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <initializer_list>

namespace norvu {

// Titles the dialog, in its frame and on top of its content, and gives the layout to fill.
QVBoxLayout* layOutDialog(QDialog* dialog, const QString& title);

// A paragraph, shown as it is written: user texts in it are never read as markup.
QLabel* makeDialogText(const QString& text, QWidget* parent);

// A button in one of the theme's button roles ("primary", "outlined", "text").
QPushButton* makeDialogButton(const QString& text, const char* role, QWidget* parent);

// The buttons at the dialog's foot, to the right, in the given order.
void addDialogButtons(QVBoxLayout* layout, std::initializer_list<QPushButton*> buttons);

}  // namespace norvu
