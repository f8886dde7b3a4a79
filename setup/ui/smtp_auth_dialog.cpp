/*
 * Edits the SMTP log-in on a copy, shown_, of the settings handed in. The constructor fills the
 * tick box, the method list and the three text fields from shown_, then EnableFields greys out
 * whatever the tick and the chosen method leave unused, and it runs again on each change to
 * either. Settings() starts from shown_, so anything the dialog does not show is carried over, and
 * takes back each control's value, passing each text through StoredText together with the value it
 * was shown with.
 */
#include "setup/ui/smtp_auth_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "setup/ui/choice_box.h"
#include "setup/ui/stored_text.h"

namespace {

// Pairs each of the two known method numbers with the text the combo box shows for it.
constexpr ChoiceLabel kMethodLabels[] = {{settings::kSmtpLoginPassword, "Password"},
                                         {settings::kSmtpLoginOAuth2, "OAuth 2.0"}};

}  // namespace

CSmtpAuthDlg::CSmtpAuthDlg(const SmtpAuthSettings& shown, QWidget* parent)
    : CCSDialog(parent),
      shown_(shown),
      required_(Named(new QCheckBox("Server requires authentication"), "required")),
      method_(Named(new QComboBox, "method")),
      user_(Named(new QLineEdit, "user")),
      password_(Named(new QLineEdit, "password")),
      tokenCommand_(Named(new QLineEdit, "tokenCommand")) {
    setWindowTitle("Smtp Authentication");
    password_->setEchoMode(QLineEdit::Password);
    AddChoices(method_, settings::kSmtpLoginMethodMeanings, kMethodLabels);
    // Wide enough for about fifty average characters, since a token command is usually a program
    // path with arguments.
    tokenCommand_->setMinimumWidth(tokenCommand_->fontMetrics().averageCharWidth() * 50);
    auto* fields = new QFormLayout;
    fields->addRow("&Method:", method_);
    fields->addRow("&Username:", user_);
    fields->addRow("&Password:", password_);
    fields->addRow("&Token command:", tokenCommand_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(required_);
    layout->addLayout(fields);
    layout->addWidget(MakeButtons(
        "Give the user name and password that the smtp server asks for before it accepts "
        "mail, or, for OAuth 2.0, the user name and the command that prints an access "
        "token. They are stored, the user name and password scrambled, when you press the "
        "setup's OK."));
    Explain(required_,
            "Tick this when the smtp server wants a log-in (AUTH) before it accepts mail.");
    Explain(method_,
            "How to log in: with a password, or with an OAuth 2.0 access token (OAUTHBEARER "
            "or XOAUTH2), as Microsoft 365 and Gmail want.");
    Explain(user_, "The user name for the smtp server's log-in.");
    Explain(password_, "The password for the smtp server's log-in. It is never shown.");
    Explain(tokenCommand_,
            "For OAuth 2.0: the command the collector runs before each log-in, without a "
            "shell; the first line it prints is the access token. For example: "
            "gannet-oauth2 token /var/lib/gannet/smtp.token");

    // Any nonzero smtpAuth ticks the box; Settings() writes it back as 1 or 0.
    required_->setChecked(shown_.smtpAuth != 0);
    ShowChoice(method_, shown_.loginMethod);
    user_->setText(ShownText(shown_.user));
    password_->setText(ShownText(shown_.password));
    tokenCommand_->setText(ShownText(shown_.tokenCommand));
    // Puts the cursor at the start so a long command shows its beginning, not its end.
    tokenCommand_->setCursorPosition(0);
    // Called before the connections so the fields start in the right state without any signal
    // firing.
    EnableFields();
    connect(required_, &QCheckBox::toggled, this, &CSmtpAuthDlg::EnableFields);
    connect(method_, &QComboBox::currentIndexChanged, this, &CSmtpAuthDlg::EnableFields);
}

bool CSmtpAuthDlg::TokenChosen() const {
    // When the combo box yields no choice, the method read from the settings decides, so the token
    // fields follow the stored number.
    return ChosenValue(method_).value_or(shown_.loginMethod) == settings::kSmtpLoginOAuth2;
}

void CSmtpAuthDlg::EnableFields() {
    const bool required = required_->isChecked();
    method_->setEnabled(required);
    user_->setEnabled(required);
    // The user name stays usable for both methods; the password serves only the password method
    // and the token command only OAuth 2.0.
    password_->setEnabled(required && !TokenChosen());
    tokenCommand_->setEnabled(required && TokenChosen());
}

SmtpAuthSettings CSmtpAuthDlg::Settings() const {
    SmtpAuthSettings settings = shown_;
    settings.smtpAuth = required_->isChecked() ? 1u : 0u;
    settings.user = StoredText(user_->text(), shown_.user);
    settings.password = StoredText(password_->text(), shown_.password);
    // No choice is shown for a number this applet does not know: it stays.
    settings.loginMethod = ChosenValue(method_).value_or(shown_.loginMethod);
    settings.tokenCommand = StoredText(tokenCommand_->text(), shown_.tokenCommand);
    return settings;
}
