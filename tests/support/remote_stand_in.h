#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The stand-in remote system (tests/servers/remote_log_server.py) serving
// the day files of directory/days, with the password "secret", told what
// to do through directory/control. Stopped when the object goes.
class RemoteStandIn {
  public:
    RemoteStandIn(const std::string& directory, const std::vector<std::string>& options);
    ~RemoteStandIn();
    RemoteStandIn(const RemoteStandIn&) = delete;
    RemoteStandIn& operator=(const RemoteStandIn&) = delete;

    int Port() const { return port_; }
    std::string Days() const { return directory_ + "/days"; }
    // A line sent on every command connection.
    void Say(const std::string& line) const;
    // The commands received so far, one per line.
    std::string Commands() const;

  private:
    std::string directory_;
    pid_t process_ = 0;
    int port_ = 0;
};
