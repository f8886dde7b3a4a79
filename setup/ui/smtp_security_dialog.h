#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Connection Security": how the SMTP connection is secured, and how the
// certificates of every secured connection are checked. Its OK hands them to
// the General page; they are stored with the sheet's OK.
class CSmtpSecurityDlg : public CCSDialog {
    Q_OBJECT

  public:
    CSmtpSecurityDlg(const TlsSettings& shown, QWidget* parent);

    TlsSettings Settings() const;
    // Refuses a file of further certificates that holds none.
    void accept() override;

  private:
    void ChooseCaFile();

    TlsSettings shown_;
    QComboBox* security_;
    QCheckBox* verify_;
    QLabel* verifyWarning_;
    QLineEdit* caFile_;
    QPushButton* browse_;
};
