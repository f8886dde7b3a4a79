/*
 * Builds the Timeouts page: four SpinFields in a POP3 group and an SMTP group, each group with a
 * send time-out and a receive time-out. LoadValues reads the stored TimeoutSettings into loaded_,
 * along with loadedAsRead_, and gives each field its arrow limits. CheckValues and AddChanges
 * compare the shown values against that loaded_ copy. CheckValues vets only the fields whose value
 * changed, and AddChanges passes the shown and loaded values to the SettingsChange.
 */
#include "setup/ui/timeout_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "setup/model/setting_limits.h"
#include "setup/ui/spin_field.h"

namespace {

QGroupBox* TimeoutGroup(const QString& title, const QString& transmitLabel, SpinField* transmit,
                        const QString& receiveLabel, SpinField* receive) {
    auto* group = new QGroupBox(title);
    auto* fields = new QFormLayout(group);
    // FieldsStayAtSizeHint keeps the spin boxes at their natural width instead of stretching them
    // across the group.
    fields->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    fields->addRow(transmitLabel, transmit);
    fields->addRow(receiveLabel, receive);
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
    layout->addWidget(TimeoutGroup("Pop session timeouts (secs)", "&Transmission timeout:", popTx_,
                                   "&Receive timeout:", popRx_));
    layout->addWidget(TimeoutGroup("Smtp session timeouts (secs)", "Tra&nsmission timeout:",
                                   smtpTx_, "Re&ceive timeout:", smtpRx_));
    // The stretch keeps both groups at the top of the page when it is taller than they need.
    layout->addStretch();
    Explain(popTx_,
            "Seconds a send to the pop server may take: the arrows go from 1 to 600, and up "
            "to 3600 may be typed.");
    Explain(popRx_,
            "Seconds to wait for the pop server's next reply or piece of a message: the "
            "arrows go from 1 to 600, and up to 3600 may be typed. Slow servers need more.");
    Explain(smtpTx_,
            "Seconds a send to the smtp server may take: the arrows go from 1 to 600, and up "
            "to 3600 may be typed.");
    Explain(smtpRx_,
            "Seconds to wait for the smtp server's reply: the arrows go from 1 to 600, and up "
            "to 3600 may be typed.");
}

void CTimeoutPage::LoadValues() {
    loaded_ = LoadTimeoutSettings(loadedAsRead_);
    // SetLimits bounds only the arrows, to 1..600. The loaded value is shown as read even when it
    // lies outside that span, for example a hand-stored 0 or 5000.
    popTx_->SetLimits(1, 600, static_cast<int>(loaded_.popTx));
    popRx_->SetLimits(1, 600, static_cast<int>(loaded_.popRx));
    smtpTx_->SetLimits(1, 600, static_cast<int>(loaded_.smtpTx));
    smtpRx_->SetLimits(1, 600, static_cast<int>(loaded_.smtpRx));
}

TimeoutSettings CTimeoutPage::Shown() const {
    return TimeoutSettings{
        static_cast<std::uint32_t>(popTx_->value()), static_cast<std::uint32_t>(popRx_->value()),
        static_cast<std::uint32_t>(smtpTx_->value()), static_cast<std::uint32_t>(smtpRx_->value())};
}

// Only an edited time-out is checked: one stored by hand and left alone
// stays as it is.
QWidget* CTimeoutPage::CheckValues(QString* reason) {
    // Each row pairs a field with its loaded value and the NumberLimit that NumberProblem judges
    // it by. The limits are held by reference to the named constants.
    const struct {
        SpinField* field;
        std::uint32_t loaded;
        const NumberLimit& limit;
    } checks[] = {{popTx_, loaded_.popTx, kPopTxTimeoutLimit},
                  {popRx_, loaded_.popRx, kPopRxTimeoutLimit},
                  {smtpTx_, loaded_.smtpTx, kSmtpTxTimeoutLimit},
                  {smtpRx_, loaded_.smtpRx, kSmtpRxTimeoutLimit}};
    for (const auto& check : checks) {
        const std::string problem = NumberProblem(check.limit, check.field->value());
        // A value equal to the loaded one passes even when out of limits. For example, a
        // hand-stored 5000 left alone passes. Typing 5000 into a field that held 30 returns that
        // field and NumberProblem's text, if 5000 is outside that field's limit.
        if (static_cast<std::uint32_t>(check.field->value()) != check.loaded && !problem.empty()) {
            *reason = QString::fromStdString(problem);
            return check.field;
        }
    }
    // Null means every field passed.
    return nullptr;
}

void CTimeoutPage::AddChanges(SettingsChange& change) {
    // The shown and loaded values go in together with loadedAsRead_, so the change can tell which
    // parameters differ from what was read.
    change.SetChangedParameters(Values(Shown()), Values(loaded_), loadedAsRead_, true);
}
