#include "logviewer/model/remote_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "logviewer/model/remote_protocol.h"
#include "platform/winsock_errors.h"

namespace {

using std::chrono::milliseconds;

constexpr int kCommandTimeoutMs = 60000;
constexpr std::size_t kLinePiece = 255;
constexpr std::size_t kDataChunk = 256;
constexpr milliseconds kQuietLook{20};
constexpr int kQuietLooksThatEndAFile = 25;  // 0.5 s of silence
constexpr milliseconds kFirstRequestWait{100};
constexpr milliseconds kLaterRequestWait{20};

const char* const kLoginFailed = "Login to remote Harbor system failed";
const char* const kConnectionLost = "Communications error, connection lost";

// What a remote system may send, so that no peer can fill the memory or the
// disk: the lines of a listing and the length of a line of a day file (the
// size of one transfer is RemoteConnection::largestTransfer).
constexpr std::size_t kMostListedLines = 10000;
constexpr std::uint64_t kLongestLine = std::uint64_t{1} << 20;
const char* const kTooManyListed =
    "The remote Harbor system listed more than 10000 lines; connection closed";
const char* const kLineTooLong =
    "The remote Harbor system sent a line longer than 1 MB; connection closed";

std::string TransferTooLarge(std::uint64_t bound) {
    const bool gigabytes = bound % (std::uint64_t{1} << 30) == 0;
    return "The remote Harbor system sent more than " +
           std::to_string(bound >> (gigabytes ? 30 : 20)) + (gigabytes ? " GB" : " MB") +
           " for one day; connection closed";
}

// The system's own words for an error, as a sentence goes on: "connection refused".
std::string InLowerCase(const char* words) {
    std::string text = words;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

void SetTimeouts(int socket, int timeoutMs) {
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A connected socket, or -1 with the socket error number in *error and the
// system's words for it in *words.
int ConnectTo(const std::string& address, int port, int* error, std::string* words) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        *error = platform::WinsockErrorFromResolver(resolved, errno);
        *words =
            InLowerCase(resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved));
        return -1;
    }
    int connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connected < 0 || connect(connected, found->ai_addr, found->ai_addrlen) != 0) {
        *error = platform::WinsockErrorFromErrno(errno);
        char text[256];
        *words = InLowerCase(strerror_r(errno, text, sizeof text));
        if (connected >= 0) {
            close(connected);
        }
        connected = -1;
    }
    freeaddrinfo(found);
    if (connected >= 0) {
        SetTimeouts(connected, kCommandTimeoutMs);
    }
    return connected;
}

// A socket listening on a port the system chose; -1 on failure.
int ListenForData(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        listen(listener, 5) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    *port = ntohs(any.sin_port);
    return listener;
}

bool Readable(int socket, int timeoutMs) {
    pollfd watch{socket, POLLIN, 0};
    return poll(&watch, 1, timeoutMs) > 0;
}

// Waits up to limit for the socket to become readable, looking at the stop
// flag every 50 ms, so that stopping never waits out a long time limit.
bool ReadableUnlessStopped(int socket, milliseconds limit, const std::atomic<bool>& stop) {
    constexpr milliseconds kSlice{50};
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!stop) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (Readable(socket, static_cast<int>(std::min(left, kSlice).count()))) {
            return true;
        }
    }
    return false;
}

// The address a connected socket goes to (0 when it cannot be told).
in_addr_t PeerAddress(int socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return 0;
    }
    return peer.sin_addr.s_addr;
}

// The remote system's connection back within the limit, taken only from the
// address the command connection goes to: any other peer is closed at once
// and the wait goes on, so that nobody else on the network can feed lines
// into the log being read. -1 when none came (or the stop flag was set).
int AcceptFrom(in_addr_t remote, int listener, milliseconds limit, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
        if (!ReadableUnlessStopped(listener, left, stop)) {
            return -1;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int data =
            accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (data >= 0 && peer.sin_addr.s_addr == remote) {
            return data;
        }
        if (data >= 0) {
            close(data);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return -1;
        }
    }
}

}  // namespace

std::chrono::milliseconds RemoteConnection::dataConnectLimit{60000};
std::uint64_t RemoteConnection::largestTransfer{std::uint64_t{1} << 30};

// The command connection: lines ended by CR LF each way.
class RemoteConnection::Channel {
  public:
    Channel(int socket, const std::atomic<bool>& stop) : socket_(socket), stop_(stop) {}
    ~Channel() { close(socket_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool SendLine(const std::string& text) {
        const std::string line = text + "\r\n";
        return send(socket_, line.data(), line.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(line.size());
    }

    // One line without its CR LF; a longer one comes in pieces of 255.
    bool ReadLine(std::string& line) {
        for (;;) {
            const std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos && end <= kLinePiece) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return true;
            }
            if (buffer_.size() >= kLinePiece) {
                line = buffer_.substr(0, kLinePiece);
                buffer_.erase(0, kLinePiece);
                return true;
            }
            char chunk[512];
            if (!ReadableUnlessStopped(socket_, milliseconds(kCommandTimeoutMs), stop_)) {
                return false;
            }
            ssize_t count = recv(socket_, chunk, sizeof chunk, 0);
            if (count <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    bool HasWaiting() const { return !buffer_.empty() || Readable(socket_, 0); }

    // The end of the dialogue: no more commands, and what still comes is
    // read and dropped until the remote side closes.
    void Finish() {
        shutdown(socket_, SHUT_WR);
        SetTimeouts(socket_, 2000);
        char chunk[512];
        while (recv(socket_, chunk, sizeof chunk, 0) > 0) {
        }
    }

  private:
    int socket_;
    const std::atomic<bool>& stop_;
    std::string buffer_;
};

RemoteConnection::RemoteConnection(RemoteTarget target, Notify notify)
    : target_(std::move(target)), notify_(std::move(notify)), thread_([this] { Run(); }) {}

RemoteConnection::~RemoteConnection() {
    Stop();
}

void RemoteConnection::Stop() {
    stop_ = true;
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::vector<std::string> RemoteConnection::FileList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

std::string RemoteConnection::FailureText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void RemoteConnection::RequestTransfer(const std::string& name, const std::string& copyPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestName_ = name;
    requestPath_ = copyPath;
    requestSet_ = true;
    doneCount_ = 0;  // what an earlier transfer told is no news of this one
    changed_.notify_all();
}

bool RemoteConnection::WaitTransferDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return doneCount_ > 0 || ended_; });
    if (doneCount_ == 0) {
        return false;
    }
    --doneCount_;
    return true;
}

void RemoteConnection::SetDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++doneCount_;
    changed_.notify_all();
}

bool RemoteConnection::TakeRequest(std::chrono::milliseconds limit, std::string& name,
                                   std::string& copyPath) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return requestSet_ || stop_; });
    if (!requestSet_) {
        return false;
    }
    requestSet_ = false;
    name = requestName_;
    copyPath = requestPath_;
    return true;
}

void RemoteConnection::Fail(const std::string& text) {
    if (stop_) {
        return;  // a wait cut short by a stop is no failure to show
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = text;
    }
    notify_(RemoteNotice::kFailure);
}

bool RemoteConnection::LogIn(Channel& command) {
    std::string greeting;
    std::string reply;
    const bool loggedIn = command.ReadLine(greeting) &&
                          command.SendLine(RemoteLogInLine(greeting, target_.password)) &&
                          command.ReadLine(reply) && !reply.empty() && reply[0] == '+' &&
                          command.SendLine(RemoteFilterLine(target_.mask)) &&
                          command.ReadLine(reply) && command.SendLine("LIST");
    if (!loggedIn) {
        Fail(kLoginFailed);
    }
    return loggedIn;
}

bool RemoteConnection::List(Channel& command) {
    std::vector<std::string> files;
    std::string line;
    while (!stop_) {
        if (!command.ReadLine(line)) {
            Fail(kConnectionLost);
            return false;
        }
        if (line == ".") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                files_ = std::move(files);
            }
            notify_(RemoteNotice::kFileListComplete);
            return true;
        }
        if (files.size() == kMostListedLines) {
            Fail(kTooManyListed);
            return false;
        }
        files.push_back(line);
    }
    return false;
}

int RemoteConnection::ReadAvailable(int data, std::FILE* copy) {
    char chunk[kDataChunk];
    const ssize_t count = recv(data, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count > 0) {
        const std::string_view piece(chunk, static_cast<std::size_t>(count));
        const std::size_t lastEnd = piece.find_last_of("\r\n");
        lineSoFar_ = lastEnd == std::string_view::npos ? lineSoFar_ + piece.size()
                                                       : piece.size() - lastEnd - 1;
        transferred_ += piece.size();
        if (lineSoFar_ > kLongestLine || transferred_ > largestTransfer) {
            overLimit_ =
                lineSoFar_ > kLongestLine ? kLineTooLong : TransferTooLarge(largestTransfer);
            return -2;
        }
        std::fwrite(chunk, 1, piece.size(), copy);
        received_ += static_cast<std::uint32_t>(count);
        return static_cast<int>(count);
    }
    if (count == 0) {
        return -1;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -2;
}

// One SEND: the previous file's data connection closed, the copy started
// afresh, the remote system's connection back taken, and what it sends read
// until half a second passes without a byte.
bool RemoteConnection::Transfer(Channel& command, int listener, const std::string& name,
                                const std::string& copyPath, int& data, std::FILE*& copy) {
    std::string reply;
    if (data >= 0) {
        std::fclose(copy);
        copy = nullptr;
        close(data);
        data = -1;
        if (!command.ReadLine(reply)) {
            Fail(kConnectionLost);
            return false;
        }
    }
    copy = std::fopen(copyPath.c_str(), "wb");
    if (copy == nullptr || !command.SendLine("SEND " + name + " " + std::to_string(dataPort_)) ||
        !command.ReadLine(reply)) {
        Fail(kConnectionLost);
        return false;
    }
    expected_ = RemoteExpectedSize(reply);
    received_ = 0;
    transferred_ = 0;
    lineSoFar_ = 0;
    if ((data = AcceptFrom(remote_, listener, dataConnectLimit, stop_)) < 0) {
        Fail(kConnectionLost);
        return false;
    }
    SetDone();
    int result = 0;
    for (int quiet = 0; quiet < kQuietLooksThatEndAFile && !stop_;) {
        result = ReadAvailable(data, copy);
        if (result < 0) {
            break;
        }
        if (result == 0) {
            std::this_thread::sleep_for(kQuietLook);
        }
        quiet = result == 0 ? quiet + 1 : 0;
    }
    std::fflush(copy);
    SetDone();
    // A connection closed before the whole file came is a failure; closed
    // after it, the remote system has simply ended, and so does the thread.
    if (result == -2 || (result == -1 && received_ < expected_)) {
        Fail(overLimit_.empty() ? kConnectionLost : overLimit_);
    }
    return result >= 0;
}

// Between requests: a line on the command connection, and whatever the
// remote system appended to the file.
bool RemoteConnection::Follow(Channel& command, int data, std::FILE* copy) {
    if (command.HasWaiting()) {
        std::string line;
        if (!command.ReadLine(line)) {
            Fail(kConnectionLost);
            return false;
        }
        if (!IsRemoteDayLine(line)) {
            notify_(RemoteNotice::kReconnect);
            return false;
        }
    }
    int result;
    bool arrived = false;
    while ((result = ReadAvailable(data, copy)) > 0) {
        arrived = true;
    }
    if (arrived) {
        std::fflush(copy);
    }
    if (result == -2) {
        Fail(overLimit_.empty() ? kConnectionLost : overLimit_);
    }
    return result == 0;
}

void RemoteConnection::Run() {
    int error = 0;
    std::string words;
    const int socket = ConnectTo(target_.address, target_.port, &error, &words);
    if (socket < 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Unable to connect Harbor system at %s:%d, socket error %d (%s)",
                      target_.address.c_str(), target_.port, error, words.c_str());
        Fail(text);
    } else {
        Channel command(socket, stop_);
        remote_ = PeerAddress(socket);
        int port = 0;
        const int listener = LogIn(command) && List(command) ? ListenForData(&port) : -1;
        int data = -1;
        std::FILE* copy = nullptr;
        if (listener >= 0) {
            dataPort_ = port;
            bool first = true;
            while (!stop_) {
                std::string name;
                std::string copyPath;
                if (TakeRequest(first ? kFirstRequestWait : kLaterRequestWait, name, copyPath)) {
                    first = false;
                    if (!Transfer(command, listener, name, copyPath, data, copy)) {
                        break;
                    }
                }
                if (data >= 0 && !Follow(command, data, copy)) {
                    break;
                }
            }
            close(listener);
        }
        if (copy != nullptr) {
            std::fclose(copy);
        }
        if (data >= 0) {
            close(data);
        }
        command.Finish();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}
