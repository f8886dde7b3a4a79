/*
 * Builds the Find and Filter dialogs from shared parts: an editable history box that never adds
 * typed text to its list, and an OK and Cancel box wired to accept and reject. Each dialog also
 * has an expression choice bound to the text box and the OK button. Callers read the results
 * through the accessors after exec, and each accessor reads the widgets when it is called.
 */
#include "logviewer/ui/viewer_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "logviewer/ui/expression_choice.h"

namespace {

QComboBox* ListBox(const std::vector<std::string>& entries, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // NoInsert keeps Enter from adding the typed text to the list, so the list stays the entries
    // given.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(24);
    for (const std::string& entry : entries) {
        box->addItem(QString::fromStdString(entry));
    }
    return box;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

CFindDialog::CFindDialog(const std::vector<std::string>& entries, const std::string& text,
                         QWidget* parent, TextSyntax syntax)
    : QDialog(parent) {
    setWindowTitle("Find");
    what_ = ListBox(entries, this);
    // The last text is shown even when it is not among the entries, since setEditText changes only
    // the edit line.
    what_->setEditText(QString::fromStdString(text));
    // What is typed replaces the last text rather than adding to it.
    what_->lineEdit()->selectAll();
    what_->setFocus();
    auto* direction = new QGroupBox("Direction", this);
    auto* up = new QRadioButton("Up", direction);
    down_ = new QRadioButton("Down", direction);
    down_->setChecked(true);
    auto* directions = new QHBoxLayout(direction);
    directions->addWidget(up);
    directions->addWidget(down_);
    auto* form = new QFormLayout;
    form->addRow("Find what:", what_);
    QDialogButtonBox* buttons = OkCancel(this);
    // Created after the button box because it is given the OK button.
    syntax_ = new CExpressionChoice(what_, buttons->button(QDialogButtonBox::Ok), syntax, this);
    form->addRow("", syntax_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(direction);
    layout->addWidget(buttons);
}

TextSyntax CFindDialog::Syntax() const {
    return syntax_->Syntax();
}

std::string CFindDialog::Text() const {
    return what_->currentText().toStdString();
}

bool CFindDialog::Down() const {
    return down_->isChecked();
}

CFilterDialog::CFilterDialog(const FilterFlags& flags, const std::vector<std::string>& entries,
                             QWidget* parent, TextSyntax syntax)
    : QDialog(parent) {
    setWindowTitle("Filter");
    // The index order of both arrays matches boxes_ and Flags(): 0 is Info and 5 is All.
    const char* labels[6] = {"Info", "Warning", "Error", "I/O", "System", "All"};
    const bool values[6] = {flags.info, flags.warning, flags.error,
                            flags.io,   flags.system,  flags.all};
    auto* types = new QGroupBox("Types", this);
    auto* grid = new QGridLayout(types);
    for (int i = 0; i < 6; ++i) {
        boxes_[i] = new QCheckBox(labels[i], types);
        boxes_[i]->setChecked(values[i]);
        // Three rows by two columns: i / 3 picks the column, so Info, Warning and Error fill the
        // first column and I/O, System and All the second.
        grid->addWidget(boxes_[i], i % 3, i / 3);
    }
    // All lets every type through: the five boxes have no say meanwhile.
    QObject::connect(boxes_[5], &QCheckBox::toggled, this, [this](bool all) {
        for (int i = 0; i < 5; ++i) {
            boxes_[i]->setEnabled(!all);
        }
    });
    // The boxes were checked before the handler was connected, so the enabled state for the
    // starting All value is set here by hand.
    for (int i = 0; i < 5; ++i) {
        boxes_[i]->setEnabled(!flags.all);
    }
    text_ = ListBox(entries, this);
    // Unlike Find, the filter box starts empty rather than with the last pattern.
    text_->setEditText("");
    text_->lineEdit()->selectAll();
    text_->setFocus();  // a pattern typed at once goes into the text
    auto* form = new QFormLayout;
    form->addRow("Filter:", text_);
    QDialogButtonBox* buttons = OkCancel(this);
    syntax_ = new CExpressionChoice(text_, buttons->button(QDialogButtonBox::Ok), syntax, this);
    form->addRow("", syntax_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(types);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TextSyntax CFilterDialog::Syntax() const {
    return syntax_->Syntax();
}

FilterFlags CFilterDialog::Flags() const {
    FilterFlags flags;
    flags.info = boxes_[0]->isChecked();
    flags.warning = boxes_[1]->isChecked();
    flags.error = boxes_[2]->isChecked();
    flags.io = boxes_[3]->isChecked();
    flags.system = boxes_[4]->isChecked();
    // The five type flags are returned as checked even while All disabled their boxes, since
    // disabling leaves the checked state unchanged.
    flags.all = boxes_[5]->isChecked();
    return flags;
}

std::string CFilterDialog::Text() const {
    return text_->currentText().toStdString();
}
