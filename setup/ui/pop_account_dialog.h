#pragma once

#include <optional>

#include "setup/model/account_rules.h"
#include "setup/model/collection_entry.h"
#include "setup/ui/cs_dialogs.h"

class QComboBox;
class QLabel;
class QDialogButtonBox;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SpinField;
class QToolButton;
class QTreeWidget;

// "POP Collection": one account, its log-in and how its mail is routed.
class CPopAccountDlg : public CCSDialog {
    Q_OBJECT

  public:
    CPopAccountDlg(const CCollectionEntry& entry, QWidget* parent);

    // The account as the dialog shows it; what it does not show is kept
    // from the entry it was opened on.
    CCollectionEntry Entry() const;
    // Refuses a server or an edited number of days the collector cannot use.
    void accept() override;

  private:
    QWidget* AccountFields();
    QWidget* RoutingFields();
    void ShowEntry();
    void CheckChanges();
    // The password or the token command, whichever the log-in uses.
    void EnableLogInFields();
    void AddRoutingField();
    void EditRoutingField();
    void DeleteRoutingField();
    void MoveRoutingField(int step);
    void EnableRoutingButtons();
    // One line under the security when port 995 is given without TLS.
    void ShowPortWarning();

    CCollectionEntry entry_;
    QLineEdit* account_;
    QLineEdit* password_;
    QLineEdit* server_;
    QCheckBox* enabled_;
    QComboBox* loginMethod_;
    QLineEdit* tokenCommand_;
    QComboBox* security_;
    SpinField* leaveDays_;
    QTreeWidget* routing_;
    QPushButton* addField_;
    QPushButton* editField_;
    QPushButton* deleteField_;
    QToolButton* fieldUp_;
    QToolButton* fieldDown_;
    QPlainTextEdit* filter_;
    QLineEdit* removeString_;
    QLineEdit* mapping_;
    QLabel* portWarning_;
    QDialogButtonBox* buttons_;
    std::optional<LeaveDaysWarning> daysWarning_;
};
