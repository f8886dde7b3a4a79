#include "setup/ui/smtp_security_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "setup/ui/stored_text.h"

CSmtpSecurityDlg::CSmtpSecurityDlg(QWidget* parent)
    : CCSDialog(parent),
      security_(Named(new QComboBox, "smtpSecurity")),
      verify_(Named(new QCheckBox("Check the servers' certificates"), "tlsVerify")),
      caFile_(Named(new QLineEdit, "tlsCaFile")) {
    setWindowTitle("Connection Security");
    security_->addItems(
        {"None", "STARTTLS when offered", "STARTTLS required", "TLS from the start"});
    caFile_->setPlaceholderText("the system's trusted authorities only");
    caFile_->setMinimumWidth(caFile_->fontMetrics().averageCharWidth() * 40);
    auto* fields = new QFormLayout;
    fields->addRow("Smtp security:", security_);
    fields->addRow(verify_);
    fields->addRow("Also trust:", caFile_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(MakeButtons(
        "How the connection to the smtp server is secured, and how the certificates of every "
        "secured connection (smtp and pop) are checked. Stored as soon as you press OK here."));
    Explain(security_,
            "None: plain text. STARTTLS when offered: secured when the server offers it, plain "
            "otherwise. STARTTLS required: nothing is collected unless the server offers it. "
            "TLS from the start: for servers that speak TLS at once (usually port 465).");
    Explain(verify_,
            "Checks each server's certificate against the trusted authorities and the "
            "server's name. Untick it only for a server with a certificate of its own making; "
            "every session then says in the day log that it was not checked.");
    Explain(caFile_,
            "A file of further trusted certificates (PEM), such as your site's own "
            "authority. Leave it empty to trust the system's authorities only.");

    loaded_ = LoadTlsSettings();
    security_->setCurrentIndex(static_cast<int>(loaded_.smtpSecurity));
    verify_->setChecked(loaded_.tlsVerify != 0);
    caFile_->setText(ShownText(loaded_.caFile));
}

void CSmtpSecurityDlg::accept() {
    TlsSettings settings = loaded_;
    if (security_->currentIndex() >= 0) {  // none for a value this applet does not know
        settings.smtpSecurity = static_cast<std::uint32_t>(security_->currentIndex());
    }
    settings.tlsVerify = verify_->isChecked() ? 1 : 0;
    settings.caFile = StoredText(caFile_->text(), loaded_.caFile);
    SaveTlsSettings(settings);
    CCSDialog::accept();
}
