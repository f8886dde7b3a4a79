#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "logviewer/model/day_connection.h"

class QLabel;
class QProgressBar;
class QPushButton;

// "Transferring log": one progress bar, set to the bytes received every
// 250 ms, from the request until the transfer has ended (or the connection
// thread has). Up at once, so the window never hangs while the remote system
// connects back; busy until the expected size is known. Where the
// connection can give a transfer up, a Cancel button (and Esc) does so:
// the day is shown as far as it came.
class CTransferDialog : public QDialog {
    Q_OBJECT

  public:
    CTransferDialog(std::shared_ptr<DayConnection> connection, QWidget* parent = nullptr);

  protected:
    void reject() override;

  private:
    void Poll();

    std::shared_ptr<DayConnection> connection_;
    QProgressBar* bar_;
    QLabel* bytes_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer poll_;
    bool started_ = false;
};
