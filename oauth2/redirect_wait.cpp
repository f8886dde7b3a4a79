/*
 * Receives the end of a browser sign-in. Listen binds a non-blocking listener on a loopback port
 * the system picks. Wait then polls that listener, an optional input descriptor and every open
 * connection together until the deadline. It buffers each connection's bytes until a blank line
 * ends the request, and the input until a newline. The first request or pasted line that
 * ReadRedirectAddress accepts ends the wait, and Wait closes the listener itself, so one
 * RedirectWait serves one sign-in.
 */
#include "oauth2/redirect_wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "oauth2/server_answer.h"
#include "oauth2/url_query.h"

namespace {

using Clock = std::chrono::steady_clock;

// A browser's request is a line and some headers; a pasted address one line.
constexpr std::size_t kLargestRequest = 8192;
// Browsers open a connection or two ahead; more than this at once is no browser.
constexpr std::size_t kMostConnections = 8;
// A connection that has not sent its whole request by then is closed.
constexpr auto kConnectionTime = std::chrono::seconds(10);

// One accepted browser connection: its non-blocking socket, the bytes read so far, and the time
// after which it is closed unanswered.
struct Connection {
    int descriptor;
    std::string request;
    Clock::time_point until;
};

// Sends the whole reply in one non-blocking call, then shuts the write side so the browser sees
// the page end. The caller still closes the descriptor.
void Answer(int descriptor, const char* status, const std::string& page) {
    const std::string reply = std::string("HTTP/1.1 ") + status +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(page.size()) +
                              "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page;
    // A fresh socket's buffer takes a page this small at once; a peer that
    // is not reading gets what fits.
    (void)send(descriptor, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(descriptor, SHUT_WR);
}

std::string PageFor(const RedirectAnswer& answer, const std::string& expectedState) {
    // The state is compared first, so a foreign answer carrying an error still gets the
    // foreign-answer page.
    if (answer.state != expectedState) {
        return "This answer does not belong to the sign-in gannet-oauth2 was waiting for; it has "
               "stopped without keeping anything.\n";
    }
    if (!answer.error.empty()) {
        return "The sign-in was not completed (" + answer.error +
               "). gannet-oauth2 has stopped; you may close this page.\n";
    }
    return "gannet-oauth2 has received the sign-in. You may close this page and return to the "
           "terminal.\n";
}

// The request in connection, once whole: true with the answer when it is the
// redirect; any other request is answered and the connection closed.
bool TakeRequest(Connection& connection, const std::string& expectedState, RedirectAnswer& answer) {
    const std::string& request = connection.request;
    // From "GET /?code=c&state=s HTTP/1.1" the target is "/?code=c&state=s" and its path "/"
    // passes. Any other method, a path such as "/favicon.ico", or a line that cannot be read gets
    // 404.
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t targetEnd = line.find(' ', 4);
    const std::string target = line.compare(0, 4, "GET ") == 0 && targetEnd != std::string::npos
                                   ? line.substr(4, targetEnd - 4)
                                   : "";
    if (target.substr(0, target.find('?')) != "/") {
        Answer(connection.descriptor, "404 Not Found", "Not found.\n");
        return false;
    }
    if (!ReadRedirectAddress(target, answer)) {
        Answer(connection.descriptor, "400 Bad Request", "This address holds no sign-in.\n");
        return false;
    }
    // Returns true for any redirect that reads, whether its state matches or not. The page tells
    // the browser which, and answer carries the state out for the caller to compare.
    Answer(connection.descriptor, "200 OK", PageFor(answer, expectedState));
    return true;
}

// Erasing shifts later connections down one place, which is why every loop that closes walks the
// indices from the top.
void Close(std::vector<Connection>& connections, std::size_t index) {
    close(connections[index].descriptor);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

bool ReadRedirectAddress(std::string_view address, RedirectAnswer& answer) {
    const std::size_t question = address.find('?');
    std::string_view query =
        question == std::string_view::npos ? address : address.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const QueryFields fields = ParseQuery(query);
    answer.code = FieldOf(fields, "code");
    answer.state = FieldOf(fields, "state");
    answer.error = OneLine(FieldOf(fields, "error"));
    answer.errorDescription = OneLine(FieldOf(fields, "error_description"));
    // An error alone is enough; a code counts only when IsTokenText accepts it.
    return (!answer.code.empty() && IsTokenText(answer.code)) || !answer.error.empty();
}

RedirectWait::~RedirectWait() {
    if (listener_ >= 0) {
        close(listener_);
    }
}

Problem RedirectWait::Listen() {
    // The zeroed address leaves port 0, so bind gets a free port and getsockname reads back which
    // one. SOCK_NONBLOCK lets Wait's accept loop stop when no connection is pending.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {kOauth2Unreachable,
                std::string("cannot listen on 127.0.0.1 for the browser: ") + std::strerror(errno)};
    }
    port_ = ntohs(address.sin_port);
    return {};
}

std::string RedirectWait::RedirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

Problem RedirectWait::Wait(int input, Clock::time_point deadline, const std::string& expectedState,
                           std::FILE* out, RedirectAnswer& answer) {
    std::vector<Connection> connections;
    std::string pasted;
    bool inputOpen = input >= 0;
    bool found = false;
    while (!found) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            break;
        }
        Clock::time_point wake = deadline;
        // Stale connections are closed before polling. wake becomes the nearest of their limits
        // and the deadline, so poll never sleeps past either.
        for (std::size_t i = connections.size(); i-- > 0;) {
            if (connections[i].until <= now) {
                Close(connections, i);
            } else {
                wake = std::min(wake, connections[i].until);
            }
        }
        // Slot 0 is the listener and slot 1 the input (-1, which poll skips, when there is none or
        // it has closed). Slot i+2 is connection i.
        std::vector<pollfd> watched{{listener_, POLLIN, 0}, {inputOpen ? input : -1, POLLIN, 0}};
        for (const Connection& connection : connections) {
            watched.push_back({connection.descriptor, POLLIN, 0});
        }
        // Rounded up so poll does not return a fraction early and spin. A timeout or an
        // interrupted poll just starts the next pass, which checks the deadline.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        if (poll(watched.data(), watched.size(), static_cast<int>(milliseconds)) <= 0) {
            continue;
        }
        // Connections are served before new ones are accepted, so watched still lines up with
        // connections. Walking downward keeps that true as Close removes entries.
        for (std::size_t i = connections.size(); i-- > 0 && !found;) {
            if (watched[i + 2].revents == 0) {
                continue;
            }
            Connection& connection = connections[i];
            char buffer[4096];
            const ssize_t got = recv(connection.descriptor, buffer, sizeof buffer, 0);
            if (got <= 0) {
                Close(connections, i);
                continue;
            }
            connection.request.append(buffer, static_cast<std::size_t>(got));
            if (connection.request.size() > kLargestRequest) {
                Answer(connection.descriptor, "431 Request Header Fields Too Large",
                       "Request too large.\n");
                Close(connections, i);
            } else if (connection.request.find("\r\n\r\n") != std::string::npos) {
                found = TakeRequest(connection, expectedState, answer);
                Close(connections, i);
            }
        }
        if (!found && watched[1].revents != 0) {
            char buffer[4096];
            const ssize_t got = read(input, buffer, sizeof buffer);
            if (got <= 0) {
                inputOpen = false;  // no terminal: the browser alone can answer
            } else {
                pasted.append(buffer, static_cast<std::size_t>(got));
            }
            // Each whole line is trimmed and blank lines are ignored. Any other line that cannot
            // be read earns a hint, while a part with no newline yet waits for more input.
            for (std::size_t end; !found && (end = pasted.find('\n')) != std::string::npos;) {
                std::string line = pasted.substr(0, end);
                pasted.erase(0, end + 1);
                line.erase(line.find_last_not_of(" \t\r") + 1);
                line.erase(0, line.find_first_not_of(" \t"));
                found = !line.empty() && ReadRedirectAddress(line, answer);
                if (!line.empty() && !found) {
                    std::fputs(
                        "That address holds no code: paste the whole address from the "
                        "browser's address bar, http://127.0.0.1:...\n",
                        out);
                    std::fflush(out);
                }
            }
            // An input that never sends a newline is dropped once it passes the request bound.
            if (pasted.size() > kLargestRequest) {
                pasted.clear();
            }
        }
        if (!found && watched[0].revents != 0) {
            // accept4 is repeated until it fails, which for the non-blocking listener means no
            // connection is left waiting. At the limit, each new connection closes the oldest, at
            // index 0.
            for (int accepted; (accepted = accept4(listener_, nullptr, nullptr,
                                                   SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                if (connections.size() >= kMostConnections) {
                    Close(connections, 0);
                }
                connections.push_back({accepted, "", Clock::now() + kConnectionTime});
            }
        }
    }
    for (std::size_t i = connections.size(); i-- > 0;) {
        Close(connections, i);
    }
    // listener_ is reset so the destructor does not close the descriptor a second time.
    close(listener_);
    listener_ = -1;
    if (!found) {
        return {kOauth2NotSignedIn,
                "no sign-in came back from the browser in time; run init again"};
    }
    return {};
}
