/*
 * Runs the Python OAuth server as a child process on a script written to a file. The constructor
 * waits for the server to publish its port, and the destructor stops it with SIGTERM and reaps it.
 * Requests reads back the request log the server keeps in the same directory.
 */
#include "tests/support/oauth_stand_in.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_home.h"

OAuthStandIn::OAuthStandIn(const std::string& directory, const TlsFiles& tls,
                           const std::string& script)
    : directory_(directory) {
    std::filesystem::create_directories(directory);
    const std::string portFile = directory + "/port";
    // An old port file is removed first, so the wait below sees only the port written by this
    // server.
    std::filesystem::remove(portFile);
    WriteFile(directory + "/script.json", script);
    process_ = StartProcess({"/usr/bin/python3", GANNET_SOURCE_DIR "/tests/servers/oauth_server.py",
                             "--cert", tls.certificate, "--key", tls.key, "--script",
                             directory + "/script.json", "--log", directory + "/requests",
                             "--port-file", portFile});
    // Polls every 10 ms for at most 500 tries, about 5 s, then throws.
    for (int i = 0; i < 500 && ReadFile(portFile).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ReadFile(portFile).empty()) {
        throw std::runtime_error("the OAuth stand-in did not start");
    }
    port_ = std::stoi(ReadFile(portFile));
}

OAuthStandIn::~OAuthStandIn() {
    kill(process_, SIGTERM);
    WaitForProcess(process_);
}

std::string OAuthStandIn::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> OAuthStandIn::Requests() const {
    std::vector<std::string> requests;
    std::istringstream lines(ReadFile(directory_ + "/requests"));
    // Each line of the request log becomes one entry.
    for (std::string line; std::getline(lines, line);) {
        requests.push_back(line);
    }
    return requests;
}
