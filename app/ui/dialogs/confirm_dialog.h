// A question with two answers, asked in a dialog modal to its window: the confirm button (the
// primary one) answers true, the cancel button false, and any other way of closing it (Escape, a
// click beside it) gives no answer at all.
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPushButton>
#include <QString>

#include <optional>

namespace norvu {

class ConfirmDialog : public QDialog {
  public:
    // The result code of the cancel button, apart from Rejected, which is every other way out.
    static constexpr int declined = QDialog::Accepted + 1;

    ConfirmDialog(QWidget* parent, const QString& title, const QString& body,
                  const QString& cancelLabel, const QString& confirmLabel);

    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* confirmButton() const { return _confirm; }

  private:
    QPushButton* _cancel;
    QPushButton* _confirm;
};

// Opens the dialog and gives its answer: true, false, or none. Takes the dialog over and deletes
// it once answered; none also when it is destroyed before (its window closed under it).
QCoro::Task<std::optional<bool>> answerOf(ConfirmDialog* dialog);

// Asks the question in a new dialog over the parent's window.
QCoro::Task<std::optional<bool>> askToConfirm(QWidget* parent, QString title, QString body,
                                              QString cancelLabel, QString confirmLabel);

}  // namespace norvu
