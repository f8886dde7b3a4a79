#pragma once

#include <vector>

#include "setup/model/collection_entry.h"
#include "setup/ui/cs_dialogs.h"

class QPushButton;
class QTreeWidget;

// "Pop Collection": the list of pop accounts the collector works through,
// each with whether it is enabled and how its connection is secured. Adding,
// editing and deleting change the list; the sheet's OK stores it.
class CPopCollectionPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CPopCollectionPage();

  protected:
    void LoadValues() override;
    void AddChanges(SettingsChange& change) override;
    // Keeps the account column at a third of the list's width.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AddAccount();
    void EditAccount();
    void DeleteAccount();
    void ShowRow(int row);
    void EnableButtons();

    std::vector<CCollectionEntry> entries_;                      // one per row, in row order
    std::vector<CCollectionEntry> loaded_;                       // as read
    std::vector<std::vector<platform::RegValue>> loadedAsRead_;  // each key's values, as read
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
};
