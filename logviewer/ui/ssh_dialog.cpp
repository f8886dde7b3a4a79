#include "logviewer/ui/ssh_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kExplanation =
    "The day logs are read through your own OpenSSH client (ssh), with your keys, "
    "agent and ~/.ssh/config. A key or an agent is needed: the viewer never asks for "
    "a password and never stores one. Connect once from a terminal first, so that "
    "ssh knows the server's host key.";

QString Qt8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CSshDialog::CSshDialog(const std::optional<SshLocation>& last, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Open Over SSH");
    host_ = new QLineEdit(this);
    host_->setObjectName("host");
    host_->setPlaceholderText("mail.example.org");
    user_ = new QLineEdit(this);
    user_->setObjectName("user");
    user_->setPlaceholderText("as ssh chooses");
    port_ = new QLineEdit(this);
    port_->setObjectName("port");
    port_->setPlaceholderText("as ssh chooses (22)");
    directory_ = new QLineEdit(this);
    directory_->setObjectName("directory");
    directory_->setMinimumWidth(280);
    // The installed directory is only the starting value: a previous location passed in replaces
    // it along with the other fields.
    directory_->setText(Qt8(InstalledLogDirectory()));
    if (last) {
        host_->setText(Qt8(last->host));
        user_->setText(Qt8(last->user));
        // A port of 0 leaves the field empty, so ssh picks the port.
        port_->setText(last->port != 0 ? QString::number(last->port) : QString());
        directory_->setText(Qt8(last->directory));
    }
    address_ = new QLabel(this);
    address_->setObjectName("address");
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* explanation = new QLabel(kExplanation, this);
    explanation->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QLineEdit* field : {host_, user_, port_, directory_}) {
        connect(field, &QLineEdit::textChanged, this, &CSshDialog::UpdateButtons);
    }

    auto* form = new QFormLayout;
    form->addRow("&Host:", host_);
    form->addRow("&User:", user_);
    form->addRow("&Port:", port_);
    form->addRow("&Directory:", directory_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(address_);
    layout->addWidget(explanation);
    layout->addWidget(buttons);
    UpdateButtons();
    setMinimumWidth(460);
}

std::optional<SshLocation> CSshDialog::Typed(std::string* error) const {
    QString host = host_->text().trimmed();
    // A colon with no leading bracket is taken as a bare IPv6 address: fe80::1 becomes [fe80::1],
    // so its colons are not read as a port separator.
    if (host.contains(':') && !host.startsWith('[')) {
        host = "[" + host + "]";  // an IPv6 address, typed without brackets
    }
    const QString user = user_->text().trimmed();
    const QString port = port_->text().trimmed();
    std::string directory = directory_->text().trimmed().toStdString();
    // The directory is checked before the address is parsed, so its error is the one shown when
    // both are wrong.
    if (!ValidSshDirectory(directory)) {
        if (error != nullptr) {
            *error = "The directory is an absolute path: /var/log/gannet";
        }
        return std::nullopt;
    }
    std::optional<SshLocation> location =
        ParseSshUrl(("ssh://" + (user.isEmpty() ? QString() : user + "@") + host +
                     (port.isEmpty() ? QString() : ":" + port))
                        .toStdString(),
                    error);
    if (location) {
        location->directory = directory;
        // Trailing slashes are trimmed but a lone / is kept: /var/log// becomes /var/log.
        while (location->directory.size() > 1 && location->directory.back() == '/') {
            location->directory.pop_back();
        }
    }
    return location;
}

void CSshDialog::UpdateButtons() {
    std::string error;
    const std::optional<SshLocation> location = Typed(&error);
    ok_->setEnabled(location.has_value());
    // An empty host shows nothing rather than a parse error.
    address_->setText(host_->text().trimmed().isEmpty() ? QString()
                      : location                        ? Qt8(SshUrl(*location))
                                                        : Qt8(error));
}

SshLocation CSshDialog::Location() const {
    // The default location is returned only if the fields do not parse, and a disabled OK keeps
    // such fields from being accepted.
    return Typed(nullptr).value_or(SshLocation{});
}

std::optional<SshLocation> AskSshLocation(const std::optional<SshLocation>& last, QWidget* parent) {
    CSshDialog dialog(last, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Location();
}
