#include "logviewer/model/remote_connection.h"

#include <sys/socket.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "logviewer/model/remote_protocol.h"
#include "net/endpoints.h"
#include "net/tcp_listener.h"
#include "net/win_socket.h"
#include "platform/winsock_errors.h"

namespace {

using std::chrono::milliseconds;

constexpr unsigned kCommandTimeoutMs = 60000;
constexpr unsigned kClosingTimeoutMs = 2000;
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

// How a failed connection is told: "Unable to connect Harbor system at
// 192.0.2.7:20000, socket error 10061 (connection refused)".
std::string ConnectFailure(const RemoteTarget& target, int error) {
    return "Unable to connect Harbor system at " + HostAndPort(target.address, target.port) +
           ", socket error " + std::to_string(error) + " (" +
           InLowerCase(platform::WinsockErrorWords(error).c_str()) + ")";
}

// Closes a data connection at once: the remote system may be sending still.
void Close(std::unique_ptr<WinSocket>& data) {
    if (data) {
        data->Drop();
        data.reset();
    }
}

}  // namespace

std::chrono::milliseconds RemoteConnection::dataConnectLimit{60000};
std::uint64_t RemoteConnection::largestTransfer{std::uint64_t{1} << 30};

// The command connection: lines ended by CR LF each way.
class RemoteConnection::Channel {
  public:
    // Throws the socket error number when no connection is to be had.
    Channel(const RemoteTarget& target, const std::atomic<bool>& stop)
        : socket_(SOCK_STREAM, 0, kCommandTimeoutMs, kCommandTimeoutMs), stop_(stop) {
        socket_.Connect(target.address, target.port);
    }

    bool SendLine(const std::string& text) {
        try {
            socket_.SendText(text + "\r\n");
            return true;
        } catch (int) {
            return false;
        }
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
            if (!socket_.WaitReadable(milliseconds(kCommandTimeoutMs), &stop_)) {
                return false;
            }
            try {
                buffer_.append(chunk, socket_.Receive(chunk, sizeof chunk));
            } catch (int) {
                return false;
            }
        }
    }

    bool HasWaiting() { return !buffer_.empty() || socket_.WaitReadable(milliseconds(0)); }

    // The remote system, the only one that may connect back.
    std::optional<Endpoint> Peer() const { return socket_.Peer(); }

    // The end of the dialogue: no more commands, and what still comes is
    // read and dropped until the remote side closes.
    void Finish() {
        try {
            socket_.SetTimeouts(kClosingTimeoutMs, kClosingTimeoutMs);
        } catch (int) {
            // The close below has no more to wait for.
        }
        socket_.Disconnect();
    }

  private:
    WinSocket socket_;
    const std::atomic<bool>& stop_;
    std::string buffer_;
};

RemoteConnection::RemoteConnection(RemoteTarget target, Notify notify)
    : DayConnection(std::move(notify)), target_(std::move(target)), thread_([this] { Run(); }) {}

RemoteConnection::~RemoteConnection() {
    Stop();
}

void RemoteConnection::Stop() {
    RaiseStop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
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
            Listed(std::move(files));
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

int RemoteConnection::ReadAvailable(WinSocket& data, std::FILE* copy) {
    char chunk[kDataChunk];
    std::size_t count = 0;
    try {
        if (!data.WaitReadable(milliseconds(0))) {
            return 0;
        }
        count = data.Receive(chunk, sizeof chunk);
    } catch (int error) {
        return error == platform::kWsaNotConnected ? -1 : -2;  // closed, or broken
    }
    const std::string_view piece(chunk, count);
    const std::size_t lastEnd = piece.find_last_of("\r\n");
    lineSoFar_ =
        lastEnd == std::string_view::npos ? lineSoFar_ + piece.size() : piece.size() - lastEnd - 1;
    transferred_ += piece.size();
    if (lineSoFar_ > kLongestLine || transferred_ > largestTransfer) {
        overLimit_ = lineSoFar_ > kLongestLine ? kLineTooLong : TransferTooLarge(largestTransfer);
        return -2;
    }
    std::fwrite(chunk, 1, piece.size(), copy);
    received_ += static_cast<std::uint32_t>(count);
    return static_cast<int>(count);
}

// One SEND: the previous file's data connection closed, the copy started
// afresh, the remote system's connection back taken, and what it sends read
// until half a second passes without a byte.
bool RemoteConnection::Transfer(Channel& command, TcpListener& listener, const Endpoint& remote,
                                const std::string& name, const std::string& copyPath,
                                std::unique_ptr<WinSocket>& data, std::FILE*& copy) {
    std::string reply;
    if (data) {
        std::fclose(copy);
        copy = nullptr;
        Close(data);
        if (!command.ReadLine(reply)) {
            Fail(kConnectionLost);
            return false;
        }
    }
    copy = std::fopen(copyPath.c_str(), "wb");
    if (copy == nullptr ||
        !command.SendLine("SEND " + name + " " + std::to_string(listener.Port())) ||
        !command.ReadLine(reply)) {
        Fail(kConnectionLost);
        return false;
    }
    expected_ = RemoteExpectedSize(reply);
    received_ = 0;
    transferred_ = 0;
    lineSoFar_ = 0;
    if (!(data = listener.AcceptFrom(remote, dataConnectLimit, stop_))) {
        Fail(kConnectionLost);
        return false;
    }
    SetDone();
    int result = 0;
    for (int quiet = 0; quiet < kQuietLooksThatEndAFile && !stop_;) {
        result = ReadAvailable(*data, copy);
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
bool RemoteConnection::Follow(Channel& command, WinSocket& data, std::FILE* copy) {
    if (command.HasWaiting()) {
        std::string line;
        if (!command.ReadLine(line)) {
            Fail(kConnectionLost);
            return false;
        }
        if (!IsRemoteDayLine(line)) {
            Tell(RemoteNotice::kReconnect);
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

// After the list: the data port opened, then requests taken and followed
// until the stop flag, a failure or the remote system's end.
void RemoteConnection::Serve(Channel& command) {
    const std::optional<Endpoint> remote = command.Peer();
    if (!remote) {
        Fail(kConnectionLost);
        return;
    }
    std::unique_ptr<TcpListener> listener;
    try {
        listener = std::make_unique<TcpListener>(remote->family);
    } catch (int) {
        return;  // no port to be connected back to: the thread simply ends
    }
    std::unique_ptr<WinSocket> data;
    std::FILE* copy = nullptr;
    bool first = true;
    while (!stop_) {
        std::string name;
        std::string copyPath;
        if (TakeRequest(first ? kFirstRequestWait : kLaterRequestWait, name, copyPath)) {
            first = false;
            if (!Transfer(command, *listener, *remote, name, copyPath, data, copy)) {
                break;
            }
        }
        if (data && !Follow(command, *data, copy)) {
            break;
        }
    }
    if (copy != nullptr) {
        std::fclose(copy);
    }
    Close(data);
}

void RemoteConnection::Run() {
    std::unique_ptr<Channel> command;
    try {
        command = std::make_unique<Channel>(target_, stop_);
    } catch (int error) {
        Fail(ConnectFailure(target_, error));
    }
    if (command) {
        if (LogIn(*command) && List(*command)) {
            Serve(*command);
        }
        command->Finish();
    }
    SetEnded();
}
