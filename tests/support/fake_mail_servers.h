#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_peer.h"

// A scripted POP3 server holding a mailbox, for the error paths that a real
// server will not produce on demand. It serves one connection at a time (up
// to `connections`), applies DELE only on QUIT like a real server, and
// records every command it received.
class FakePop3 {
  public:
    struct Message {
        std::string uniqueId;
        std::string content;  // as stored, CR LF line ends, without dot-stuffing
    };

    struct Faults {
        std::string greeting = "+OK fake POP3 ready <1896.697170952@dbc.mtview.ca.us>";
        std::map<std::string, std::string> refuse;  // command word -> reply instead of +OK
        int omitUidlLines = 0;                      // listing lines left out at the end
        int extraUidlLines = 0;                     // bogus listing lines added at the end
        int dropInRetrOf = 0;                       // message number; 0: none
        std::size_t dropAfterBytes = 0;             // of that message's data
        std::vector<std::string> capabilities;      // CAPA's listing; none: CAPA refused
        int replyDelayMs = 0;                       // before each reply, as a server far away
        // At QUIT the deletions are applied, but the reply never comes: the
        // connection is cut, or held (without a word) until the client goes.
        bool quitCutBeforeReply = false;
        bool quitHeldBeforeReply = false;
        // AUTH XOAUTH2 in two steps only ("AUTH XOAUTH2", "+ ", the
        // response), taking this response; another gets the error report.
        // "AUTH XOAUTH2 response" on one line is a protocol error.
        std::string xoauth2;
    };

    // port: 0 for any free one (or the one of SamePortForAll), or the port of
    // an earlier server that has finished (the same server again, as the
    // next run finds it).
    FakePop3(std::vector<Message> mailbox, Faults faults, int connections = 1, int port = 0);

    // From now on every server made with port 0 listens on this port (0:
    // any free one again), so that consecutive servers of a test are the
    // same server to the collector, with the same store. Each must have
    // finished before the next is made.
    static void SamePortForAll(int port) { portForAll_ = port; }

    int Port() const { return peer_->Port(); }
    std::vector<std::string> Commands();
    // How many commands had the next one behind them, already sent, when
    // their reply went out: 0 for a client that waits for every reply.
    int CommandsSentAhead();
    std::vector<std::string> Mailbox();  // unique ids still there
    // Waits for the connections to end.
    void Finish() { peer_->StopListening(); }

  private:
    void Serve(int connection);
    // The two-step XOAUTH2 exchange after command; false when the client went.
    bool Xoauth2(int connection, const std::string& command);

    static inline int portForAll_ = 0;
    std::mutex mutex_;
    std::vector<Message> mailbox_;
    Faults faults_;
    std::vector<std::string> commands_;
    int sentAhead_ = 0;
    std::unique_ptr<LoopbackPeer> peer_;
};

// A scripted SMTP server that records each transaction. Replies to RCPT TO
// and to the end of data can be chosen per address or message.
class FakeSmtp {
  public:
    struct Transaction {
        std::string sender;
        std::vector<std::string> recipients;
        std::string data;  // as received, dot-stuffing undone
    };

    struct Replies {
        std::function<std::string(const std::string& address)> rcpt;  // default "250 ok"
        std::string data = "354 go ahead";
        std::string endOfData = "250 queued";
        std::string mail = "250 ok";
        std::string rset = "250 ok";
        std::size_t dropInDataAfterBytes = 0;  // 0: never
        // The reply to MAIL FROM per sender; default: `mail` for every one.
        std::function<std::string(const std::string& sender)> mailFor;
        bool pipelining = false;  // PIPELINING offered in the EHLO reply
        std::string stallAt;      // a command word never answered: silence from there on
        int replyDelayMs = 0;     // before each reply, as a server far away
    };

    explicit FakeSmtp(Replies replies, int connections = 1, bool everyAddress = false);

    int Port() const { return peer_->Port(); }
    std::vector<std::string> Commands();
    // The transactions that got past the end of data with a 250.
    std::vector<Transaction> Delivered();
    // How many commands had the next one behind them, already sent, when
    // their reply went out.
    int CommandsSentAhead();
    void Finish() { peer_->StopListening(); }

  private:
    void Serve(int connection);

    std::mutex mutex_;
    Replies replies_;
    std::vector<std::string> commands_;
    std::vector<Transaction> delivered_;
    int sentAhead_ = 0;
    std::unique_ptr<LoopbackPeer> peer_;
};
