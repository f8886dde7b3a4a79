/*
 * Runs the Python remote log server as a child process, with its days and control folders under
 * one directory, and waits for its port. The destructor kills it. Say and Commands reach the
 * server only through files in the control folder.
 */
#include "tests/support/remote_stand_in.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_home.h"

RemoteStandIn::RemoteStandIn(const std::string& directory, const std::vector<std::string>& options)
    : directory_(directory) {
    std::filesystem::create_directories(directory + "/days");
    std::filesystem::create_directories(directory + "/control");
    const std::string portFile = directory + "/port";
    // Removing an old port file keeps the wait below from reading the port of an earlier run.
    std::filesystem::remove(portFile);
    std::vector<std::string> command{"/usr/bin/python3",
                                     GANNET_SOURCE_DIR "/tests/servers/remote_log_server.py",
                                     "--dir",
                                     Days(),
                                     "--port-file",
                                     portFile,
                                     "--password",
                                     "secret",
                                     "--control-dir",
                                     directory + "/control"};
    command.insert(command.end(), options.begin(), options.end());
    process_ = StartProcess(command);
    // ReadFile returns "" while the file is missing or unwritten. The loop gives up after 500
    // tries of 10 ms each, and std::stoi then throws on the empty string.
    for (int i = 0; i < 500 && ReadFile(portFile).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = std::stoi(ReadFile(portFile));
}

RemoteStandIn::~RemoteStandIn() {
    kill(process_, SIGTERM);
    WaitForProcess(process_);
}

void RemoteStandIn::Say(const std::string& line) const {
    WriteFile(directory_ + "/control/say", line + "\n");
}

std::string RemoteStandIn::Commands() const {
    return ReadFile(directory_ + "/control/commands");
}
