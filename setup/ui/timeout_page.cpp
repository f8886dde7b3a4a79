#include "setup/ui/timeout_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "setup/model/parameter_settings.h"
#include "setup/ui/spin_field.h"

namespace {

QGroupBox* TimeoutGroup(const QString& title, SpinField* transmit, SpinField* receive) {
    auto* group = new QGroupBox(title);
    auto* fields = new QFormLayout(group);
    fields->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    fields->addRow("Transmission timeout:", transmit);
    fields->addRow("Receive timeout:", receive);
    return group;
}

}  // namespace

CTimeoutPage::CTimeoutPage()
    : CCSPropertyPage("Timeouts",
                      "How long the collector waits for one send or receive on a pop or smtp "
                      "connection before it gives that session up."),
      popTx_(Named(new SpinField, "popTx")),
      popRx_(Named(new SpinField, "popRx")),
      smtpTx_(Named(new SpinField, "smtpTx")),
      smtpRx_(Named(new SpinField, "smtpRx")) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        TextLabel("Set timeouts for pop and smtp communications. If an i/o operation exceeds its "
                  "timeout the session aborts."));
    layout->addWidget(TimeoutGroup("Pop session timeouts (secs)", popTx_, popRx_));
    layout->addWidget(TimeoutGroup("Smtp session timeouts (secs)", smtpTx_, smtpRx_));
    layout->addStretch();
    Explain(popTx_, "Seconds a send to the pop server may take, from 1 to 600.");
    Explain(popRx_,
            "Seconds to wait for the pop server's next reply or piece of a message, from 1 to "
            "600. Slow servers need more.");
    Explain(smtpTx_, "Seconds a send to the smtp server may take, from 1 to 600.");
    Explain(smtpRx_, "Seconds to wait for the smtp server's reply, from 1 to 600.");
}

void CTimeoutPage::LoadValues() {
    const TimeoutSettings settings = LoadTimeoutSettings();
    popTx_->SetLimits(1, 600, static_cast<int>(settings.popTx));
    popRx_->SetLimits(1, 600, static_cast<int>(settings.popRx));
    smtpTx_->SetLimits(1, 600, static_cast<int>(settings.smtpTx));
    smtpRx_->SetLimits(1, 600, static_cast<int>(settings.smtpRx));
}

void CTimeoutPage::SaveValues() {
    SaveTimeoutSettings(TimeoutSettings{static_cast<std::uint32_t>(popTx_->value()),
                                        static_cast<std::uint32_t>(popRx_->value()),
                                        static_cast<std::uint32_t>(smtpTx_->value()),
                                        static_cast<std::uint32_t>(smtpRx_->value())});
}
