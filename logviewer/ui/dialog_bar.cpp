/*
 * Builds the strip of controls above the log view and turns what the user does there into three
 * signals: FlagsToggled for type box clicks, and FindEntered and FilterEntered for the text boxes.
 * Flags and ShowFlags read and set the type boxes as a whole. UpdateTypeBoxes recomputes which of
 * them are enabled from the All box and from the types a remote list offers, which OfferTypes
 * stores. An event filter on the Find and Filter boxes and their edit fields catches Enter and the
 * Filter box losing focus.
 */
#include "logviewer/ui/dialog_bar.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

QComboBox* EditableBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // The box holds at most 20 entries. With NoInsert it never adds typed text itself, so its list
    // holds only what is put in from outside.
    box->setMaxCount(20);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(16);
    return box;
}

}  // namespace

CDialogBar::CDialogBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(2);
    dayList = new QComboBox(this);
    dayList->setMinimumContentsLength(18);
    dayList->setToolTip("The day shown; the newest day comes first");
    lock = new QCheckBox("Lock", this);
    lock->setToolTip("Keep the end of today's log in view as it grows");
    info = new QCheckBox("Info", this);
    warning = new QCheckBox("Warning", this);
    error = new QCheckBox("Error", this);
    io = new QCheckBox("I/O", this);
    system = new QCheckBox("System", this);
    all = new QCheckBox("All", this);
    findBox = EditableBox(this);
    findBox->setToolTip("Text to find; Enter finds the next occurrence");
    filterBox = EditableBox(this);
    filterBox->setToolTip(
        "Show only the lines containing this text ('*', '?', [sets]; a leading '!' keeps "
        "the lines without it); Enter applies it");
    layout->addWidget(dayList, 0, 0);
    layout->addWidget(lock, 1, 0);
    layout->addWidget(info, 0, 1);
    layout->addWidget(warning, 1, 1);
    layout->addWidget(error, 2, 1);
    layout->addWidget(io, 0, 2);
    layout->addWidget(system, 1, 2);
    layout->addWidget(all, 2, 2);
    layout->addWidget(new QLabel("Find:", this), 0, 3);
    layout->addWidget(findBox, 0, 4);
    layout->addWidget(new QLabel("Filter:", this), 1, 3);
    layout->addWidget(filterBox, 1, 4);
    shownLines = new QLabel(this);
    // The line count spans four columns starting at the Find and Filter column; only column 7
    // stretches, so spare width goes to the right of the controls.
    layout->addWidget(shownLines, 2, 4, 1, 4);
    filterExpression = new QCheckBox("Regex", this);
    filterExpression->setToolTip("Read the Filter box as a Perl-compatible regular expression");
    filterCase = new QCheckBox("Case", this);
    filterCase->setToolTip("The filter's expression tells capitals from small letters");
    layout->addWidget(filterExpression, 1, 5);
    layout->addWidget(filterCase, 1, 6);
    // Case can be used only while Regex is ticked. toggled does not fire for the initial unticked
    // state, so Case is disabled by hand at the start.
    connect(filterExpression, &QCheckBox::toggled, filterCase, &QCheckBox::setEnabled);
    filterCase->setEnabled(false);
    layout->setColumnStretch(7, 1);
    for (QCheckBox* box : {info, warning, error, io, system, all}) {
        box->setChecked(true);
        // clicked fires only on user action, not on setChecked, so ShowFlags redraws the boxes
        // without emitting FlagsToggled.
        connect(box, &QCheckBox::clicked, this, [this] {
            UpdateTypeBoxes();
            emit FlagsToggled();
        });
    }
    // A key typed goes to the box, which has the focus and passes it on to
    // its edit field past any filter; a key sent to the field itself comes
    // here too.
    for (QComboBox* box : {findBox, filterBox}) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
    UpdateTypeBoxes();
}

FilterFlags CDialogBar::Flags() const {
    FilterFlags flags;
    flags.all = all->isChecked();
    flags.info = info->isChecked();
    flags.warning = warning->isChecked();
    flags.error = error->isChecked();
    flags.io = io->isChecked();
    flags.system = system->isChecked();
    return flags;
}

TextSyntax CDialogBar::FilterSyntax() const {
    // matchCase is true only together with expression, so a Case tick left over while Regex is off
    // is ignored.
    return TextSyntax{filterExpression->isChecked(),
                      filterExpression->isChecked() && filterCase->isChecked()};
}

void CDialogBar::ShowFilterSyntax(TextSyntax syntax) {
    filterExpression->setChecked(syntax.expression);
    filterCase->setChecked(syntax.matchCase);
}

void CDialogBar::ShowFlags(const FilterFlags& flags) {
    all->setChecked(flags.all);
    info->setChecked(flags.info);
    warning->setChecked(flags.warning);
    error->setChecked(flags.error);
    io->setChecked(flags.io);
    system->setChecked(flags.system);
    UpdateTypeBoxes();
}

void CDialogBar::UpdateTypeBoxes() {
    // Outside remote-list mode, a default FilterFlags stands in for the offer.
    const FilterFlags offered = offered_.value_or(FilterFlags{});
    all->setEnabled(offered.all);
    const std::pair<QCheckBox*, bool> types[] = {{info, offered.info},
                                                 {warning, offered.warning},
                                                 {error, offered.error},
                                                 {io, offered.io},
                                                 {system, offered.system}};
    for (const auto& [box, transferred] : types) {
        // A type box can be used only when its type was offered and All is off; with Error not
        // transferred, for example, unticking All still leaves Error greyed.
        box->setEnabled(transferred && !all->isChecked());
    }
}

void CDialogBar::OfferTypes(const std::optional<FilterFlags>& offered) {
    offered_ = offered;
    UpdateTypeBoxes();
}

bool CDialogBar::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the Filter box applies its text, as Enter does.
    if (event->type() == QEvent::FocusOut && watched == filterBox) {
        emit FilterEntered();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Only the two boxes and their edit fields carry this filter, so any Enter that is not
            // from the Find side came from the Filter side.
            if (watched == findBox || watched == findBox->lineEdit()) {
                emit FindEntered();
            } else {
                emit FilterEntered();
            }
            // The key is consumed, so nothing past the filter acts on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
