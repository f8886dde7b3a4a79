#include "logviewer/ui/remote_session.h"

#include "logviewer/ui/transfer_dialog.h"

void CRemoteSession::Start(const RemoteTarget& target) {
    Stop();
    target_ = target;
    const int generation = ++generation_;
    connection_ = std::make_shared<RemoteConnection>(target, [this,
                                                              generation](RemoteNotice notice) {
        // On the connection's thread: handed to the window thread, where the
        // generation is compared. A call queued to a session already gone
        // is dropped by Qt, and the session stops the thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, generation, notice] { Tell(generation, notice); }, Qt::QueuedConnection);
    });
}

void CRemoteSession::Stop() {
    if (connection_) {
        connection_->Stop();
        connection_.reset();
    }
    ++generation_;
}

void CRemoteSession::Tell(int generation, RemoteNotice notice) {
    if (generation != generation_ || !connection_) {
        return;
    }
    switch (notice) {
        case RemoteNotice::kFileListComplete:
            emit ListArrived(connection_->FileList());
            break;
        case RemoteNotice::kFailure:
            emit Failed(QString::fromStdString(connection_->FailureText()));
            break;
        case RemoteNotice::kReconnect:
            emit ReconnectWanted();
            break;
    }
}

bool CRemoteSession::Fetch(const std::string& name, const std::string& copyPath, QWidget* parent) {
    if (!connection_ || connection_->Ended()) {
        return false;
    }
    const std::shared_ptr<RemoteConnection> connection = connection_;
    connection->RequestTransfer(name, copyPath);
    CTransferDialog dialog(connection, parent);
    dialog.exec();
    return true;
}
