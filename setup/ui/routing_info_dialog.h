#pragma once

#include <string>

#include "setup/ui/cs_dialogs.h"

class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

// "Routing Info": one routing field of an account, either one of the two
// general rules or a header field named by the administrator.
class CRoutingInfoDlg : public CCSDialog {
    Q_OBJECT

  public:
    CRoutingInfoDlg(const std::string& field, QWidget* parent);

    // The field as OK made it.
    const std::string& Field() const { return field_; }
    void accept() override;

  private:
    void EnableOk();

    QRadioButton* receivedFor_;
    QRadioButton* toCc_;
    QRadioButton* other_;
    QLineEdit* otherName_;
    QDialogButtonBox* buttons_;
    std::string field_;
};
