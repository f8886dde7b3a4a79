#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EventLog;
class RegistryKey;

// The collector's settings, named after their registry values, with the
// collector's defaults beside them. Time-outs are stored in seconds and held
// in milliseconds once loaded.

// Values of the Parameters key that a session uses.
struct GlobalSettings {
    std::uint32_t PopTxTimeout = 60;
    std::uint32_t PopRxTimeout = 120;
    std::uint32_t RemoveEnvelopeFields = 0;
    std::string SmtpServer = "localhost";
    std::uint32_t SmtpPort = 25;
    std::uint32_t SmtpTxTimeout = 15;
    std::uint32_t SmtpRxTimeout = 30;
    std::uint32_t SmtpUseDunAddress = 1;
    std::string DefaultSender;
    std::uint32_t SmtpAuth = 0;
    std::string SmtpAuthUser;  // scrambled in the registry
    std::string SmtpAuthPass;  // scrambled in the registry
    std::uint32_t SmtpDisableEhlo = 0;
    std::uint32_t UniqueIdFilter = 1;
    std::uint32_t SmtpSecurity = 0;  // SmtpSecurity values below
    std::uint32_t TlsVerify = 1;     // 0: certificates are not checked
    std::string TlsCaFile;           // further trusted certificates
};

// PopSecurity of an account: how its POP3 connection is secured.
enum PopSecurity : std::uint32_t { kPopPlain = 0, kPopStls = 1, kPopImplicitTls = 2 };
// SmtpSecurity: how the SMTP connection is secured.
enum SmtpSecurity : std::uint32_t {
    kSmtpPlain = 0,
    kSmtpStartTlsWhenOffered = 1,
    kSmtpStartTlsRequired = 2,
    kSmtpImplicitTls = 3
};

// Values of one account key (Collection followed by the account number).
struct AccountSettings {
    std::uint32_t Enabled = 1;
    std::uint32_t ConnectEnabled = 0;
    std::string Account;   // scrambled in the registry
    std::string Password;  // scrambled in the registry
    std::string Server;
    std::vector<std::string> Filter;
    std::optional<std::string> Field;  // the older single routing field
    std::string RemoveString;
    std::vector<std::string> Routing;
    std::string Mapping;
    std::int32_t LeaveDays = 0;
    std::uint32_t LoginMethod = 0;
    std::uint32_t MaxMessages = 0;
    std::uint32_t PopSecurity = kPopPlain;
};

// The optional connection made to some host before collecting.
struct TickleSettings {
    std::string ConnectServer;
    std::string ConnectMessage;
    std::optional<std::uint32_t> ConnectPort;  // no default
};

// Reads the Parameters values in their fixed order; a failed read keeps the
// default. Time-outs end up in milliseconds.
void LoadGlobalSettings(RegistryKey& parameters, GlobalSettings& settings);

// Reads the account's collection values and applies the legacy Field rule.
// Enabled and ConnectEnabled are read separately, before everything else.
void LoadAccountSettings(RegistryKey& account, AccountSettings& settings);

void LoadTickleSettings(RegistryKey& account, TickleSettings& settings);

// Replaces the four scrambled values by their plain text.
void DecryptCredentials(GlobalSettings& global, AccountSettings& account);

// Whether the account's Server, SmtpServer and SmtpPort name a host and port
// for sure; an error line for each that does not, naming the account and the
// value. The session connects to nothing unless all do.
bool ServerSettingsValid(const GlobalSettings& global, const AccountSettings& account,
                         EventLog& log);
