#include "ui/dialogs/device_name_dialog.h"

#include "ui/dialogs/dialog_awaiter.h"
#include "ui/dialogs/dialog_parts.h"
#include "views/fonts.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace norvu {

namespace {

// As long as the address book lets a name be.
constexpr int maxNameLength = 80;
constexpr int labelIconSize = 20;

class DeviceNameDialog : public QDialog {
  public:
    // Every widget made here has the dialog as its parent, which deletes it, so the raw pointers
    // kept in the fields last as long as the dialog.
    DeviceNameDialog(QWidget* parent, const QString& confirmLabel, const QString& deviceId,
                     const QString& initialName, const QString& title)
        : QDialog(parent), _field(new QLineEdit(initialName, this)), _counter(new QLabel(this)) {
        QVBoxLayout* layout = layOutDialog(this, title);

        auto* label = new QLabel(QStringLiteral("Device name"), this);
        label->setBuddy(_field);
        layout->addWidget(label);
        auto* icon = new QLabel(this);
        icon->setPixmap(materialPixmap(MaterialGlyph::label, colors::onSurfaceMuted, labelIconSize,
                                       devicePixelRatioF()));
        _field->setObjectName(QStringLiteral("address-book-name-field"));
        _field->setAccessibleName(QStringLiteral("Device name"));
        _field->setPlaceholderText(QStringLiteral("Reception tablet"));
        // This also cuts an initial name that is too long: of 90 characters the first 80 remain.
        // It has to come before the first count below.
        _field->setMaxLength(maxNameLength);
        _field->installEventFilter(this);
        auto* fieldRow = new QHBoxLayout;
        fieldRow->addWidget(icon);
        fieldRow->addWidget(_field, 1);
        layout->addLayout(fieldRow);
        setStyleRole(_counter, "muted");
        _counter->setAlignment(Qt::AlignRight);
        layout->addWidget(_counter);
        // Called by hand because textChanged is connected only further down. "Reception tablet" as
        // the initial name would show 16/80.
        countCharacters();

        QLabel* id = makeDialogText(deviceId, this);
        setStyleRole(id, "mono");
        id->setFont(monospaceFont());
        // Lets the user select and copy the ID without being able to edit it.
        id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(id);
        QLabel* note = makeDialogText(
            QStringLiteral("Only the name and Device ID are saved on this PC. Passwords are never "
                           "stored in the address book."),
            this);
        setStyleRole(note, "muted");
        layout->addWidget(note);

        QPushButton* cancel = makeDialogButton(QStringLiteral("Cancel"), "text", this);
        QPushButton* confirm = makeDialogButton(confirmLabel, "primary", this);
        confirm->setObjectName(QStringLiteral("address-book-name-confirm"));
        addDialogButtons(layout, {cancel, confirm});

        connect(_field, &QLineEdit::textChanged, this, &DeviceNameDialog::countCharacters);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
        // Ready to be typed over, as a rename usually is.
        _field->selectAll();
        _field->setFocus();
    }

    QString name() const { return _field->text(); }

  protected:
    // Enter in the field is handled here, before the dialog's default button could take it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is checked before the cast below, which is valid only for key events;
        // everything else goes to the base class.
        if (watched != _field || event->type() != QEvent::KeyPress) {
            return QDialog::eventFilter(watched, event);
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning false lets
        // other keys reach the field as usual.
        if (key != Qt::Key_Return && key != Qt::Key_Enter) {
            return false;
        }
        // Trimming serves only this test: a field of spaces keeps the dialog open, while " Lab "
        // is accepted and returned with its spaces.
        if (!_field->text().trimmed().isEmpty()) {
            accept();
        }
        // Consumed even when the name is blank; otherwise the key would travel on and could press
        // the default button.
        return true;
    }

  private:
    void countCharacters() {
        _counter->setText(QStringLiteral("%1/%2").arg(_field->text().size()).arg(maxNameLength));
    }

    QLineEdit* _field;
    QLabel* _counter;
};

}  // namespace

QCoro::Task<std::optional<QString>> askForDeviceName(QWidget* parent, QString confirmLabel,
                                                     QString deviceId, QString initialName,
                                                     QString title) {
    co_return co_await askWindowModal(
        new DeviceNameDialog(parent, confirmLabel, deviceId, initialName, title),
        [](const DeviceNameDialog& dialog) { return dialog.name(); });
}

}  // namespace norvu
