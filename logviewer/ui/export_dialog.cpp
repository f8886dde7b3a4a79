/*
 * Builds the Export choice of lines and destination. Each of the three radio buttons is enabled
 * only when it has something in it. Two accepting buttons record whether the lines go to a file or
 * to the clipboard before the dialog closes.
 */
#include "logviewer/ui/export_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CExportDialog::CExportDialog(std::size_t shown, bool filtering, std::size_t marked, bool selection,
                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Export");
    auto* which = new QGroupBox("Lines", this);
    // %L1 prints the count with the locale's digit grouping; in English, for example, 12345 shows
    // as 12,345.
    shown_ = new QRadioButton(
        QString(filtering ? "Lines passing the filter (%L1)" : "All lines (%L1)").arg(shown),
        which);
    marked_ = new QRadioButton(QString("Marked lines (%L1)").arg(marked), which);
    selection_ = new QRadioButton("Selection", which);
    shown_->setEnabled(shown > 0);
    marked_->setEnabled(marked > 0);
    selection_->setEnabled(selection);
    auto* lines = new QVBoxLayout(which);
    for (QRadioButton* button : {shown_, marked_, selection_}) {
        lines->addWidget(button);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton("&Save to File...", QDialogButtonBox::AcceptRole);
    QPushButton* copy = buttons->addButton("Copy to C&lipboard", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] {
        target_ = Target::kFile;
        accept();
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        target_ = Target::kClipboard;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(which);
    layout->addWidget(buttons);
    // The first usable choice is preselected: with no lines shown but 3 marked, Marked lines is
    // checked. When nothing is usable, Selection is checked although it is disabled.
    QRadioButton* first = shown_->isEnabled()    ? shown_
                          : marked_->isEnabled() ? marked_
                                                 : selection_;
    first->setChecked(true);
    first->setFocus();
}

CExportDialog::Lines CExportDialog::Chosen() const {
    // Any state without Marked or Selection checked counts as the shown lines.
    return marked_->isChecked()      ? Lines::kMarked
           : selection_->isChecked() ? Lines::kSelection
                                     : Lines::kShown;
}
