/*
 * Builds the Connection Security dialog: a combo of SMTP security modes, a certificate-check box
 * whose warning shows only while the box is unticked, and a path to further trusted certificates
 * with a Browse button. The constructor fills the widgets from the TlsSettings it is given and
 * keeps that copy in shown_. Settings() reads the widgets back over that copy. accept() calls
 * Settings() to check a newly entered certificate file before the dialog may close.
 */
#include "setup/ui/smtp_security_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup/model/setting_limits.h"
#include "setup/ui/choice_box.h"
#include "setup/ui/stored_text.h"

namespace {

// Each stored security value is paired with the text the combo shows for it; AddChoices builds the
// combo's entries from this table and settings::kSmtpSecurityMeanings.
constexpr ChoiceLabel kSmtpSecurityLabels[] = {
    {settings::kSmtpPlain, "None"},
    {settings::kSmtpStartTlsWhenOffered, "STARTTLS when offered"},
    {settings::kSmtpStartTlsRequired, "STARTTLS required"},
    {settings::kSmtpImplicitTls, "TLS from the start"}};

}  // namespace

CSmtpSecurityDlg::CSmtpSecurityDlg(const TlsSettings& shown, QWidget* parent)
    : CCSDialog(parent),
      shown_(shown),
      security_(Named(new QComboBox, "smtpSecurity")),
      verify_(Named(new QCheckBox("Check the servers' certificates"), "tlsVerify")),
      verifyWarning_(Named(new QLabel("Unchecked, any server can pretend to be yours and "
                                      "take the passwords and the mail."),
                           "verifyWarning")),
      caFile_(Named(new QLineEdit, "tlsCaFile")),
      browse_(Named(new QPushButton("Browse..."), "browseCaFile")) {
    setWindowTitle("Connection Security");
    AddChoices(security_, settings::kSmtpSecurityMeanings, kSmtpSecurityLabels);
    caFile_->setPlaceholderText("the system's trusted authorities only");
    caFile_->setMinimumWidth(caFile_->fontMetrics().averageCharWidth() * 40);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile_);
    caRow->addWidget(browse_);
    auto* fields = new QFormLayout;
    fields->addRow("Smtp &security:", security_);
    fields->addRow(verify_);
    fields->addRow(verifyWarning_);
    fields->addRow(FieldLabel("Also &trust:", caFile_), caRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(MakeButtons(
        "How the connection to the smtp server is secured, and how the certificates of every "
        "secured connection (smtp and pop) are checked. Stored when you press the setup's "
        "OK."));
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
    Explain(browse_, "Chooses the file of further trusted certificates.");

    // The widgets are filled only after they are all built. The warning's visibility is set
    // directly because setChecked runs before the toggled connection below exists, so the lambda
    // cannot do it on opening.
    ShowChoice(security_, shown_.smtpSecurity);
    verify_->setChecked(shown_.tlsVerify != 0);
    verifyWarning_->setVisible(shown_.tlsVerify == 0);
    caFile_->setText(ShownText(shown_.caFile));
    connect(verify_, &QCheckBox::toggled, verifyWarning_,
            [this](bool checked) { verifyWarning_->setVisible(!checked); });
    connect(browse_, &QPushButton::clicked, this, &CSmtpSecurityDlg::ChooseCaFile);
}

// Starts from a copy of shown_, so any TlsSettings member this dialog does not edit passes through
// unchanged.
TlsSettings CSmtpSecurityDlg::Settings() const {
    TlsSettings settings = shown_;
    // No choice is shown for a number this applet does not know: it stays.
    settings.smtpSecurity = ChosenValue(security_).value_or(shown_.smtpSecurity);
    settings.tlsVerify = verify_->isChecked() ? 1 : 0;
    // StoredText gives back shown_.caFile's own bytes while the field still shows them, so an
    // untouched Latin-1 path is not rewritten as UTF-8.
    settings.caFile = StoredText(caFile_->text(), shown_.caFile);
    return settings;
}

void CSmtpSecurityDlg::accept() {
    const std::string caFile = Settings().caFile;
    // Only a non-empty path that differs from the one stored at opening is checked. Emptying the
    // field, or keeping the stored path, closes the dialog without a check.
    if (!caFile.empty() && caFile != shown_.caFile) {
        const std::string problem = CertificateFileProblem(caFile);
        // A non-empty problem is shown, focus moves to the path, and the return skips
        // CCSDialog::accept, so the dialog stays open for another try.
        if (!problem.empty()) {
            QMessageBox::warning(this, windowTitle(), QString::fromStdString(problem));
            caFile_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    CCSDialog::accept();
}

void CSmtpSecurityDlg::ChooseCaFile() {
    // The file dialog starts at the path the field holds. Cancelling returns an empty string,
    // which leaves the field as it was.
    const QString chosen = QFileDialog::getOpenFileName(
        this, "Also trust", caFile_->text(), "Certificates (*.pem *.crt *.cer);;All files (*)");
    if (!chosen.isEmpty()) {
        caFile_->setText(chosen);
    }
}
