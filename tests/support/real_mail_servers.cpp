/*
 * Starts the POP3 and SMTP test servers as Python child processes, each in its own directory, and
 * stops them in the destructors. Each constructor builds a command line from its options, starts
 * the process, then blocks in WaitForPort until the server writes its port file. If the file never
 * appears, the process is stopped and the constructor throws. Afterwards the POP3 object plants
 * and counts messages in Maildir folders, and the SMTP object reads delivered messages back from
 * one folder per recipient.
 */
#include "tests/support/real_mail_servers.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/base64.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Polls every 10 ms for up to 3000 tries, about 30 seconds. A failed server is terminated and
// reaped here because a constructor that throws never runs its destructor.
int WaitForPort(const std::string& portFile, pid_t process, const char* what) {
    for (int i = 0; i < 3000 && !fs::exists(portFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!fs::exists(portFile)) {
        kill(process, SIGTERM);
        WaitForProcess(process);
        throw std::runtime_error(std::string(what) + " did not start");
    }
    // std::stoi reads only the leading number, so with TLS this yields the first line, the plain
    // port.
    return std::stoi(ReadFile(portFile));
}

// Guards against an id of 0 or less, for which kill would signal a process group instead of a
// single server.
void Stop(pid_t process) {
    if (process > 0) {
        kill(process, SIGTERM);
        WaitForProcess(process);
    }
}

}  // namespace

Pop3ServerProcess::Pop3ServerProcess(const std::string& directory,
                                     const std::vector<std::string>& users, const TlsFiles* tls,
                                     const std::string& listen, const BearerTokenCheck* tokens)
    : directory_(directory) {
    fs::create_directories(directory);
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          GANNET_SOURCE_DIR "/tests/servers/pop3_server.py",
                                          "--dir",
                                          directory,
                                          "--port-file",
                                          directory + "/port"};
    for (const std::string& user : users) {
        arguments.push_back("--user");
        arguments.push_back(user);
    }
    if (tls != nullptr) {
        arguments.insert(arguments.end(), {"--tls", tls->certificate, tls->key});
    }
    arguments.insert(arguments.end(), {"--listen", listen});
    if (tokens != nullptr) {
        // The key goes in base64-encoded because its raw bytes need not be usable as a
        // command-line argument.
        arguments.insert(arguments.end(), {"--oauth2-key", Base64Encode(tokens->key),
                                           "--oauth2-mechanisms", tokens->mechanisms,
                                           "--oauth2-audience-setting", tokens->audienceSetting});
    }
    process_ = StartProcess(arguments);
    port_ = WaitForPort(directory + "/port", process_, "dovecot");
    if (tls != nullptr) {
        const std::string ports = ReadFile(directory + "/port");
        // With TLS the port file's second line holds the implicit-TLS port, read from just past
        // the first newline. For example, 1100 and then 1995 on the next line gives 1995.
        tlsPort_ = std::stoi(ports.substr(ports.find('\n') + 1));
    }
}

Pop3ServerProcess::~Pop3ServerProcess() {
    Stop(process_);
}

void Pop3ServerProcess::Drop(const std::string& user, const std::string& name,
                             const std::string& content) {
    std::string path = directory_ + "/mail/" + user + "/new/" + name;
    WriteFile(path, content);
    // When a dovecot account exists, the new file is given to its user and group; otherwise it
    // keeps the ownership it was written with.
    const passwd* dovecot = getpwnam("dovecot");
    if (dovecot != nullptr && chown(path.c_str(), dovecot->pw_uid, dovecot->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + path + " to dovecot");
    }
}

int Pop3ServerProcess::Count(const std::string& user) const {
    int count = 0;
    // Counts regular files in both new and cur, because in a Maildir a message moves from new to
    // cur once it has been seen. A missing folder makes directory_iterator throw.
    for (const char* folder : {"/new", "/cur"}) {
        for (const auto& entry : fs::directory_iterator(directory_ + "/mail/" + user + folder)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
    }
    return count;
}

SmtpServerProcess::SmtpServerProcess(const std::string& directory, const std::string& user,
                                     const std::string& password, const TlsFiles* tls,
                                     bool implicitTls, const SmtpBearerLogIn* bearer)
    : directory_(directory) {
    fs::create_directories(directory);
    std::vector<std::string> arguments = {
        "/usr/bin/python3", GANNET_SOURCE_DIR "/tests/servers/smtp_server.py",
        "--port-file",      directory + "/port",
        "--store",          directory + "/delivered"};
    // An empty user leaves AUTH unconfigured, and implicit TLS applies only when TLS files are
    // given.
    if (!user.empty()) {
        arguments.insert(arguments.end(), {"--user", user, "--password", password});
    }
    if (tls != nullptr) {
        arguments.insert(arguments.end(), {"--tls", tls->certificate, tls->key});
        if (implicitTls) {
            arguments.push_back("--implicit-tls");
        }
    }
    if (bearer != nullptr) {
        arguments.insert(arguments.end(),
                         {"--oauth-user", bearer->user, "--oauth-token", bearer->token,
                          "--oauth-mechanisms", bearer->mechanisms});
    }
    process_ = StartProcess(arguments);
    port_ = WaitForPort(directory + "/port", process_, "the SMTP server");
}

SmtpServerProcess::~SmtpServerProcess() {
    Stop(process_);
}

std::vector<std::string> SmtpServerProcess::Delivered(const std::string& recipient) const {
    // The paths pass through a std::set, so messages come back sorted by file path whatever order
    // the listing gives. A recipient with no folder yields an empty vector.
    std::set<std::string> files;
    std::string folder = directory_ + "/delivered/" + recipient;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.insert(entry.path().string());
        }
    }
    std::vector<std::string> messages;
    for (const std::string& file : files) {
        messages.push_back(ReadFile(file));
    }
    return messages;
}
