#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "settings/settings_schema.h"
#include "setup/model/settings_change.h"

// The values of the Parameters key that the setup pages edit, with the
// defaults the applet shows when a value is absent (the schema's, for the
// applet). Each Load keeps the
// defaults for whatever cannot be read (the key is opened for reading only,
// so settings that may not be written are still shown) and gives the key's
// values as they stood; each Values gives the stored form, in writing order.

// Every value of the Parameters key as it stands; none when it cannot be read.
KeyAsRead LoadParameterValues();

struct GeneralSettings {
    std::uint32_t smtpUseDunAddress = settings::kSmtpUseDunAddress.Dword(settings::Reader::kApplet);
    std::string smtpServer = settings::kSmtpServer.Text(settings::Reader::kApplet);
    std::uint32_t smtpPort = settings::kSmtpPort.Dword(settings::Reader::kApplet);
    std::string defaultMailbox = settings::kDefaultMailbox.Text(settings::Reader::kApplet);
    std::string defaultSender = settings::kDefaultSender.Text(settings::Reader::kApplet);
    std::uint32_t poolThreads = settings::kPoolThreads.Dword(settings::Reader::kApplet);
};
GeneralSettings LoadGeneralSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const GeneralSettings& settings);

// The SMTP log-in: the user and password (plain here, scrambled in the
// registry), or the user and the command that prints an OAuth 2.0 token.
struct SmtpAuthSettings {
    std::uint32_t smtpAuth = settings::kSmtpAuth.Dword(settings::Reader::kApplet);
    std::string user = settings::kSmtpAuthUser.Text(settings::Reader::kApplet);
    std::string password = settings::kSmtpAuthPass.Text(settings::Reader::kApplet);
    std::uint32_t loginMethod = settings::kSmtpLoginMethod.Dword(settings::Reader::kApplet);
    std::string tokenCommand = settings::kSmtpTokenCommand.Text(settings::Reader::kApplet);
};
SmtpAuthSettings LoadSmtpAuthSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const SmtpAuthSettings& settings);

// How the connections are secured: SmtpSecurity, TlsVerify and TlsCaFile,
// which the pop accounts' secured connections use too.
struct TlsSettings {
    std::uint32_t smtpSecurity = settings::kSmtpSecurity.Dword(settings::Reader::kApplet);
    std::uint32_t tlsVerify = settings::kTlsVerify.Dword(settings::Reader::kApplet);
    std::string caFile = settings::kTlsCaFile.Text(settings::Reader::kApplet);
};
TlsSettings LoadTlsSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const TlsSettings& settings);

// The Logging mask. The page shows some of its bits; the others stay as
// they were stored.
inline constexpr std::uint32_t kDefaultLoggingMask =
    settings::kLogging.Dword(settings::Reader::kApplet);
std::uint32_t LoadLoggingMask(KeyAsRead& asRead);
// The stored mask with the shown bits replaced by the ticked ones.
std::uint32_t LoggingMaskFor(std::uint32_t stored, std::uint32_t shownBits,
                             std::uint32_t tickedBits);
std::vector<platform::RegValue> LoggingValues(std::uint32_t mask);

// Time-outs in seconds.
struct TimeoutSettings {
    std::uint32_t popTx = settings::kPopTxTimeout.Dword(settings::Reader::kApplet);
    std::uint32_t popRx = settings::kPopRxTimeout.Dword(settings::Reader::kApplet);
    std::uint32_t smtpTx = settings::kSmtpTxTimeout.Dword(settings::Reader::kApplet);
    std::uint32_t smtpRx = settings::kSmtpRxTimeout.Dword(settings::Reader::kApplet);
};
TimeoutSettings LoadTimeoutSettings(KeyAsRead& asRead);
std::vector<platform::RegValue> Values(const TimeoutSettings& settings);
