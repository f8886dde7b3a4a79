#include "setup/ui/smtp_auth_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "setup/ui/stored_text.h"

CSmtpAuthDlg::CSmtpAuthDlg(const SmtpAuthSettings& shown, QWidget* parent)
    : CCSDialog(parent),
      shown_(shown),
      required_(Named(new QCheckBox("Server requires authentication"), "required")),
      user_(Named(new QLineEdit, "user")),
      password_(Named(new QLineEdit, "password")) {
    setWindowTitle("Smtp Authentication");
    password_->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow("&Username:", user_);
    fields->addRow("&Password:", password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(required_);
    layout->addLayout(fields);
    layout->addWidget(MakeButtons(
        "Give the user name and password that the smtp server asks for before it accepts "
        "mail. They are stored, scrambled, when you press the setup's OK."));
    Explain(required_,
            "Tick this when the smtp server wants a log-in (AUTH) before it accepts mail.");
    Explain(user_, "The user name for the smtp server's log-in.");
    Explain(password_, "The password for the smtp server's log-in. It is never shown.");

    required_->setChecked(shown_.smtpAuth != 0);
    user_->setText(ShownText(shown_.user));
    password_->setText(ShownText(shown_.password));
    EnableFields();
    connect(required_, &QCheckBox::toggled, this, &CSmtpAuthDlg::EnableFields);
}

void CSmtpAuthDlg::EnableFields() {
    user_->setEnabled(required_->isChecked());
    password_->setEnabled(required_->isChecked());
}

SmtpAuthSettings CSmtpAuthDlg::Settings() const {
    return SmtpAuthSettings{required_->isChecked() ? 1u : 0u,
                            StoredText(user_->text(), shown_.user),
                            StoredText(password_->text(), shown_.password)};
}
