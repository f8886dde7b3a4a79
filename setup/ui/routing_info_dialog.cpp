/*
 * Edits one routing field string. The constructor splits it with RoutingInfoFor into one of three
 * choices and a header name, ticks the matching radio button and fills the name box. While the
 * user edits, EnableOk keeps OK enabled only when RoutingInfoComplete accepts the current state,
 * and accept turns the ticked choice and the name back into a field string with RoutingFieldFor,
 * which Field() then returns.
 */
#include "setup/ui/routing_info_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "setup/model/routing_field.h"
#include "setup/ui/stored_text.h"

CRoutingInfoDlg::CRoutingInfoDlg(const std::string& field, QWidget* parent)
    : CCSDialog(parent),
      receivedFor_(Named(new QRadioButton(kReceivedForField), "receivedFor")),
      toCc_(Named(new QRadioButton(kToCcField), "toCc")),
      other_(Named(new QRadioButton("Other field:"), "other")),
      otherName_(Named(new QLineEdit, "otherName")) {
    setWindowTitle("Routing Info");
    auto* choices = new QGridLayout;
    choices->addWidget(receivedFor_, 0, 0, 1, 2);
    choices->addWidget(toCc_, 1, 0, 1, 2);
    choices->addWidget(other_, 2, 0);
    choices->addWidget(otherName_, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    buttons_ = MakeButtons(
        "Choose where the collector looks for a message's recipients: the address after "
        "\"for\" in Received lines, the To and Cc lines, or a header field of your own.");
    layout->addWidget(buttons_);
    Explain(receivedFor_,
            "Takes the recipient from the \"for <address>\" part of the Received lines that "
            "the provider's servers added.");
    Explain(toCc_, "Takes the recipients from the message's To and Cc lines.");
    Explain(other_, "Takes the recipients from a header field you name, such as Delivered-To.");
    Explain(otherName_,
            "The name of the header field; a colon is added at its end when you leave it out.");

    const RoutingInfo info = RoutingInfoFor(field);
    receivedFor_->setChecked(info.choice == RoutingChoice::kReceivedFor);
    toCc_->setChecked(info.choice == RoutingChoice::kToCc);
    other_->setChecked(info.choice == RoutingChoice::kOtherField);
    otherName_->setText(ShownText(info.text));
    // Called once here because the setChecked calls above run before the signals are connected and
    // so do not reach EnableOk.
    EnableOk();
    for (QRadioButton* choice : {receivedFor_, toCc_, other_}) {
        connect(choice, &QRadioButton::toggled, this, &CRoutingInfoDlg::EnableOk);
    }
    connect(otherName_, &QLineEdit::textChanged, this, &CRoutingInfoDlg::EnableOk);
}

void CRoutingInfoDlg::EnableOk() {
    // Only whether Other is ticked and the typed name reach RoutingInfoComplete; either fixed rule
    // is passed as the To and Cc choice.
    const RoutingInfo info{other_->isChecked() ? RoutingChoice::kOtherField : RoutingChoice::kToCc,
                           otherName_->text().toStdString()};
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(RoutingInfoComplete(info));
}

void CRoutingInfoDlg::accept() {
    // Starts as the Other choice and is overridden only when a fixed rule is ticked, so with no
    // button ticked the typed name becomes the field.
    RoutingInfo info{RoutingChoice::kOtherField, otherName_->text().toStdString()};
    if (receivedFor_->isChecked()) {
        info.choice = RoutingChoice::kReceivedFor;
    } else if (toCc_->isChecked()) {
        info.choice = RoutingChoice::kToCc;
    }
    field_ = RoutingFieldFor(info);
    CCSDialog::accept();
}
