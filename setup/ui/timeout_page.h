#pragma once

#include "setup/ui/cs_dialogs.h"

class QSpinBox;

// "Timeouts": how long one read or write of a pop or smtp session may take.
class CTimeoutPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CTimeoutPage();

  protected:
    void LoadValues() override;
    void SaveValues() override;

  private:
    QSpinBox* popTx_;
    QSpinBox* popRx_;
    QSpinBox* smtpTx_;
    QSpinBox* smtpRx_;
};
