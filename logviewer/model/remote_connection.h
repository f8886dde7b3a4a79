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

    RemoteTarget target_;
    std::atomic<std::uint32_t> expected_{0};
    std::atomic<std::uint32_t> received_{0};
    // Of the transfer under way, on the connection's thread only: what came
    // in all and since the last line end, and the bound it broke.
    std::uint64_t transferred_ = 0;
    std::uint64_t lineSoFar_ = 0;
    std::string overLimit_;
    std::thread thread_;
};
