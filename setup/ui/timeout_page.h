#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class SpinField;

// "Timeouts": how long one read or write of a pop or smtp session may take.
class CTimeoutPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CTimeoutPage();

  protected:
    void LoadValues() override;
    QWidget* CheckValues(QString* reason) override;
    void AddChanges(SettingsChange& change) override;

  private:
    TimeoutSettings Shown() const;

    TimeoutSettings loaded_;
    KeyAsRead loadedAsRead_;
    SpinField* popTx_;
    SpinField* popRx_;
    SpinField* smtpTx_;
    SpinField* smtpRx_;
};
