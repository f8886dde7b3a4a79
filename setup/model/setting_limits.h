#pragma once

#include <cstdint>
#include <string>

// What the collector can use of each value the applet edits, and the
// message that names the field and the allowed range when an edited value
// lies outside it. Every check gives an empty text when the value is usable.

struct NumberLimit {
    const char* field;  // the field's label, without its colon
    std::int64_t lowest;
    std::int64_t highest;
};

// A port beyond 65535 cannot be connected to, and 0 is no port.
inline constexpr NumberLimit kSmtpPortLimit{"Smtp Port", 1, 65535};
// The collector starts at most 100 workers; 0 would collect nothing.
inline constexpr NumberLimit kThreadsLimit{"Threads", 1, 100};
// Seconds: 0 would wait for ever, and a session stuck for more than an hour
// on one read holds up the whole run.
inline constexpr NumberLimit kPopTxTimeoutLimit{"Pop Transmission timeout", 1, 3600};
inline constexpr NumberLimit kPopRxTimeoutLimit{"Pop Receive timeout", 1, 3600};
inline constexpr NumberLimit kSmtpTxTimeoutLimit{"Smtp Transmission timeout", 1, 3600};
inline constexpr NumberLimit kSmtpRxTimeoutLimit{"Smtp Receive timeout", 1, 3600};
// -1 for ever, 0 delete once delivered, 1 to 30 days.
inline constexpr NumberLimit kLeaveDaysLimit{"Leave email on server for", -1, 30};

std::string NumberProblem(const NumberLimit& limit, std::int64_t value);

// A text field that must not be empty (blanks only count as empty).
std::string EmptyProblem(const char* field, const std::string& text);

// A server given as "host" or "host:port": a host, and a port from 1 to
// 65535 when one is given.
std::string ServerProblem(const char* field, const std::string& server);

// Whether a pop server's port is the one for TLS from the start while the
// connection is not secured: one line to show beside the fields, or empty.
std::string PlainToTlsPortWarning(const std::string& server, std::uint32_t popSecurity);

// A file of further trusted certificates: it must exist, be readable and
// hold at least one certificate in PEM form.
std::string CertificateFileProblem(const std::string& path);
