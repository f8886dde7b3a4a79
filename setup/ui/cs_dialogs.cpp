#include "setup/ui/cs_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWhatsThis>

void Explain(QWidget* control, const QString& help) {
    control->setWhatsThis(help);
}

QWidget* TextLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

CCSDialog::CCSDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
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
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this, buttons, help] {
        QWhatsThis::showText(buttons->mapToGlobal(QPoint(0, 0)), help, this);
    });
    return buttons;
}

CCSPropertyPage::CCSPropertyPage(const QString& title, const QString& help) : title_(title) {
    Explain(this, help);
}

void CCSPropertyPage::Save() {
    if (loaded_) {
        SaveValues();
    }
}

void CCSPropertyPage::showEvent(QShowEvent* event) {
    if (!loaded_) {
        loaded_ = true;
        LoadValues();
    }
    QWidget::showEvent(event);
}

CCSPropertySheet::CCSPropertySheet(const QString& caption, QWidget* parent)
    : CCSDialog(parent), tabs_(Named(new QTabWidget, "tabs")) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    buttons_ = MakeButtons();
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::helpRequested, this, [this] {
        QWidget* page = tabs_->currentWidget();
        QWhatsThis::showText(buttons_->mapToGlobal(QPoint(0, 0)), page->whatsThis(), page);
    });
    Explain(buttons_->button(QDialogButtonBox::Ok),
            "Saves the settings of every page you opened and closes the setup.");
    Explain(buttons_->button(QDialogButtonBox::Cancel),
            "Closes the setup without saving the pages. Credentials and edited accounts that "
            "were already stored stay stored.");
    Explain(buttons_->button(QDialogButtonBox::Help), "Explains the page that is showing.");
}

void CCSPropertySheet::AddPage(CCSPropertyPage* page) {
    pages_.push_back(page);
    tabs_->addTab(page, page->Title());
}

void CCSPropertySheet::accept() {
    for (CCSPropertyPage* page : pages_) {
        page->Save();
    }
    QDialog::accept();
}
