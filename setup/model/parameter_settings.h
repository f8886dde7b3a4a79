#pragma once

#include <cstdint>
#include <string>

// The values of the Parameters key that the setup pages edit, with the
// defaults the applet shows when a value is absent. Each Load keeps the
// defaults for whatever cannot be read; each Save writes every value.

struct GeneralSettings {
    std::uint32_t smtpUseDunAddress = 1;
    std::string smtpServer = "localhost";
    std::uint32_t smtpPort = 25;
    std::string defaultMailbox = "postmaster";
    std::string defaultSender = "gannet";
    std::uint32_t poolThreads = 2;
};
GeneralSettings LoadGeneralSettings();
void SaveGeneralSettings(const GeneralSettings& settings);

// The credentials for the SMTP server, plain here, scrambled in the registry.
struct SmtpAuthSettings {
    std::uint32_t smtpAuth = 0;
    std::string user;
    std::string password;
};
SmtpAuthSettings LoadSmtpAuthSettings();
// False when the key cannot be created.
bool SaveSmtpAuthSettings(const SmtpAuthSettings& settings);

// How the connections are secured: SmtpSecurity (0 none, 1 STARTTLS when
// offered, 2 STARTTLS required, 3 TLS from the start), TlsVerify and
// TlsCaFile, which the pop accounts' secured connections use too.
struct TlsSettings {
    std::uint32_t smtpSecurity = 0;
    std::uint32_t tlsVerify = 1;
    std::string caFile;
};
TlsSettings LoadTlsSettings();
// False when the key cannot be created.
bool SaveTlsSettings(const TlsSettings& settings);

// The Logging mask. The page shows five of its bits and writes a mask made
// of those alone.
inline constexpr std::uint32_t kDefaultLoggingMask = 0x37;
std::uint32_t LoadLoggingMask();
void SaveLoggingMask(std::uint32_t mask);

// Time-outs in seconds.
struct TimeoutSettings {
    std::uint32_t popTx = 60;
    std::uint32_t popRx = 120;
    std::uint32_t smtpTx = 15;
    std::uint32_t smtpRx = 30;
};
TimeoutSettings LoadTimeoutSettings();
void SaveTimeoutSettings(const TimeoutSettings& settings);
