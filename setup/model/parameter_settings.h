#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "setup/model/settings_change.h"

// The values of the Parameters key that the setup pages edit, with the
// defaults the applet shows when a value is absent. Each Load keeps the
// defaults for whatever cannot be read (the key is opened for reading only,
// so settings that may not be written are still shown) and gives the key's
// values as they stood; each Values gives the stored form, in writing order.

struct GeneralSettings {
    std::uint32_t smtpUseDunAddress = 1;
    std::string smtpServer = "localhost";
    std::uint32_t smtpPort = 25;
    std::string defaultMailbox = "postmaster";
    std::string defaultSender = "gannet";
    std::uint32_t poolThreads = 2;
};
GeneralSettings LoadGeneralSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const GeneralSettings& settings);

// The credentials for the SMTP server, plain here, scrambled in the registry.
struct SmtpAuthSettings {
    std::uint32_t smtpAuth = 0;
    std::string user;
    std::string password;
};
SmtpAuthSettings LoadSmtpAuthSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const SmtpAuthSettings& settings);

// How the connections are secured: SmtpSecurity (0 none, 1 STARTTLS when
// offered, 2 STARTTLS required, 3 TLS from the start), TlsVerify and
// TlsCaFile, which the pop accounts' secured connections use too.
struct TlsSettings {
    std::uint32_t smtpSecurity = 0;
    std::uint32_t tlsVerify = 1;
    std::string caFile;
};
TlsSettings LoadTlsSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const TlsSettings& settings);

// The Logging mask. The page shows some of its bits; the others stay as
// they were stored.
inline constexpr std::uint32_t kDefaultLoggingMask = 0x37;
std::uint32_t LoadLoggingMask(KeyAsRead& asRead);
// The stored mask with the shown bits replaced by the ticked ones.
std::uint32_t LoggingMaskFor(std::uint32_t stored, std::uint32_t shownBits,
                             std::uint32_t tickedBits);
std::vector<platform::RegValue> LoggingValues(std::uint32_t mask);

// Time-outs in seconds.
struct TimeoutSettings {
    std::uint32_t popTx = 60;
    std::uint32_t popRx = 120;
    std::uint32_t smtpTx = 15;
    std::uint32_t smtpRx = 30;
};
TimeoutSettings LoadTimeoutSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const TimeoutSettings& settings);
