/*
 * Lets the administrator keep the list of pop accounts the collector works through. LoadValues
 * reads the stored entries into entries_, keeps one copy in loaded_ and the raw values in
 * loadedAsRead_, and adds one four-column row per entry. Add, Edit and Delete run the account
 * dialog or a confirmation and change entries_ and the list row at the same index together, which
 * keeps row n showing entries_[n]. Nothing is written while editing: AddChanges compares entries_
 * with loaded_ and hands the whole list, with the values as read, to the SettingsChange only when
 * they differ.
 */
#include "setup/ui/pop_collection_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setup/model/collection_store.h"
#include "setup/model/settings_change.h"
#include "setup/ui/pop_account_dialog.h"
#include "setup/ui/stored_text.h"

CPopCollectionPage::CPopCollectionPage()
    : CCSPropertyPage("Pop Collection",
                      "The pop accounts the collector empties on each run, and the rules that "
                      "route each account's mail."),
      list_(Named(new QTreeWidget, "list")),
      add_(Named(new QPushButton("Add..."), "add")),
      edit_(Named(new QPushButton("Edit..."), "edit")),
      delete_(Named(new QPushButton("Delete..."), "delete")) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        TextLabel("Add the pop accounts you want to process and forward to the Smtp server."));
    // Four columns: account, server, enabled and security. Column 1 stretches and columns 2 and 3
    // fit their contents, so eventFilter only has to size column 0.
    list_->setColumnCount(4);
    list_->setHeaderLabels({"Account", "Pop Server", "Enabled", "Security"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // The filter watches the viewport, not the tree, because the viewport's width is what
    // eventFilter divides.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(edit_);
    buttons->addWidget(delete_);
    layout->addLayout(buttons);
    // Edit and Delete act on the selected row, so they start disabled; EnableButtons turns them on
    // once a row is selected.
    edit_->setEnabled(false);
    delete_->setEnabled(false);

    Explain(list_,
            "Every pop account the collector empties on each run, in the order they are "
            "started, with whether it is enabled and how its connection is secured. "
            "Double-click an account to edit it.");
    Explain(add_, "Adds a pop account. It is stored when you press the setup's OK.");
    Explain(edit_, "Changes the selected account. It is stored when you press the setup's OK.");
    Explain(delete_,
            "Removes the selected account from the list. It is removed from the stored "
            "settings when you press the setup's OK.");

    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CPopCollectionPage::EnableButtons);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CPopCollectionPage::EditAccount);
    connect(add_, &QPushButton::clicked, this, &CPopCollectionPage::AddAccount);
    connect(edit_, &QPushButton::clicked, this, &CPopCollectionPage::EditAccount);
    connect(delete_, &QPushButton::clicked, this, &CPopCollectionPage::DeleteAccount);
}

void CPopCollectionPage::LoadValues() {
    // Cleared first so that the pointer handed to LoadCollectionEntries fills an empty vector, not
    // one still holding the last load's values.
    loadedAsRead_.clear();
    loaded_ = entries_ = LoadCollectionEntries(&loadedAsRead_);
    list_->clear();
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        // The item must exist before ShowRow, which fetches it by index; its four columns are also
        // what ShowRow's colour loop runs over.
        list_->addTopLevelItem(new QTreeWidgetItem(4));
        ShowRow(static_cast<int>(row));
    }
    EnableButtons();
}

// The list is stored only when it changed, and then as a whole.
void CPopCollectionPage::AddChanges(SettingsChange& change) {
    // The list counts as unchanged only when it has the same length and each row keeps its
    // registry index and stored values. Deleting the first of three accounts, for example,
    // shortens the list, and deleting none but editing one fails SameStoredValues for that row.
    bool same = entries_.size() == loaded_.size();
    for (std::size_t row = 0; same && row < entries_.size(); ++row) {
        same = entries_[row].registryIndex == loaded_[row].registryIndex &&
               SameStoredValues(entries_[row], loaded_[row]);
    }
    if (!same) {
        change.SetAccounts(entries_, loadedAsRead_);
    }
}

bool CPopCollectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        // A viewport 600 pixels wide gives the account column 200; the base class still sees the
        // event, since this filter never consumes it.
        list_->setColumnWidth(0, list_->viewport()->width() / 3);
    }
    return CCSPropertyPage::eventFilter(watched, event);
}

void CPopCollectionPage::ShowRow(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    const CCollectionEntry& entry = entries_[static_cast<std::size_t>(row)];
    item->setText(0, ShownText(entry.account));
    item->setText(1, ShownText(entry.server));
    // Any nonzero enabled value reads as Yes; the loop below draws a disabled account's row in the
    // palette's Disabled text colour, so it looks greyed.
    item->setText(2, entry.enabled != 0 ? "Yes" : "No");
    item->setText(3, QString::fromStdString(PopSecurityName(entry.popSecurity)));
    for (int column = 0; column < item->columnCount(); ++column) {
        item->setForeground(
            column, palette().brush(entry.enabled != 0 ? QPalette::Active : QPalette::Disabled,
                                    QPalette::Text));
    }
}

void CPopCollectionPage::EnableButtons() {
    const bool selected = !list_->selectedItems().isEmpty();
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void CPopCollectionPage::AddAccount() {
    CPopAccountDlg dialog(CCollectionEntry(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    entries_.push_back(dialog.Entry());
    // The dialog was opened on a default entry; the new row's index is set to -1 here, whatever
    // that entry held.
    entries_.back().registryIndex = -1;
    list_->addTopLevelItem(new QTreeWidgetItem(4));
    ShowRow(static_cast<int>(entries_.size()) - 1);
}

void CPopCollectionPage::EditAccount() {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // The current item can outlive the selection, so both are checked; a double-click and the Edit
    // button both arrive here.
    if (row < 0 || list_->selectedItems().isEmpty()) {
        return;
    }
    CCollectionEntry& entry = entries_[static_cast<std::size_t>(row)];
    CPopAccountDlg dialog(entry, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The whole entry is replaced by what the dialog returns, so the registry index that
    // AddChanges compares comes back from Entry().
    entry = dialog.Entry();
    ShowRow(row);
}

void CPopCollectionPage::DeleteAccount() {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (row < 0 || list_->selectedItems().isEmpty()) {
        return;
    }
    const CCollectionEntry& entry = entries_[static_cast<std::size_t>(row)];
    const QString question =
        QString(
            "Are you sure you wish to delete pop account %1\non server %2 from the "
            "collection list?")
            .arg(ShownText(entry.account), ShownText(entry.server));
    if (QMessageBox::question(this, "Gannet", question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes) {
        return;
    }
    // The entry and the row at the same index go together; takeTopLevelItem hands the item back to
    // the caller, which is why it is deleted here.
    entries_.erase(entries_.begin() + row);
    delete list_->takeTopLevelItem(row);
}
