#include "ui/dialogs/unattended_access_dialog.h"

#include "services/unattended_access_service.h"
#include "ui/dialogs/dialog_awaiter.h"
#include "ui/dialogs/dialog_parts.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/switch_button.h"
#include "views/text_field.h"
#include "views/theme_colors.h"
#include "views/theme_sheets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace norvu {

namespace {

class UnattendedAccessDialog : public QDialog {
  public:
    UnattendedAccessDialog(QWidget* parent, UnattendedAccessQuestion question)
        : QDialog(parent),
          _question(std::move(question)),
          _switch(new SwitchButton(QStringLiteral("Allow a permanent password"), this)),
          _field(new TextField(QStringLiteral("Permanent password"), MaterialGlyph::vpnKey, this)),
          _generate(makeDialogButton(QStringLiteral("Generate"), "text", this)),
          _problem(makeDialogText(QString(), this)) {
        QVBoxLayout* layout = layOutDialog(this, QStringLiteral("Unattended access"));
        QLabel* intro = makeDialogText(
            QStringLiteral("A permanent password lets someone you trust connect without asking "
                           "for the changing device password. You still approve every "
                           "connection on this PC."),
            this);
        setStyleRole(intro, "muted");
        layout->addWidget(intro);

        _switch->setObjectName(QStringLiteral("unattended-access-switch"));
        _switch->setChecked(_question.current.enabled());
        layout->addSpacing(4);
        layout->addWidget(_switch);

        QLineEdit* edit = password();
        edit->setObjectName(QStringLiteral("unattended-access-password-field"));
        edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                  Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
        setStyleRole(edit, "secret");
        _toggle = _field->addTrailingButton();
        edit->setText(_question.current.password().value_or(QString()));
        _toggle->setObjectName(QStringLiteral("unattended-access-password-toggle"));
        layout->addWidget(_field);

        QLabel* rule = makeDialogText(QStringLiteral("%1 to %2 characters.")
                                          .arg(UnattendedAccessService::minPasswordLength)
                                          .arg(UnattendedAccessService::maxPasswordLength),
                                      this);
        setStyleRole(rule, "muted");
        _generate->setObjectName(QStringLiteral("unattended-access-generate"));
        _generate->setIcon(materialIcon(MaterialGlyph::refresh, colors::accent));
        auto* ruleRow = new QHBoxLayout;
        ruleRow->addWidget(rule, 1);
        ruleRow->addWidget(_generate);
        layout->addLayout(ruleRow);

        _problem->setObjectName(QStringLiteral("unattended-access-problem"));
        _problem->setStyleSheet(errorBoxStyleSheet());
        _problem->hide();
        layout->addWidget(_problem);

        QPushButton* cancel = makeDialogButton(QStringLiteral("Cancel"), "text", this);
        QPushButton* save = makeDialogButton(QStringLiteral("Save"), "primary", this);
        save->setObjectName(QStringLiteral("unattended-access-save"));
        save->setDefault(true);
        addDialogButtons(layout, {cancel, save});

        connect(_switch, &QCheckBox::toggled, this, [this] {
            _problem->hide();
            showEnabled();
        });
        connect(_toggle, &QToolButton::clicked, this,
                [this] { showPassword(password()->echoMode() == QLineEdit::Password); });
        // A generated password is shown: it has to be passed on before it is of use.
        connect(_generate, &QPushButton::clicked, this, [this] {
            password()->setText(_question.generatePassword());
            showPassword(true);
        });
        connect(edit, &QLineEdit::textEdited, _problem, &QWidget::hide);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, &UnattendedAccessDialog::save);

        showPassword(false);
        showEnabled();
        _switch->setFocus();
    }

    UnattendedAccessSettings settings() const {
        const bool enabled = _switch->isChecked();
        return {enabled, enabled ? std::optional(password()->text()) : std::nullopt};
    }

  private:
    QLineEdit* password() const { return _field->lineEdit(); }

    void save() {
        if (const std::optional<QString> problem = _question.problem(settings())) {
            _problem->setText(*problem);
            _problem->show();
            adjustSize();
            password()->setFocus();
            return;
        }
        accept();
    }

    void showEnabled() {
        const bool enabled = _switch->isChecked();
        _field->setEnabled(enabled);
        _generate->setEnabled(enabled);
    }

    void showPassword(bool shown) {
        password()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        const QString text = shown ? QStringLiteral("Hide permanent password")
                                   : QStringLiteral("Show permanent password");
        _toggle->setToolTip(text);
        _toggle->setAccessibleName(text);
        _toggle->setIcon(
            materialIcon(shown ? MaterialGlyph::visibilityOff : MaterialGlyph::visibility,
                         colors::onSurfaceMuted));
    }

    UnattendedAccessQuestion _question;
    SwitchButton* _switch;
    TextField* _field;
    QToolButton* _toggle = nullptr;
    QPushButton* _generate;
    QLabel* _problem;
};

}  // namespace

QCoro::Task<std::optional<UnattendedAccessSettings>> askForUnattendedAccess(
    QWidget* parent, UnattendedAccessQuestion question) {
    co_return co_await askWindowModal(
        new UnattendedAccessDialog(parent, std::move(question)),
        [](const UnattendedAccessDialog& dialog) { return dialog.settings(); });
}

}  // namespace norvu
