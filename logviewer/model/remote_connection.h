#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logviewer/model/day_connection.h"

struct Endpoint;
class TcpListener;
class WinSocket;

// Where a remote system's day logs are fetched from, and which types.
struct RemoteTarget {
    std::string address;  // a host name, a dotted IPv4 address or an IPv6 literal
    int port = 20000;
    std::string password;  // kept in memory only
    std::uint32_t mask = 0;
};

// The remote connection thread: logs in over the command connection, lists
// the day files, and fetches the file the view asks for over a data
// connection the remote system opens back, then follows it. Everything but
// the notices is read by the window thread through this object.
class RemoteConnection : public DayConnection {
  public:
    // Starts the thread.
    RemoteConnection(RemoteTarget target, Notify notify);
    // Stops the thread and waits for it.
    ~RemoteConnection() override;
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    void Stop() override;

    // The names LIST gave, once kFileListComplete was told.
    std::vector<std::string> FileList() const override;
    // The text of the last kFailure.
    std::string FailureText() const override;

    // Asks for a day file to be fetched into the copy at copyPath (truncated).
    void RequestTransfer(const std::string& name, const std::string& copyPath) override;
    // Waits until the transfer has started, and again until it has ended
    // (half a second without data); false when the thread has ended (or the
    // limit passed) instead, so no wait outlives the thread.
    bool WaitTransferDone(std::chrono::milliseconds limit) override;
    bool Ended() const override { return ended_; }

    std::uint64_t ExpectedSize() const override { return expected_; }
    std::uint64_t Received() const override { return received_; }

    // How long the remote system has to connect back after SEND; tests shorten it.
    static std::chrono::milliseconds dataConnectLimit;
    // The most one transfer (a day and what follows it) may bring, a whole
    // number of megabytes; tests lower it.
    static std::uint64_t largestTransfer;

  private:
    class Channel;

    void Run();
    bool LogIn(Channel& command);
    bool List(Channel& command);
    void Serve(Channel& command);
    bool Transfer(Channel& command, TcpListener& listener, const Endpoint& remote,
                  const std::string& name, const std::string& copyPath,
                  std::unique_ptr<WinSocket>& data, std::FILE*& copy);
    bool Follow(Channel& command, WinSocket& data, std::FILE* copy);
    // Bytes read from the data connection into the copy (0 when none were
    // waiting); -1 when the remote side closed it, -2 on an error or when
    // the remote system sent more than it may (overLimit_ says what).
    int ReadAvailable(WinSocket& data, std::FILE* copy);
    bool TakeRequest(std::chrono::milliseconds limit, std::string& name, std::string& copyPath);
    void SetDone();
    void Fail(const std::string& text);

    RemoteTarget target_;
    Notify notify_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> files_;
    std::string failure_;
    std::string requestName_;
    std::string requestPath_;
    bool requestSet_ = false;
    // Each start and each end of a transfer releases exactly one wait, even
    // when the waiter comes late to both.
    int doneCount_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint32_t> expected_{0};
    std::atomic<std::uint32_t> received_{0};
    // Of the transfer under way, on the connection's thread only: what came
    // in all and since the last line end, and the bound it broke.
    std::uint64_t transferred_ = 0;
    std::uint64_t lineSoFar_ = 0;
    std::string overLimit_;
    std::thread thread_;
};
