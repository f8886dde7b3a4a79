#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Connection Security": how the SMTP connection is secured, and how the
// certificates of every secured connection are checked; written as soon as
// this dialog's OK is pressed, like the credentials.
class CSmtpSecurityDlg : public CCSDialog {
    Q_OBJECT

  public:
    explicit CSmtpSecurityDlg(QWidget* parent);

    void accept() override;

  private:
    TlsSettings loaded_;
    QComboBox* security_;
    QCheckBox* verify_;
    QLineEdit* caFile_;
};
