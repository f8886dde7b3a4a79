#pragma once

#include <QDialog>
#include <optional>

#include "logviewer/model/ssh_location.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Open Over SSH": the machine (host, user and port, each as ssh would take
// them; empty ones left to ssh and its configuration) and the directory of
// its day logs (the installed collector's unless changed). OK is offered
// only for a location that ParseSshUrl takes; the address it makes is shown.
class CSshDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CSshDialog(const std::optional<SshLocation>& last, QWidget* parent = nullptr);

    // The location typed; only after OK.
    SshLocation Location() const;

  private:
    // The location typed as an address, and why it is none.
    std::optional<SshLocation> Typed(std::string* error) const;
    void UpdateButtons();

    QLineEdit* host_;
    QLineEdit* user_;
    QLineEdit* port_;
    QLineEdit* directory_;
    QLabel* address_;
    QPushButton* ok_;
};

// Asks for a location with the dialog; nothing when it was cancelled.
std::optional<SshLocation> AskSshLocation(const std::optional<SshLocation>& last, QWidget* parent);
