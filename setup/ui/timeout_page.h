#pragma once

#include "setup/ui/cs_dialogs.h"

class SpinField;

// "Timeouts": how long one read or write of a pop or smtp session may take.
class CTimeoutPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CTimeoutPage();

  protected:
    void LoadValues() override;
    void SaveValues() override;

  private:
    SpinField* popTx_;
    SpinField* popRx_;
    SpinField* smtpTx_;
    SpinField* smtpRx_;
};
