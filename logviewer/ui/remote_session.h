#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logviewer/model/remote_connection.h"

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

    RemoteTarget target_;
    // Shared with a transfer dialog, which may outlive a stop made while it
    // is up.
    std::shared_ptr<RemoteConnection> connection_;
    std::mutex mutex_;
    std::deque<RemoteNotice> notices_;
    QTimer poll_;
};
