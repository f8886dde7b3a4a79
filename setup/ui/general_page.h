#pragma once

#include <functional>

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class SpinField;

// "General": where processed mail goes, the defaults for mail that says too
// little, and how many accounts are collected at once. The credentials and
// the connection security, edited in dialogs of their own, are stored with
// the rest at the sheet's OK.
class CGeneralPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CGeneralPage();

    // Whether a dial-up link is up: the system's unless a test says otherwise.
    void SetDialUpCheck(std::function<bool()> check);

  protected:
    void LoadValues() override;
    QWidget* CheckValues(QString* reason) override;
    void AddChanges(SettingsChange& change) override;

  private:
    GeneralSettings Shown() const;
    void EnableServer();

    std::function<bool()> dialUpLinkUp_;
    GeneralSettings loaded_;
    KeyAsRead loadedAsRead_;
    SmtpAuthSettings auth_;
    SmtpAuthSettings authLoaded_;
    KeyAsRead authAsRead_;
    TlsSettings tls_;
    TlsSettings tlsLoaded_;
    KeyAsRead tlsAsRead_;
    QCheckBox* useDunAddress_;
    QLineEdit* server_;
    SpinField* port_;
    QPushButton* authButton_;
    QPushButton* security_;
    QLineEdit* defaultMailbox_;
    QLineEdit* defaultSender_;
    SpinField* threads_;
};
