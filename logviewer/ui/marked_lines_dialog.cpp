/*
 * Lists the given entries in order, one item each, and reports which shown row the user picks. An
 * entry with no row is greyed out and noted as hidden by the filter. Choose is reached by Go To or
 * by activating an item; it records the entry's row and accepts the dialog.
 */
#include "logviewer/ui/marked_lines_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CMarkedLinesDialog::CMarkedLinesDialog(const std::vector<Entry>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries), list_(new QListWidget(this)) {
    setWindowTitle("Marked Lines");
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const Entry& entry : entries_) {
        auto* item = new QListWidgetItem(
            entry.row ? entry.text : entry.text + "  (hidden by the filter)", list_);
        // A hidden line's item is disabled, and Choose also refuses it, so a hidden line is never
        // returned.
        if (!entry.row) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    // The dialog starts on the first enabled item; if none is enabled, currentRow stays -1 and Go
    // To is disabled below.
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->flags() & Qt::ItemIsEnabled) {
            list_->setCurrentRow(i);
            break;
        }
    }
    list_->setMinimumWidth(560);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Ok)->setText("Go To");
    buttons->button(QDialogButtonBox::Ok)->setEnabled(list_->currentRow() >= 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMarkedLinesDialog::Choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemActivated, this, &CMarkedLinesDialog::Choose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    list_->setFocus();
}

void CMarkedLinesDialog::Choose() {
    const int row = list_->currentRow();
    // List rows and entries share indices, because one item was added per entry in the same order.
    if (row < 0 || !entries_[static_cast<std::size_t>(row)].row) {
        return;
    }
    chosen_ = entries_[static_cast<std::size_t>(row)].row;
    accept();
}
