#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "logviewer/model/remote_connection.h"

class QProgressBar;

// "Transferring log": one progress bar, set to the bytes received every
// 250 ms, from the request until the transfer has ended (or the connection
// thread has). Up at once, so the window never hangs while the remote system
// connects back; busy until the expected size is known.
class CTransferDialog : public QDialog {
    Q_OBJECT

  public:
    CTransferDialog(std::shared_ptr<RemoteConnection> connection, QWidget* parent = nullptr);

  private:
    void Poll();

    std::shared_ptr<RemoteConnection> connection_;
    QProgressBar* bar_;
    QTimer poll_;
    bool started_ = false;
};
