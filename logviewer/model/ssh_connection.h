#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logviewer/model/day_connection.h"
#include "logviewer/model/ssh_location.h"

class ChildProcess;

// The day logs of another machine through the user's own OpenSSH client:
// one log-in (a ControlMaster connection whose socket lies in a private
// directory of this user, mode 0700, removed at the end), then over it `ls`
// for the day list, and for the shown day `wc -c` and `tail -c +N`: the
// whole file first, then every poll only the bytes after those already
// fetched, and the whole file again once it has shrunk. Nothing runs on the
// server but sshd and POSIX tools; every remote argument is quoted for its
// shell, and only names of day files ("GNyymmdd.log", any case) that the
// listing gave are ever asked for. ssh runs with BatchMode=yes: it never asks
// for a password (a key or an agent is needed), and a host key that is
// unknown or changed is refused, with OpenSSH's own words as the failure.
class SshConnection : public DayConnection {
  public:
    // Starts the thread.
    SshConnection(SshLocation location, Notify notify);
    ~SshConnection() override;
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    void Stop() override;
    void RequestTransfer(const std::string& name, const std::string& copyPath) override;
    std::uint64_t ExpectedSize() const override { return expected_; }
    std::uint64_t Received() const override { return received_; }
    bool Cancellable() const override { return true; }
    void CancelTransfer() override;
    bool Retryable() const override { return true; }

    const SshLocation& Location() const { return location_; }

    // The ssh client's arguments before the remote command: the options the
    // viewer sets, then "-F FILE" when $GANNET_SSH_CONFIG names a
    // configuration file, the port and user when given, "--" and the host.
    // The control socket's path is given.
    static std::vector<std::string> SshArguments(const SshLocation& location,
                                                 const std::string& controlPath, bool master);

    // Between two looks at the shown day's size; tests shorten it.
    static std::chrono::milliseconds pollInterval;

  private:
    enum class Fetched { kDone, kShrank, kCancelled, kFailed };

    void Run();
    bool MakeRuntimeDirectory();
    void RemoveRuntimeDirectory();
    bool StartMaster();
    bool List();
    void Serve();
    bool Transfer(const std::string& name, const std::string& copyPath);
    // One run of wc and tail: what the day has beyond offset appended to the copy.
    Fetched FetchFrom(std::uint64_t offset, bool transfer);
    // Whether the master connection still stands; told as a failure when not.
    bool MasterAlive();
    std::vector<std::string> Command(const std::string& remoteCommand) const;
    // A run of ssh that failed: OpenSSH's own words, or the command's.
    void FailRun(ChildProcess& run, int status);
    void ResetInterrupt();

    SshLocation location_;
    // Set by a stop or a cancel: the run of ssh under way is ended.
    std::atomic<bool> interrupt_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> transferring_{false};
    std::atomic<std::uint64_t> expected_{0};
    std::atomic<std::uint64_t> received_{0};
    // On the connection's thread only.
    std::string runtimeDirectory_;
    std::unique_ptr<ChildProcess> master_;
    std::string dayPath_;  // on the server, of the day followed ("" for none)
    int copy_ = -1;
    std::uint64_t offset_ = 0;  // bytes of the day in the copy
    std::thread thread_;
};
