#pragma once

#include "setup/model/parameter_settings.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class SpinField;

// "General": where processed mail goes, the defaults for mail that says too
// little, and how many accounts are collected at once.
class CGeneralPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CGeneralPage();

  protected:
    void LoadValues() override;
    void SaveValues() override;

  private:
    GeneralSettings loaded_;
    QCheckBox* useDunAddress_;
    QLineEdit* server_;
    SpinField* port_;
    QPushButton* auth_;
    QPushButton* security_;
    QLineEdit* defaultMailbox_;
    QLineEdit* defaultSender_;
    SpinField* threads_;
};
