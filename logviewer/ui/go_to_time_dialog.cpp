/*
 * Asks for a time of day and keeps OK disabled until ParseTimeOfDay gives a value for the text.
 * Time() parses the same text again, so it returns the value that OK was enabled for.
 */
#include "logviewer/ui/go_to_time_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "logviewer/model/time_jump.h"

CGoToTimeDialog::CGoToTimeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Go to Time");
    time_ = new QLineEdit(this);
    time_->setPlaceholderText("HH:MM or HH:MM:SS");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // The box starts empty, which is not a time, so OK starts off.
    ok_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(time_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Checked on every change, typed or set by code, so OK tracks the current text.
        ok_->setEnabled(ParseTimeOfDay(text.toStdString()).has_value());
    });
    auto* form = new QFormLayout;
    form->addRow("First line at or after:", time_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    time_->setFocus();
}

std::optional<std::int64_t> CGoToTimeDialog::Time() const {
    return ParseTimeOfDay(time_->text().toStdString());
}
