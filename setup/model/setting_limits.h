#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_schema.h"

// What the collector can use of each value the applet edits, and the
// message that names the field and the allowed range when an edited value
// lies outside it. Every check gives an empty text when the value is usable.

// A field's label (without its colon) and the range of the value it edits,
// which the schema gives.
struct NumberLimit {
    const char* field;
    std::int64_t lowest;
    std::int64_t highest;

    constexpr NumberLimit(const char* label, const settings::Setting& setting)
        : field(label), lowest(setting.range->lowest), highest(setting.range->highest) {}
};

inline constexpr NumberLimit kSmtpPortLimit{"Smtp Port", settings::kSmtpPort};
inline constexpr NumberLimit kThreadsLimit{"Threads", settings::kPoolThreads};
inline constexpr NumberLimit kPopTxTimeoutLimit{"Pop Transmission timeout",
                                                settings::kPopTxTimeout};
inline constexpr NumberLimit kPopRxTimeoutLimit{"Pop Receive timeout", settings::kPopRxTimeout};
inline constexpr NumberLimit kSmtpTxTimeoutLimit{"Smtp Transmission timeout",
                                                 settings::kSmtpTxTimeout};
inline constexpr NumberLimit kSmtpRxTimeoutLimit{"Smtp Receive timeout", settings::kSmtpRxTimeout};
inline constexpr NumberLimit kLeaveDaysLimit{"Leave email on server for", settings::kLeaveDays};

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
