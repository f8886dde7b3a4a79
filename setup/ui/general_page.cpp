#include "setup/ui/general_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "setup/ui/smtp_auth_dialog.h"
#include "setup/ui/smtp_security_dialog.h"
#include "setup/ui/spin_field.h"
#include "setup/ui/stored_text.h"

namespace {

void AddGap(QFormLayout* layout) {
    layout->addItem(new QSpacerItem(0, 8));
}

}  // namespace

CGeneralPage::CGeneralPage()
    : CCSPropertyPage("General",
                      "Where the collector delivers the mail it collects, what it uses when a "
                      "message names no recipient or sender, and how many pop accounts it "
                      "collects at the same time."),
      useDunAddress_(Named(new QCheckBox("Use dialup networking address"), "useDunAddress")),
      server_(Named(new QLineEdit, "server")),
      port_(Named(new SpinField, "port")),
      auth_(Named(new QPushButton("Auth..."), "auth")),
      security_(Named(new QPushButton("Security..."), "security")),
      defaultMailbox_(Named(new QLineEdit, "defaultMailbox")),
      defaultSender_(Named(new QLineEdit, "defaultSender")),
      threads_(Named(new SpinField, "threads")) {
    auto* layout = new QFormLayout(this);
    layout->addRow(TextLabel("Set the smtp server and port to deliver processed messages to."));
    layout->addRow(useDunAddress_);
    layout->addRow("Smtp Server:", server_);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addStretch();
    portRow->addWidget(auth_);
    portRow->addWidget(security_);
    layout->addRow("Smtp Port:", portRow);
    AddGap(layout);
    layout->addRow(TextLabel(
        "Set the default address to the email account you wish an email to default to if no "
        "address information can be located."));
    layout->addRow("Default address:", defaultMailbox_);
    AddGap(layout);
    layout->addRow(TextLabel(
        "Set the default senders address you wish an email to appear from if no sender address "
        "infomration can be located."));
    layout->addRow("Default sender:", defaultSender_);
    AddGap(layout);
    layout->addRow(
        TextLabel("Set the number of worker threads. This controls how many pop "
                  "accounts can be processed in parallel."));
    auto* threadsRow = new QHBoxLayout;
    threadsRow->addWidget(threads_);
    threadsRow->addStretch();
    layout->addRow("Threads:", threadsRow);

    Explain(useDunAddress_,
            "Tick this to deliver to this machine's own address on the active dial-up "
            "connection instead of the smtp server named below (when there is no such "
            "connection the server below is used). While it is ticked the server field "
            "cannot be edited.");
    Explain(server_, "The name or address of the smtp server that collected mail is sent to.");
    Explain(port_, "The TCP port of the smtp server, 25 unless your server says otherwise.");
    Explain(auth_, "Opens the user name and password for smtp servers that ask for a log-in.");
    Explain(security_,
            "Opens how the smtp connection is secured (TLS) and how the certificates of "
            "secured connections are checked.");
    Explain(defaultMailbox_,
            "The address a message is sent to when none of its routing fields gives one.");
    Explain(defaultSender_,
            "The sender address used when a message carries none the smtp server accepts.");
    Explain(threads_,
            "How many pop accounts are collected at the same time, from 1 to 25. More "
            "threads finish a long list of accounts sooner.");

    connect(useDunAddress_, &QCheckBox::toggled, server_,
            [this](bool checked) { server_->setEnabled(!checked); });
    connect(auth_, &QPushButton::clicked, this, [this] {
        CSmtpAuthDlg dialog(this);
        dialog.exec();
    });
    connect(security_, &QPushButton::clicked, this, [this] {
        CSmtpSecurityDlg dialog(this);
        dialog.exec();
    });
}

void CGeneralPage::LoadValues() {
    loaded_ = LoadGeneralSettings();
    useDunAddress_->setChecked(loaded_.smtpUseDunAddress != 0);
    server_->setEnabled(loaded_.smtpUseDunAddress == 0);
    server_->setText(ShownText(loaded_.smtpServer));
    port_->SetLimits(1, 30000, static_cast<int>(loaded_.smtpPort));
    defaultMailbox_->setText(ShownText(loaded_.defaultMailbox));
    defaultSender_->setText(ShownText(loaded_.defaultSender));
    threads_->SetLimits(1, 25, static_cast<int>(loaded_.poolThreads));
}

void CGeneralPage::SaveValues() {
    GeneralSettings settings;
    settings.smtpUseDunAddress = useDunAddress_->isChecked() ? 1 : 0;
    settings.smtpServer = StoredText(server_->text(), loaded_.smtpServer);
    settings.smtpPort = static_cast<std::uint32_t>(port_->value());
    settings.defaultMailbox = StoredText(defaultMailbox_->text(), loaded_.defaultMailbox);
    settings.defaultSender = StoredText(defaultSender_->text(), loaded_.defaultSender);
    settings.poolThreads = static_cast<std::uint32_t>(threads_->value());
    SaveGeneralSettings(settings);
}
