/*
 * Sets up a throwaway OpenSSH server in a temporary directory. The constructor picks a loopback
 * port, makes host and client keys, and writes the server and client configurations. Start
 * launches sshd in the foreground and polls until it accepts connections, and Kill ends sshd
 * together with its sessions. Each remote command passes through a script that appends it to a
 * file before running it, and /proc is walked to find the session processes.
 */
#include "tests/support/ssh_test_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back. The
// socket is then closed so that sshd can bind that number.
int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

bool Connectable(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

pid_t ParentOf(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(stat, text);
    // A /proc stat line reads "pid (name) state ppid ...", and the name may hold spaces or
    // parentheses. Parsing therefore starts past the last ')' and the space after it. An
    // unreadable entry gives -1.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

void MakeKey(const std::string& path) {
    // Old key files are removed first so that ssh-keygen writes new ones instead of asking about
    // overwriting.
    unlink(path.c_str());
    unlink((path + ".pub").c_str());
    // The shell runs ssh-keygen from the PATH, with the words after "sh" as its arguments. The
    // empty word after -N makes a key with no passphrase.
    if (RunCapturing({"/bin/sh", "-c", "exec ssh-keygen \"$@\"", "sh", "-q", "-t", "ed25519", "-N",
                      "", "-C", "tideview-test", "-f", path})
            .status != 0) {
        throw std::runtime_error("ssh-keygen failed for " + path);
    }
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        // Names that are not numbers parse to 0 and are skipped.
        const pid_t process = static_cast<pid_t>(std::atoi(entry->d_name));
        if (process > 0 && ParentOf(process) == parent) {
            children.push_back(process);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

std::string SshTestServer::Missing() {
    if (access(kSshd, X_OK) != 0) {
        return "no OpenSSH server at /usr/sbin/sshd (Debian package openssh-server)";
    }
    if (RunCapturing({"/bin/sh", "-c", "command -v ssh && command -v ssh-keygen"}).status != 0) {
        return "no OpenSSH client (ssh, ssh-keygen) on the PATH";
    }
    return "";
}

SshTestServer::SshTestServer() {
    char pattern[] = "/tmp/tvsshdXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no temporary directory");
    }
    directory_ = pattern;
    days_ = File("days");
    mkdir(days_.c_str(), 0755);
    port_ = FreeLoopbackPort();
    MakeKey(File("host_key"));
    MakeKey(File("client_key"));
    WriteFile(File("authorized_keys"), ReadFile(File("client_key.pub")));
    // The [host]:port form is how known_hosts names a host on a port other than 22.
    WriteFile(File("known_hosts"),
              "[127.0.0.1]:" + std::to_string(port_) + " " + ReadFile(File("host_key.pub")));
    // record.sh becomes the ForceCommand below. It appends the command the client asked for to the
    // commands file, then runs that command with /bin/sh.
    WriteFile(File("record.sh"), "#!/bin/sh\nprintf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >> '" +
                                     File("commands") +
                                     "'\nexec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    chmod(File("record.sh").c_str(), 0755);
    WriteFile(File("sshd_config"),
              "ListenAddress 127.0.0.1\n"
              "Port " +
                  std::to_string(port_) +
                  "\n"
                  "HostKey " +
                  File("host_key") +
                  "\n"
                  "PidFile none\n"
                  "UsePAM no\n"
                  "StrictModes no\n"
                  "AuthorizedKeysFile " +
                  File("authorized_keys") +
                  "\n"
                  "PubkeyAuthentication yes\n"
                  "PasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\n"
                  "ForceCommand " +
                  File("record.sh") +
                  "\n"
                  "LogLevel VERBOSE\n");
    // Falls back to root when the current uid has no passwd entry.
    const passwd* user = getpwuid(getuid());
    clientConfig_ = File("ssh_config");
    WriteFile(clientConfig_,
              "Host *\n"
              "  User " +
                  std::string(user != nullptr ? user->pw_name : "root") +
                  "\n"
                  "  IdentityFile " +
                  File("client_key") +
                  "\n"
                  "  IdentitiesOnly yes\n"
                  "  IdentityAgent none\n"
                  "  UserKnownHostsFile " +
                  File("known_hosts") +
                  "\n"
                  "  GlobalKnownHostsFile /dev/null\n"
                  "  StrictHostKeyChecking yes\n"
                  "  PasswordAuthentication no\n"
                  "  KbdInteractiveAuthentication no\n");
}

// Kill comes first so that no sshd is still using the directory when it is removed.
SshTestServer::~SshTestServer() {
    Kill();
    RunProcess({"/bin/rm", "-rf", directory_});
}

bool SshTestServer::Start() {
    Kill();
    if (getuid() == 0) {
        mkdir("/run/sshd", 0755);  // where sshd separates its privileges as root
    }
    // -D keeps sshd in the foreground, so sshd_ is the daemon itself and can be reaped. -E sends
    // its log to sshd.log.
    sshd_ = StartProcess({kSshd, "-D", "-f", File("sshd_config"), "-E", File("sshd.log")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Connectable(port_)) {
            return true;
        }
        int status = 0;
        // An sshd that exits during start-up is reaped and forgotten here, so Kill will not signal
        // its old id.
        if (waitpid(sshd_, &status, WNOHANG) == sshd_) {
            sshd_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout sshd_ stays set, so a later Kill or the destructor still ends that process.
    return false;
}

std::vector<pid_t> SshTestServer::Sessions() const {
    std::vector<pid_t> all;
    if (sshd_ <= 0) {
        return all;
    }
    // Walks descendants with a stack, collecting children, grandchildren and further generations.
    std::vector<pid_t> parents = {sshd_};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (pid_t child : ChildrenOf(parent)) {
            all.push_back(child);
            parents.push_back(child);
        }
    }
    return all;
}

void SshTestServer::Kill() {
    if (sshd_ <= 0) {
        return;
    }
    // Sessions are listed before sshd dies, because afterwards they are reparented and no longer
    // found under sshd_. Only sshd is reaped, since the sessions are not children of this process.
    const std::vector<pid_t> sessions = Sessions();
    kill(sshd_, SIGKILL);
    for (pid_t session : sessions) {
        kill(session, SIGKILL);
    }
    WaitForProcess(sshd_);
    sshd_ = -1;
}

void SshTestServer::ChangeHostKey() {
    // sshd reads its host key only when it starts, while known_hosts keeps the old public key. The
    // client's StrictHostKeyChecking then rejects the server after the next Start.
    MakeKey(File("host_key"));
}

std::string SshTestServer::Commands() const {
    return ReadFile(File("commands"));
}

std::string SshTestServer::Log() const {
    return ReadFile(File("sshd.log"));
}
