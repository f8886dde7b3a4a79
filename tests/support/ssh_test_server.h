#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A private OpenSSH server on 127.0.0.1 for the tests of the viewer's ssh
// mode, run as the current user (root too) with a host key and a client key
// made for the test, no PAM, and every remote command recorded before it
// runs. The client side is a configuration file of its own (for
// GANNET_SSH_CONFIG) whose known hosts file holds the first host key.
class SshTestServer {
  public:
    SshTestServer();
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Why no server can be had here ("" when one can): sshd or ssh missing.
    static std::string Missing();

    // Starts sshd and waits until it takes connections; false when it does not.
    bool Start();
    // sshd and every session of it ended at once, as a crash or a lost
    // network would.
    void Kill();
    // The next Start presents another host key than the one known.
    void ChangeHostKey();

    int Port() const { return port_; }
    const std::string& ClientConfig() const { return clientConfig_; }
    // The directory the tests fill with day files.
    const std::string& Days() const { return days_; }
    // Every remote command run so far, one a line.
    std::string Commands() const;
    // What sshd logged.
    std::string Log() const;
    // The processes of sshd's sessions now running.
    std::vector<pid_t> Sessions() const;

  private:
    std::string File(const std::string& name) const { return directory_ + "/" + name; }

    std::string directory_;
    std::string days_;
    std::string clientConfig_;
    int port_ = 0;
    pid_t sshd_ = -1;
};

// The processes whose parent is the given one.
std::vector<pid_t> ChildrenOf(pid_t parent);
