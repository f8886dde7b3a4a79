#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Smtp Authentication": the log-in to the SMTP server, by password or by
// an OAuth 2.0 token. Its OK hands the settings to the General page; they
// are stored (the credentials scrambled) with the sheet's OK.
class CSmtpAuthDlg : public CCSDialog {
    Q_OBJECT

  public:
    CSmtpAuthDlg(const SmtpAuthSettings& shown, QWidget* parent);

    SmtpAuthSettings Settings() const;

  private:
    void EnableFields();
    bool TokenChosen() const;

    SmtpAuthSettings shown_;
    QCheckBox* required_;
    QComboBox* method_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* tokenCommand_;
};
