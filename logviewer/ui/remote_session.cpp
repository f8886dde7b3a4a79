/*
 * Bridges a connection thread to the window thread through a polled queue. Queue gives the
 * connection a callback that appends notices under the mutex, and the 50 ms timer drains them with
 * TakeNotices. Each notice becomes a signal, and that signal reads its details from the current
 * connection. Start and StartSsh call Stop first, so the old thread ends and its queued notices
 * are dropped before the new connection exists.
 */
#include "logviewer/ui/remote_session.h"

#include "logviewer/model/remote_protocol.h"
#include "logviewer/model/ssh_connection.h"
#include "logviewer/ui/transfer_dialog.h"

namespace {

constexpr int kPollMilliseconds = 50;

}  // namespace

CRemoteSession::CRemoteSession(QObject* parent) : QObject(parent) {
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &CRemoteSession::TakeNotices);
}

DayConnection::Notify CRemoteSession::Queue() {
    return [this](RemoteNotice notice) {
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.push_back(notice);
    };
}

void CRemoteSession::Start(const RemoteTarget& target) {
    Stop();
    target_ = target;
    ssh_.reset();
    connection_ = std::make_shared<RemoteConnection>(target, Queue());
    poll_.start();
}

void CRemoteSession::StartSsh(const SshLocation& location) {
    Stop();
    target_ =
        RemoteTarget{SshDisplayName(location), location.port, "", RemoteMaskOf(FilterFlags{})};
    ssh_ = location;
    connection_ = std::make_shared<SshConnection>(location, Queue());
    poll_.start();
}

void CRemoteSession::Stop() {
    poll_.stop();
    if (connection_) {
        connection_->Stop();
        connection_.reset();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
}

bool CRemoteSession::NextNotice(RemoteNotice& notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (notices_.empty()) {
        return false;
    }
    notice = notices_.front();
    notices_.pop_front();
    return true;
}

void CRemoteSession::TakeNotices() {
    RemoteNotice notice;
    // connection_ is checked on every turn because a slot of one of these signals may call Stop,
    // which resets it and empties the queue.
    while (connection_ && NextNotice(notice)) {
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
}

bool CRemoteSession::Fetch(const std::string& name, const std::string& copyPath, QWidget* parent) {
    if (!connection_ || connection_->Ended()) {
        return false;
    }
    // The local copy keeps the connection alive for the dialog even if a slot run during exec
    // stops the session.
    const std::shared_ptr<DayConnection> connection = connection_;
    connection->RequestTransfer(name, copyPath);
    CTransferDialog dialog(connection, parent);
    dialog.exec();
    return true;
}
