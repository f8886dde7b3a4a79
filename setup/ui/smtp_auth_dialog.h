#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QLineEdit;

// "Smtp Authentication": the credentials for the SMTP server, written (and
// scrambled) as soon as this dialog's OK is pressed, whatever the sheet does
// afterwards.
class CSmtpAuthDlg : public CCSDialog {
    Q_OBJECT

  public:
    explicit CSmtpAuthDlg(QWidget* parent);

    void accept() override;

  private:
    void EnableFields();

    SmtpAuthSettings loaded_;
    QCheckBox* required_;
    QLineEdit* user_;
    QLineEdit* password_;
};
