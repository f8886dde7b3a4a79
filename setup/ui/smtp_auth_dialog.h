#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QLineEdit;

// "Smtp Authentication": the credentials for the SMTP server. Its OK hands
// them to the General page; they are stored (scrambled) with the sheet's OK.
class CSmtpAuthDlg : public CCSDialog {
    Q_OBJECT

  public:
    CSmtpAuthDlg(const SmtpAuthSettings& shown, QWidget* parent);

    SmtpAuthSettings Settings() const;

  private:
    void EnableFields();

    SmtpAuthSettings shown_;
    QCheckBox* required_;
    QLineEdit* user_;
    QLineEdit* password_;
};
