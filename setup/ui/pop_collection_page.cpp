#include "setup/ui/pop_collection_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setup/model/collection_store.h"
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
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Account", "Pop Server"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(edit_);
    buttons->addWidget(delete_);
    layout->addLayout(buttons);
    edit_->setEnabled(false);
    delete_->setEnabled(false);

    Explain(list_,
            "Every pop account the collector empties on each run, in the order they are "
            "started. Double-click an account to edit it.");
    Explain(add_, "Adds a pop account. It is stored when you press the setup's OK.");
    Explain(edit_,
            "Changes the selected account. An account that was already stored is written at "
            "once, even if you cancel the setup afterwards.");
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
    entries_ = LoadCollectionEntries();
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        list_->addTopLevelItem(new QTreeWidgetItem(2));
        ShowRow(static_cast<int>(row));
    }
}

void CPopCollectionPage::SaveValues() {
    SaveCollectionEntries(entries_);
}

bool CPopCollectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        list_->setColumnWidth(0, list_->viewport()->width() / 3);
    }
    return CCSPropertyPage::eventFilter(watched, event);
}

void CPopCollectionPage::ShowRow(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    item->setText(0, ShownText(entries_[static_cast<std::size_t>(row)].account));
    item->setText(1, ShownText(entries_[static_cast<std::size_t>(row)].server));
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
    entries_.back().registryIndex = -1;
    list_->addTopLevelItem(new QTreeWidgetItem(2));
    ShowRow(static_cast<int>(entries_.size()) - 1);
}

void CPopCollectionPage::EditAccount() {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (row < 0 || list_->selectedItems().isEmpty()) {
        return;
    }
    CCollectionEntry& entry = entries_[static_cast<std::size_t>(row)];
    CPopAccountDlg dialog(entry, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    entry = dialog.Entry();
    ShowRow(row);
    if (entry.registryIndex >= 0) {
        WriteCollectionEntry(entry, entry.registryIndex);
    }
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
    entries_.erase(entries_.begin() + row);
    delete list_->takeTopLevelItem(row);
}
