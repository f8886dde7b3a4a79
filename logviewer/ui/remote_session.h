#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logviewer/model/remote_connection.h"
#include "logviewer/model/ssh_location.h"

class QWidget;

// The window's side of remote mode: starts and stops the remote connection
// thread and turns its notices into signals on the window thread. The thread
// only queues a notice under a lock; the window thread takes it up within
// 50 ms. A stop empties the queue once the thread has ended, so a late
// notice of a connection since replaced never reaches the new one.
class CRemoteSession : public QObject {
    Q_OBJECT

  public:
    explicit CRemoteSession(QObject* parent = nullptr);
    ~CRemoteSession() override { Stop(); }

    // Stops a running connection first.
    void Start(const RemoteTarget& target);
    // The same through the user's ssh: the target then names the machine
    // ("admin@host") and asks for every type.
    void StartSsh(const SshLocation& location);
    // The machine of the last StartSsh, while it is the one connected to.
    const std::optional<SshLocation>& Ssh() const { return ssh_; }
    // Whether a failure may be tried again (by starting anew).
    bool Retryable() const { return connection_ && connection_->Retryable(); }
    // Waits until the thread has ended; nothing when none runs.
    void Stop();
    const RemoteTarget& Target() const { return target_; }

    // Fetches a day file into the copy, showing "Transferring log" until it
    // has arrived; false, at once, when no thread is left to fetch it.
    bool Fetch(const std::string& name, const std::string& copyPath, QWidget* parent);

  signals:
    void ListArrived(const std::vector<std::string>& names);
    void Failed(const QString& text);
    void ReconnectWanted();

  private:
    // On the window thread: every queued notice, one at a time (a handler
    // may stop or replace the connection, and with it the queue).
    void TakeNotices();
    bool NextNotice(RemoteNotice& notice);

    // Where the thread's notices wait for the window thread.
    DayConnection::Notify Queue();

    RemoteTarget target_;
    std::optional<SshLocation> ssh_;
    // Shared with a transfer dialog, which may outlive a stop made while it
    // is up.
    std::shared_ptr<DayConnection> connection_;
    std::mutex mutex_;
    std::deque<RemoteNotice> notices_;
    QTimer poll_;
};
