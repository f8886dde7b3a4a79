/*
 * Scripted POP3 and SMTP servers on loopback. Each constructor gives LoopbackPeer a lambda that
 * runs Serve on a connection's descriptor. Serve reads CR LF lines with ReceiveLine, records them
 * under mutex_, and answers with SendAll, following what the Faults or Replies settings ask for.
 * The accessors return copies taken under the same mutex, so a test can read them while a
 * connection is still being served. Serve captures this, so a server must outlive its connections,
 * which Finish waits for.
 */
#include "tests/support/fake_mail_servers.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

namespace {

// The first space-separated word in upper case, so "retr 3" gives "RETR"; a line without a space
// gives the whole line.
std::string Word(const std::string& command) {
    std::string word = command.substr(0, command.find(' '));
    for (char& c : word) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// The message as a POP3 server sends it after "+OK": dot-stuffed, ending in ".".
std::string Stuffed(const std::string& content) {
    // Each line that starts with '.' gets one more, a missing final CR LF is added, and ".\r\n"
    // closes the data: "a\r\n.b" gives "a\r\n..b\r\n.\r\n", and empty content gives only ".\r\n".
    std::string out;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find("\r\n", start);
        std::size_t next = end == std::string::npos ? content.size() : end + 2;
        if (content[start] == '.') {
            out += '.';
        }
        out += content.substr(start, next - start);
        start = next;
    }
    if (!out.empty() && out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out += "\r\n";
    }
    return out + ".\r\n";
}

}  // namespace

FakePop3::FakePop3(std::vector<Message> mailbox, Faults faults, int connections, int port)
    : mailbox_(std::move(mailbox)), faults_(std::move(faults)) {
    LoopbackPeer::Options options;
    options.connections = connections;
    // An explicit port wins; otherwise the shared port set by SamePortForAll is used, where 0 asks
    // for any free port.
    options.port = port != 0 ? port : portForAll_;
    // peer_ is the last member declared, so it is destroyed before the mailbox, faults and records
    // that Serve uses.
    peer_ = std::make_unique<LoopbackPeer>([this](int fd) { Serve(fd); }, options);
}

std::vector<std::string> FakePop3::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

int FakePop3::CommandsSentAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sentAhead_;
}

// Only the unique ids are copied, in mailbox order, so deletions applied at QUIT show up here.
std::vector<std::string> FakePop3::Mailbox() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    for (const Message& message : mailbox_) {
        ids.push_back(message.uniqueId);
    }
    return ids;
}

// Serve calls this while holding mutex_, so recording commands_ here is guarded, but the accessors
// wait while ReceiveLine blocks.
bool FakePop3::Xoauth2(int fd, const std::string& command) {
    // The one-line form gets an error but returns true, so the connection stays open for further
    // commands.
    if (command != "AUTH XOAUTH2") {
        SendAll(fd, "-ERR Protocol error\r\n");
        return true;
    }
    SendAll(fd, "+ \r\n");
    std::optional<std::string> response = ReceiveLine(fd);
    if (!response) {
        return false;
    }
    commands_.push_back(*response);
    if (*response == faults_.xoauth2) {
        SendAll(fd, "+OK welcome\r\n");
        return true;
    }
    // Any other response gets this fixed continuation challenge, and the client's answer is
    // recorded before the failure reply.
    SendAll(fd, "+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=\r\n");
    std::optional<std::string> answer = ReceiveLine(fd);
    if (!answer) {
        return false;
    }
    commands_.push_back(*answer);
    SendAll(fd, "-ERR [AUTH] Authentication failed.\r\n");
    return true;
}

void FakePop3::Serve(int fd) {
    SendAll(fd, faults_.greeting + "\r\n");
    // Deletions are kept per connection and applied only at QUIT, so a connection that drops
    // leaves the mailbox untouched.
    std::set<std::size_t> deleted;
    while (std::optional<std::string> line = ReceiveLine(fd)) {
        // The lock covers the whole handling of a command and is released only during the reply
        // delay and while QUIT is held.
        std::unique_lock<std::mutex> lock(mutex_);
        commands_.push_back(*line);
        if (faults_.replyDelayMs > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(faults_.replyDelayMs));
            lock.lock();
        }
        int waiting = 0;
        // Bytes already waiting in the socket after a command was read mean the client sent the
        // next command without waiting for this reply.
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            ++sentAhead_;
        }
        std::string word = Word(*line);
        // A refused word gets its configured reply before any other handling, even QUIT, and the
        // connection then goes on.
        auto refused = faults_.refuse.find(word);
        if (refused != faults_.refuse.end()) {
            SendAll(fd, refused->second + "\r\n");
            continue;
        }
        // The number follows the word; atoi gives 0 when none follows, which valid rejects, so
        // "RETR 3" selects index 2. For 0 the index wraps, but it is used only when valid.
        int number = std::atoi(line->c_str() + std::min(line->size(), word.size()));
        bool valid = number >= 1 && static_cast<std::size_t>(number) <= mailbox_.size();
        std::size_t index = static_cast<std::size_t>(number - 1);
        if (word == "STAT") {
            SendAll(fd, "+OK " + std::to_string(mailbox_.size()) + " 1000\r\n");
        } else if (word == "UIDL") {
            std::string listing = "+OK\r\n";
            std::size_t listed =
                mailbox_.size() -
                std::min<std::size_t>(mailbox_.size(),
                                      static_cast<std::size_t>(faults_.omitUidlLines));
            for (std::size_t i = 0; i < listed; ++i) {
                listing += std::to_string(i + 1) + " " + mailbox_[i].uniqueId + "\r\n";
            }
            for (int i = 0; i < faults_.extraUidlLines; ++i) {
                listing += std::to_string(listed + static_cast<std::size_t>(i) + 1) + " extra\r\n";
            }
            SendAll(fd, listing + ".\r\n");
        } else if (word == "LIST") {
            std::string listing = "+OK\r\n";
            for (std::size_t i = 0; i < mailbox_.size(); ++i) {
                listing += std::to_string(i + 1) + " " +
                           std::to_string(mailbox_[i].content.size()) + "\r\n";
            }
            SendAll(fd, listing + ".\r\n");
        } else if (word == "TOP" && valid) {
            // Only "TOP n 0": the header and the empty line after it.
            const std::string& content = mailbox_[index].content;
            // Whatever line count was asked for, the reply is the header up to and including the
            // blank line, or the whole content if there is no blank line.
            const std::size_t end = content.find("\r\n\r\n");
            SendAll(fd, "+OK\r\n" + Stuffed(end == std::string::npos ? content
                                                                     : content.substr(0, end + 4)));
        } else if (word == "RETR" && valid) {
            std::string data = Stuffed(mailbox_[index].content);
            // Only the first dropAfterBytes of the stuffed data go out, under a shorter +OK, and
            // the handler returns without applying deletions.
            if (number == faults_.dropInRetrOf) {
                SendAll(fd, "+OK\r\n" + data.substr(0, faults_.dropAfterBytes));
                return;  // the connection drops in the middle of the message
            }
            SendAll(fd, "+OK message follows\r\n" + data);
        } else if (word == "DELE" && valid) {
            deleted.insert(index);
            SendAll(fd, "+OK deleted\r\n");
        } else if (word == "QUIT") {
            // Deletions are applied under the lock before any reply. When QUIT is held, the lock
            // is released and input is read until the client closes; in both fault cases no reply
            // is sent.
            std::vector<Message> kept;
            for (std::size_t i = 0; i < mailbox_.size(); ++i) {
                if (deleted.count(i) == 0) {
                    kept.push_back(mailbox_[i]);
                }
            }
            mailbox_ = std::move(kept);
            if (faults_.quitHeldBeforeReply) {
                lock.unlock();
                while (ReceiveLine(fd)) {
                }
            }
            if (!faults_.quitCutBeforeReply && !faults_.quitHeldBeforeReply) {
                SendAll(fd, "+OK bye\r\n");
            }
            return;
        } else if (word == "CAPA" && !faults_.capabilities.empty()) {
            std::string listing = "+OK capability list follows\r\n";
            for (const std::string& capability : faults_.capabilities) {
                listing += capability + "\r\n";
            }
            SendAll(fd, listing + ".\r\n");
        } else if (word == "AUTH" && !faults_.xoauth2.empty()) {
            if (!Xoauth2(fd, *line)) {
                return;
            }
        } else if (word == "USER" || word == "PASS" || word == "APOP" || word == "NOOP") {
            // These are accepted without any credential check.
            SendAll(fd, "+OK\r\n");
        } else {
            SendAll(fd, "-ERR what\r\n");
        }
    }
}

FakeSmtp::FakeSmtp(Replies replies, int connections, bool everyAddress)
    : replies_(std::move(replies)) {
    if (!replies_.rcpt) {
        // Without a rcpt function every recipient is accepted.
        replies_.rcpt = [](const std::string&) { return std::string("250 ok"); };
    }
    LoopbackPeer::Options options;
    options.connections = connections;
    options.everyAddress = everyAddress;
    peer_ = std::make_unique<LoopbackPeer>([this](int fd) { Serve(fd); }, options);
}

std::vector<std::string> FakeSmtp::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<FakeSmtp::Transaction> FakeSmtp::Delivered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

int FakeSmtp::CommandsSentAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sentAhead_;
}

void FakeSmtp::Serve(int fd) {
    SendAll(fd, "220 fake SMTP ready\r\n");
    Transaction current;
    bool inTransaction = false;  // MAIL FROM accepted, as a real server keeps it
    while (std::optional<std::string> line = ReceiveLine(fd)) {
        std::string word = Word(*line);
        std::string reply;
        // The delay comes before the lock is taken, so the accessors are not held up by it.
        if (replies_.replyDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(replies_.replyDelayMs));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(*line);
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 && word != "DATA") {
                ++sentAhead_;
            }
        }
        // The stalled command is still recorded; from then on input is read until the client
        // closes, and nothing is answered.
        if (word == replies_.stallAt) {
            ReceiveAll(fd);  // until the client gives up
            return;
        }
        if (word == "EHLO") {
            // With pipelining the reply has two lines, the last being "250 PIPELINING".
            reply = replies_.pipelining ? "250-fake\r\n250 PIPELINING" : "250 fake";
        } else if (word == "HELO") {
            reply = "250 fake";
        } else if (word == "RSET") {
            current = Transaction{};
            inTransaction = false;
            reply = replies_.rset;
        } else if (word == "MAIL") {
            // The sender is taken from after '<' with the last character dropped, which assumes
            // the line ends in '>': "MAIL FROM:<a@b>" gives "a@b".
            std::string sender = line->substr(line->find('<') + 1);
            sender.pop_back();
            reply = replies_.mailFor ? replies_.mailFor(sender) : replies_.mail;
            // A second MAIL inside a transaction gets 503 whatever mailFor returned; only a 250
            // starts a new transaction.
            if (inTransaction) {
                reply = "503 nested MAIL";
            } else if (reply.compare(0, 3, "250") == 0) {
                current = Transaction{};
                current.sender = sender;
                inTransaction = true;
            }
        } else if (word == "RCPT") {
            std::string address = line->substr(line->find('<') + 1);
            address.pop_back();
            // RCPT before an accepted MAIL gets 503, and only recipients answered with 250 are
            // collected.
            reply = inTransaction ? replies_.rcpt(address) : "503 need MAIL first";
            if (reply.compare(0, 3, "250") == 0) {
                current.recipients.push_back(address);
            }
        } else if (word == "DATA") {
            // DATA with no accepted recipients gets 554 and no message is read. Any reply other
            // than 354 has already been sent, so the loop continues past the common send.
            const std::string dataReply =
                current.recipients.empty() ? "554 no valid recipients" : replies_.data;
            SendAll(fd, dataReply + "\r\n");
            if (dataReply.compare(0, 3, "354") != 0) {
                continue;
            }
            std::size_t received = 0;
            while (std::optional<std::string> data = ReceiveLine(fd)) {
                if (*data == ".") {
                    break;
                }
                // The count includes the CR LF of each line: with a threshold of 10 and lines
                // "abc" and "defgh", the count reaches 5 and then 12, and the handler returns
                // before storing "defgh".
                received += data->size() + 2;
                if (replies_.dropInDataAfterBytes != 0 &&
                    received >= replies_.dropInDataAfterBytes) {
                    return;  // the connection drops in the middle of the message
                }
                current.data +=
                    (!data->empty() && (*data)[0] == '.' ? data->substr(1) : *data) + "\r\n";
            }
            // The transaction ends whatever the end-of-data reply is, but it is recorded only
            // after a 250; current is reset by the next MAIL or RSET.
            reply = replies_.endOfData;
            inTransaction = false;
            if (reply.compare(0, 3, "250") == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                delivered_.push_back(current);
            }
        } else if (word == "QUIT") {
            // QUIT ends the connection right after 221, skipping the common send.
            SendAll(fd, "221 bye\r\n");
            return;
        } else {
            reply = "502 unknown";
        }
        SendAll(fd, reply + "\r\n");
    }
}
