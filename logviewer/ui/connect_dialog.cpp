/*
 * Builds the remote connection dialog from the stored addresses, port and type mask, and turns
 * what the user enters back into a RemoteTarget. RemoteTypesOf splits the mask into six ticks, and
 * RemoteMaskOf rebuilds it from the boxes, so while the dialog is open the check boxes hold the
 * choice. UpdateButtons runs on every address edit and type toggle, which keeps OK and the five
 * single-type boxes in step with what is entered.
 */
#include "logviewer/ui/connect_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "logviewer/model/remote_protocol.h"

namespace {

constexpr const char* kHelp =
    "Shows the day logs of a Harbor system on another machine and follows today's as it "
    "grows.\n\n"
    "Address: the host name or address of that machine.\n"
    "Password: the password its remote log service asks for; it is never stored.\n"
    "Port: the port of that service (20000 unless its administrator changed it).\n"
    "Only transfer events of type: the types sent over the network; All sends every line.";

}  // namespace

CConnectDialog::CConnectDialog(const std::vector<std::string>& connections, int port,
                               std::uint32_t mask, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Connect To Remote Server");
    address_ = new QComboBox(this);
    address_->setObjectName("address");
    address_->setEditable(true);
    // NoInsert keeps a typed address out of the list, so the list shows only the addresses passed
    // in.
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->setMinimumContentsLength(24);
    for (const std::string& entry : connections) {
        address_->addItem(QString::fromStdString(entry));
    }
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    port_ = new QSpinBox(this);
    port_->setObjectName("port");
    port_->setRange(1, 65535);
    // A stored port outside the spin box's range is pulled in rather than refused: 0 becomes 1 and
    // 70000 becomes 65535.
    port_->setValue(std::clamp(port, 1, 65535));

    auto* group = new QGroupBox("Only transfer events of type", this);
    auto* grid = new QGridLayout(group);
    const char* labels[6] = {"Info", "Warning", "Error", "I/O", "System", "All"};
    const FilterFlags ticked = RemoteTypesOf(mask);
    const bool states[6] = {ticked.info, ticked.warning, ticked.error,
                            ticked.io,   ticked.system,  ticked.all};
    for (int i = 0; i < 6; ++i) {
        types_[i] = new QCheckBox(labels[i], group);
        types_[i]->setChecked(states[i]);
        // Row i % 3 and column i / 3 put Info, Warning and Error in the first column and I/O,
        // System and All in the second.
        grid->addWidget(types_[i], i % 3, i / 3);
        connect(types_[i], &QCheckBox::toggled, this, &CConnectDialog::UpdateButtons);
    }

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { QMessageBox::information(this, windowTitle(), kHelp); });
    connect(address_, &QComboBox::editTextChanged, this, &CConnectDialog::UpdateButtons);

    auto* form = new QFormLayout;
    form->addRow("Address:", address_);
    form->addRow("Password:", password_);
    form->addRow("Port:", port_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // Signals fire only on changes, so the initial state of OK and the type boxes is set here by
    // hand.
    UpdateButtons();
}

void CConnectDialog::UpdateButtons() {
    // An address of blanks only, such as "   ", leaves OK disabled.
    ok_->setEnabled(!address_->currentText().trimmed().isEmpty());
    const bool all = types_[5]->isChecked();
    // With All ticked the other five are greyed but keep their ticks, so unticking All brings the
    // earlier choice back.
    for (int i = 0; i < 5; ++i) {
        types_[i]->setEnabled(!all);
    }
}

RemoteTarget CConnectDialog::Target() const {
    // Built by position: All first, then the five types in box order from Info to System.
    const FilterFlags types{types_[5]->isChecked(), types_[0]->isChecked(), types_[1]->isChecked(),
                            types_[2]->isChecked(), types_[3]->isChecked(), types_[4]->isChecked()};
    return RemoteTarget{address_->currentText().trimmed().toStdString(), port_->value(),
                        password_->text().toStdString(), RemoteMaskOf(types)};
}
