#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "logviewer/model/remote_connection.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Connect To Remote Server": the address (from the addresses used before,
// the latest first), the password, the port and the types to transfer.
class CConnectDialog : public QDialog {
    Q_OBJECT

  public:
    CConnectDialog(const std::vector<std::string>& connections, int port, std::uint32_t mask,
                   QWidget* parent = nullptr);

    // The address without leading and trailing blanks.
    RemoteTarget Target() const;

  private:
    void UpdateButtons();

    QComboBox* address_;
    QLineEdit* password_;
    QSpinBox* port_;
    QCheckBox* types_[6];  // Info, Warning, Error, I/O, System, All
    QPushButton* ok_;
};
