/*
 * Builds the General page's form and moves its values between the stored settings and the fields.
 * LoadValues reads three groups (general, smtp auth and TLS) and keeps each one as loaded together
 * with a KeyAsRead of its read. The Auth and Security buttons edit working copies in dialogs of
 * their own, kept only on Accept. CheckValues judges only fields whose value differs from the
 * loaded one. AddChanges hands each group's shown and loaded values to the sheet's change: the
 * general group with true, the other two with false.
 */
#include "setup/ui/general_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "setup/model/dial_up_link.h"
#include "setup/model/setting_limits.h"
#include "setup/ui/smtp_auth_dialog.h"
#include "setup/ui/smtp_security_dialog.h"
#include "setup/ui/spin_field.h"
#include "setup/ui/stored_text.h"

namespace {

void AddGap(QFormLayout* layout) {
    // An 8-pixel spacer row between the form's sections.
    layout->addItem(new QSpacerItem(0, 8));
}

}  // namespace

CGeneralPage::CGeneralPage()
    : CCSPropertyPage("General",
                      "Where the collector delivers the mail it collects, what it uses when a "
                      "message names no recipient or sender, and how many pop accounts it "
                      "collects at the same time."),
      dialUpLinkUp_(DialUpLinkUp),
      useDunAddress_(Named(new QCheckBox("Use dialup networking address"), "useDunAddress")),
      server_(Named(new QLineEdit, "server")),
      port_(Named(new SpinField, "port")),
      authButton_(Named(new QPushButton("Auth..."), "auth")),
      security_(Named(new QPushButton("Security..."), "security")),
      defaultMailbox_(Named(new QLineEdit, "defaultMailbox")),
      defaultSender_(Named(new QLineEdit, "defaultSender")),
      threads_(Named(new SpinField, "threads")) {
    auto* layout = new QFormLayout(this);
    layout->addRow(TextLabel("Set the smtp server and port to deliver processed messages to."));
    layout->addRow(useDunAddress_);
    layout->addRow("Smtp &Server:", server_);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addStretch();
    portRow->addWidget(authButton_);
    portRow->addWidget(security_);
    layout->addRow(FieldLabel("Smtp P&ort:", port_), portRow);
    AddGap(layout);
    layout->addRow(TextLabel(
        "Set the default address to the email account you wish an email to default to if no "
        "address information can be located."));
    layout->addRow("Default &address:", defaultMailbox_);
    AddGap(layout);
    layout->addRow(TextLabel(
        "Set the default senders address you wish an email to appear from if no sender address "
        "infomration can be located."));
    layout->addRow("Default s&ender:", defaultSender_);
    AddGap(layout);
    layout->addRow(
        TextLabel("Set the number of worker threads. This controls how many pop "
                  "accounts can be processed in parallel."));
    auto* threadsRow = new QHBoxLayout;
    threadsRow->addWidget(threads_);
    threadsRow->addStretch();
    layout->addRow(FieldLabel("&Threads:", threads_), threadsRow);

    Explain(useDunAddress_,
            "Tick this to deliver to this machine's own address on the active dial-up "
            "connection instead of the smtp server named below (when there is no such "
            "connection the server below is used). While it is ticked and a dial-up "
            "connection is up, the server field cannot be edited.");
    Explain(server_, "The name or address of the smtp server that collected mail is sent to.");
    Explain(port_, "The TCP port of the smtp server, 25 unless your server says otherwise.");
    Explain(authButton_,
            "Opens the user name and password for smtp servers that ask for a log-in. They "
            "are stored with the setup's OK.");
    Explain(security_,
            "Opens how the smtp connection is secured (TLS) and how the certificates of "
            "secured connections are checked. It is stored with the setup's OK.");
    Explain(defaultMailbox_,
            "The address a message is sent to when none of its routing fields gives one.");
    Explain(defaultSender_,
            "The sender address used when a message carries none the smtp server accepts.");
    Explain(threads_,
            "How many pop accounts are collected at the same time: the arrows go from 1 to "
            "25, and up to 100 may be typed. More threads finish a long list of accounts "
            "sooner.");

    // Each toggle decides afresh whether the server field can be edited.
    connect(useDunAddress_, &QCheckBox::toggled, this, &CGeneralPage::EnableServer);
    connect(authButton_, &QPushButton::clicked, this, [this] {
        // The dialog starts from auth_, the page's working copy rather than what is stored, so
        // repeated edits build on one another; Cancel leaves auth_ as it was.
        CSmtpAuthDlg dialog(auth_, this);
        if (dialog.exec() == QDialog::Accepted) {
            auth_ = dialog.Settings();
        }
    });
    connect(security_, &QPushButton::clicked, this, [this] {
        CSmtpSecurityDlg dialog(tls_, this);
        if (dialog.exec() == QDialog::Accepted) {
            tls_ = dialog.Settings();
        }
    });
}

void CGeneralPage::SetDialUpCheck(std::function<bool()> check) {
    dialUpLinkUp_ = std::move(check);
    // The field is evaluated again at once, so a replaced check takes effect without waiting for a
    // toggle.
    EnableServer();
}

// Where no dial-up link is up the collector delivers to the server named
// here, so the field stays open whatever the box says.
void CGeneralPage::EnableServer() {
    // Ticked with a link up gives false, so the field is disabled; ticked without a link, or
    // unticked, gives true.
    server_->setEnabled(!useDunAddress_->isChecked() || !dialUpLinkUp_());
}

void CGeneralPage::LoadValues() {
    // Each load resets the working auth and TLS copies to what is stored, so Reload also drops
    // edits made in those dialogs.
    loaded_ = LoadGeneralSettings(loadedAsRead_);
    authLoaded_ = auth_ = LoadSmtpAuthSettings(authAsRead_);
    tlsLoaded_ = tls_ = LoadTlsSettings(tlsAsRead_);
    useDunAddress_->setChecked(loaded_.smtpUseDunAddress != 0);
    // Called directly because toggled fires only when the checked state actually changes.
    EnableServer();
    server_->setText(ShownText(loaded_.smtpServer));
    port_->SetLimits(1, 30000, static_cast<int>(loaded_.smtpPort));
    defaultMailbox_->setText(ShownText(loaded_.defaultMailbox));
    defaultSender_->setText(ShownText(loaded_.defaultSender));
    threads_->SetLimits(1, 25, static_cast<int>(loaded_.poolThreads));
}

GeneralSettings CGeneralPage::Shown() const {
    GeneralSettings settings;
    // The flag is written as 1 or 0 only, so a stored non-zero value other than 1 shows as ticked
    // and comes back as 1.
    settings.smtpUseDunAddress = useDunAddress_->isChecked() ? 1 : 0;
    settings.smtpServer = StoredText(server_->text(), loaded_.smtpServer);
    settings.smtpPort = static_cast<std::uint32_t>(port_->value());
    settings.defaultMailbox = StoredText(defaultMailbox_->text(), loaded_.defaultMailbox);
    settings.defaultSender = StoredText(defaultSender_->text(), loaded_.defaultSender);
    settings.poolThreads = static_cast<std::uint32_t>(threads_->value());
    return settings;
}

// Only what was edited is checked: a value stored by hand and left alone
// stays as it is.
QWidget* CGeneralPage::CheckValues(QString* reason) {
    // Problem texts are computed for all four fields, but only an edited field's text counts. The
    // order gives which field is reported first: server, port, default address, then threads. The
    // default sender is never checked.
    const GeneralSettings shown = Shown();
    const struct {
        bool edited;
        std::string problem;
        QWidget* field;
    } checks[] = {
        {shown.smtpServer != loaded_.smtpServer, ServerProblem("Smtp Server", shown.smtpServer),
         server_},
        {shown.smtpPort != loaded_.smtpPort, NumberProblem(kSmtpPortLimit, port_->value()), port_},
        {shown.defaultMailbox != loaded_.defaultMailbox,
         EmptyProblem("Default address", shown.defaultMailbox), defaultMailbox_},
        {shown.poolThreads != loaded_.poolThreads, NumberProblem(kThreadsLimit, threads_->value()),
         threads_},
    };
    for (const auto& check : checks) {
        // An empty problem string means the value can be used. For example, threads stored as 200
        // and left alone passes; edited to 30, NumberProblem(kThreadsLimit, 30) decides.
        if (check.edited && !check.problem.empty()) {
            *reason = QString::fromStdString(check.problem);
            return check.field;
        }
    }
    return nullptr;
}

void CGeneralPage::AddChanges(SettingsChange& change) {
    // Each group passes its shown values, its loaded values and the KeyAsRead of its own read;
    // only the general group passes true.
    change.SetChangedParameters(Values(Shown()), Values(loaded_), loadedAsRead_, true);
    change.SetChangedParameters(Values(auth_), Values(authLoaded_), authAsRead_, false);
    change.SetChangedParameters(Values(tls_), Values(tlsLoaded_), tlsAsRead_, false);
}
