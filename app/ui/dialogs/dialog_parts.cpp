/*
 * Shared building steps for dialogs: layOutDialog creates the vertical layout with the heading as
 * its first row, the caller adds its content to that layout, and addDialogButtons appends the
 * button row. The widgets are created under the dialog or parent passed in, so Qt deletes them
 * along with it.
 */
#include "ui/dialogs/dialog_parts.h"

#include "views/style_role.h"

#include <QHBoxLayout>

namespace norvu {

namespace {

constexpr int dialogWidth = 440;

}  // namespace

QVBoxLayout* layOutDialog(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(dialogWidth);
    // In whole pixels, 440 * 3 / 2 gives 660, so a dialog is between 440 and 660 wide.
    dialog->setMaximumWidth(dialogWidth * 3 / 2);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    setStyleRole(heading, "title");
    layout->addWidget(heading);
    return layout;
}

QLabel* makeDialogText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* makeDialogButton(const QString& text, const char* role, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setStyleRole(button, role);
    return button;
}

// Call it last, as the row goes below whatever the layout already holds.
void addDialogButtons(QVBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        row->addWidget(button);
    }
    layout->addSpacing(8);
    layout->addLayout(row);
}

}  // namespace norvu
