#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the collector proves who it is to a POP3 or an SMTP server.
//
// Each mechanism is one small class in this folder that knows the account
// and answers the server's challenges, and nothing more; the table in
// login_mechanisms.cpp names them. Each protocol's framing sends, reads and
// logs, and loops over this interface: collector/pop3/pop_login.cpp (AUTH
// of RFC 5034, and POP3's own commands), collector/smtp/smtp_login.cpp (AUTH
// of RFC 4954). A new mechanism is one more file and one more line in the
// table. The OAuth 2.0 mechanisms (XOAUTH2, OAUTHBEARER) take the access
// token as the password.
//
// A challenge is the text of the server's line after the framing's prefix
// ("+ ", "334 "); a response is the text of the line sent, without its line
// end. Encoding is the mechanism's: LOGIN and MSN decode and encode Base64
// themselves, the prompted PLAIN dialogue is clear text, and each step says
// what the exchange log shows (never a password).
//
// USER/PASS and APOP are POP3 commands, not SASL. They are mechanisms all
// the same, so that the POP3 side logs in with one loop whatever the
// account's LoginMethod: their responses go out as commands of their own,
// and their challenge is the server's last status line, the greeting first
// (APOP's time stamp is in it), then each "+OK".
//
// A server that refuses with a challenge (OAuth 2.0's error report) is
// answered like any other challenge, with the fixed response the mechanism
// knows; its final reply then ends the log-in.

enum class LoginProtocol { kPop3, kSmtp };

// What a mechanism may know of the account and the server.
struct LoginContext {
    LoginProtocol protocol = LoginProtocol::kPop3;
    std::string host;  // the server as the settings name it (MSN's target)
    int port = 0;
    std::string user;
    std::string password;
};

// What the exchange log shows for a password.
inline constexpr const char* kKeptQuiet = "<keep it quiet>";

// A mechanism's next move.
struct LoginStep {
    enum class Kind {
        kWait,    // nothing to send: the server's next line decides
        kAnswer,  // send line
        kGiveUp,  // the log-in cannot go on: why, or nothing (the reply says it)
    };

    static LoginStep Wait() { return LoginStep{}; }
    // Logged as commands are: "> " and the line.
    static LoginStep Answer(std::string response);
    static LoginStep Answer(std::string response, std::string logged);
    // The error line, printf-style; none without a format.
    static LoginStep GiveUp();
    static LoginStep GiveUp(const char* format, ...) __attribute__((format(printf, 1, 2)));

    Kind kind = Kind::kWait;
    std::string line;   // kAnswer: the response, without CR LF
    std::string shown;  // kAnswer: the exchange log's text for it
    std::string why;    // kGiveUp: the error line; empty for none
};

class EventLog;

// For the framings: false when step gives up, its error line logged.
bool GoesOn(const LoginStep& step, EventLog& log);

class LoginMechanism {
  public:
    virtual ~LoginMechanism() = default;

    // As the server knows it, in "AUTH name".
    virtual std::string_view Name() const = 0;
    // True for USER/PASS and APOP (see above).
    virtual bool SpeaksPopCommands() const { return false; }
    // A mechanism whose challenges are security tokens longer than a reply
    // line (253 characters) reads up to this many instead, one line at a
    // time, as a token must never be cut nor joined to the next line.
    // 0: ordinary replies.
    virtual std::size_t LongestChallenge() const { return 0; }

    // Once "AUTH name" has left, before the server's first line is read:
    // Wait when ready, or GiveUp.
    virtual LoginStep Begin() { return LoginStep::Wait(); }
    // The response to challenge, or why the log-in cannot go on.
    virtual LoginStep Respond(std::string_view challenge) = 0;
    // Whether the mechanism has said all it has: a server's yes counts only
    // then.
    virtual bool Finished() const = 0;
    // What the server's error report said once it was answered (OAuth 2.0:
    // its status), for the error line of the refusal; empty when none came.
    virtual std::string Refusal() const { return ""; }
};

// The server's refusing reply for an error line, and the mechanism's
// Refusal after it: "-ERR Authentication failed. (status 401)".
std::string WithRefusal(const std::string& reply, const LoginMechanism& mechanism);
