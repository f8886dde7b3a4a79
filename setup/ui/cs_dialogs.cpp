/*
 * Builds the applet's dialog frame and its property sheet, with context help on the controls, and
 * runs the sheet's OK path. A page loads its values only when it is first shown. The sheet's
 * accept asks each page for a problem first, then collects the changes of every loaded page into
 * one SettingsChange and stores it. When the store reports that settings changed meanwhile, the
 * user is asked to Reload or Overwrite. Pages never shown are skipped at every step, so their
 * stored values are left as they are.
 */
#include "setup/ui/cs_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "setup/model/settings_change.h"

namespace {

// One name per line, indented by four blanks; an empty list gives an empty string.
QString ChangedNames(const std::vector<std::string>& names) {
    QStringList lines;
    for (const std::string& name : names) {
        lines << "    " + QString::fromStdString(name);
    }
    return lines.join('\n');
}

}  // namespace

void Explain(QWidget* control, const QString& help) {
    control->setWhatsThis(help);
}

QLabel* FieldLabel(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    return label;
}

QWidget* TextLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

CCSDialog::CCSDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    // The action belongs to the dialog, so its shortcut works wherever the focus is in the window.
    addAction(QWhatsThis::createAction(this));  // Shift+F1, then a click on a control
}

QDialogButtonBox* CCSDialog::MakeButtons() {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Explain(buttons->button(QDialogButtonBox::Ok), "Accepts the changes made in this window.");
    Explain(buttons->button(QDialogButtonBox::Cancel),
            "Closes this window without keeping its changes.");
    Explain(buttons->button(QDialogButtonBox::Help), "Explains what this window is for.");
    return buttons;
}

QDialogButtonBox* CCSDialog::MakeButtons(const QString& help) {
    QDialogButtonBox* buttons = MakeButtons();
    setWhatsThis(help);
    // The help text goes on the dialog itself and into the Help button's popup, which is placed at
    // the top-left corner of the button box.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this, buttons, help] {
        QWhatsThis::showText(buttons->mapToGlobal(QPoint(0, 0)), help, this);
    });
    return buttons;
}

CCSPropertyPage::CCSPropertyPage(const QString& title, const QString& help) : title_(title) {
    Explain(this, help);
}

void FocusFirstField(QWidget* window) {
    // Walks the focus chain once round and stops when it comes back to the window. The first
    // descendant that is visible within the window, enabled and takes Tab focus gets the focus;
    // when there is none, nothing changes.
    for (QWidget* control = window->nextInFocusChain(); control != window;
         control = control->nextInFocusChain()) {
        if (window->isAncestorOf(control) && control->isVisibleTo(window) && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus) != 0) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QWidget* CCSPropertyPage::Problem(QString* reason) {
    return loaded_ ? CheckValues(reason) : nullptr;
}

void CCSPropertyPage::Collect(SettingsChange& change) {
    if (loaded_) {
        AddChanges(change);
    }
}

void CCSPropertyPage::Reload() {
    if (loaded_) {
        LoadValues();
    }
}

// loaded_ is set before LoadValues runs, and later shows do not load again, so edits stay when the
// user switches tabs.
void CCSPropertyPage::showEvent(QShowEvent* event) {
    if (!loaded_) {
        loaded_ = true;
        LoadValues();
    }
    QWidget::showEvent(event);
}

CCSPropertySheet::CCSPropertySheet(const QString& caption, QWidget* parent)
    : CCSDialog(parent),
      notice_(Named(new QLabel, "notice")),
      tabs_(Named(new QTabWidget, "tabs")) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(notice_);
    layout->addWidget(tabs_);
    buttons_ = MakeButtons();
    layout->addWidget(buttons_);
    // Help shows the What's This text of whichever page is current at the moment of the click, not
    // the sheet's own text.
    connect(buttons_, &QDialogButtonBox::helpRequested, this, [this] {
        QWidget* page = tabs_->currentWidget();
        QWhatsThis::showText(buttons_->mapToGlobal(QPoint(0, 0)), page->whatsThis(), page);
    });
    Explain(buttons_->button(QDialogButtonBox::Ok),
            "Stores what you changed on the pages and in their windows, and closes the setup.");
    Explain(buttons_->button(QDialogButtonBox::Cancel),
            "Closes the setup without storing anything: every change made in the setup and "
            "its windows is dropped.");
    Explain(buttons_->button(QDialogButtonBox::Help), "Explains the page that is showing.");
}

void CCSPropertySheet::AddPage(CCSPropertyPage* page) {
    pages_.push_back(page);
    tabs_->addTab(page, page->Title());
}

void CCSPropertySheet::ShowReadOnly(const QString& reason) {
    notice_->setText(reason);
    notice_->show();
    // Only OK is disabled: Cancel and Help still work, and the pages still load and can be edited.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
}

void CCSPropertySheet::showEvent(QShowEvent* event) {
    CCSDialog::showEvent(event);
    // The focus goes to the first field of the current tab after the base class has shown the
    // sheet.
    FocusFirstField(tabs_->currentWidget());
}

void CCSPropertySheet::accept() {
    // When a page has a problem, nothing is stored and the sheet stays open.
    if (!PagesUsable()) {
        return;
    }
    SettingsChange change;
    for (CCSPropertyPage* page : pages_) {
        page->Collect(change);
    }
    // The sheet closes only when the store succeeds; otherwise it stays open.
    if (StoreChange(change)) {
        QDialog::accept();
    }
}

bool CCSPropertySheet::PagesUsable() {
    for (CCSPropertyPage* page : pages_) {
        QString reason;
        // Pages are checked in the order they were added. The first problem switches to its tab,
        // warns and focuses the field, and later pages are not checked.
        if (QWidget* field = page->Problem(&reason)) {
            tabs_->setCurrentWidget(page);
            QMessageBox::warning(this, windowTitle(), reason);
            field->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

bool CCSPropertySheet::StoreChange(const SettingsChange& change) {
    // Store(false) runs first. The user is asked to choose only when it reports names changed
    // since they were read, and Overwrite repeats the store with true.
    SettingsChange::Outcome outcome = change.Store(false);
    if (!outcome.changedMeanwhile.empty()) {
        QMessageBox ask(QMessageBox::Warning, windowTitle(),
                        "Another program changed these settings after this window read them:\n" +
                            ChangedNames(outcome.changedMeanwhile) +
                            "\n\nReload shows what is stored now and drops the changes made "
                            "here. Overwrite stores the changes made here over the other "
                            "program's.",
                        QMessageBox::Cancel, this);
        QPushButton* reload = ask.addButton("Reload", QMessageBox::AcceptRole);
        QPushButton* overwrite = ask.addButton("Overwrite", QMessageBox::DestructiveRole);
        ask.setDefaultButton(reload);
        ask.exec();
        // Reload refreshes every loaded page and returns false, so the sheet stays open and shows
        // what is stored now.
        if (ask.clickedButton() == reload) {
            for (CCSPropertyPage* page : pages_) {
                page->Reload();
            }
            return false;
        }
        // Cancel, or closing the box, clicks neither button and leaves the sheet open with nothing
        // stored.
        if (ask.clickedButton() != overwrite) {
            return false;
        }
        outcome = change.Store(true);
    }
    // A non-zero code from either store counts as failure; code 5 gives "error 5, access denied".
    if (outcome.code != 0) {
        QMessageBox::critical(
            this, windowTitle(),
            QString("Nothing was stored: the settings could not be written (error %1%2).")
                .arg(outcome.code)
                .arg(outcome.code == 5 ? ", access denied" : ""));
        return false;
    }
    return true;
}
