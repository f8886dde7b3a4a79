#pragma once

#include <vector>

#include "setup/model/collection_entry.h"
#include "setup/ui/cs_dialogs.h"

class QPushButton;
class QTreeWidget;

// "Pop Collection": the list of pop accounts the collector works through.
class CPopCollectionPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CPopCollectionPage();

  protected:
    void LoadValues() override;
    void SaveValues() override;
    // Keeps the account column at a third of the list's width.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AddAccount();
    void EditAccount();
    void DeleteAccount();
    void ShowRow(int row);
    void EnableButtons();

    std::vector<CCollectionEntry> entries_;  // one per row, in row order
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
};
