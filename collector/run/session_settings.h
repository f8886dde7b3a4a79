#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_schema.h"

class EventLog;
class RegistryKey;

// The collector's settings, named after their registry values, with the
// collector's defaults from the schema. Time-outs are stored in seconds and
// held in milliseconds once loaded.

// Values of the Parameters key that a session uses.
struct GlobalSettings {
    std::uint32_t PopTxTimeout = settings::kPopTxTimeout.Dword();
    std::uint32_t PopRxTimeout = settings::kPopRxTimeout.Dword();
    std::uint32_t RemoveEnvelopeFields = settings::kRemoveEnvelopeFields.Dword();
    std::string SmtpServer = settings::kSmtpServer.Text();
    std::uint32_t SmtpPort = settings::kSmtpPort.Dword();
    std::uint32_t SmtpTxTimeout = settings::kSmtpTxTimeout.Dword();
    std::uint32_t SmtpRxTimeout = settings::kSmtpRxTimeout.Dword();
    std::uint32_t SmtpUseDunAddress = settings::kSmtpUseDunAddress.Dword();
    std::string DefaultSender = settings::kDefaultSender.Text();
    std::uint32_t SmtpAuth = settings::kSmtpAuth.Dword();
    std::string SmtpAuthUser;  // scrambled in the registry
    std::string SmtpAuthPass;  // scrambled in the registry
    std::uint32_t SmtpDisableEhlo = settings::kSmtpDisableEhlo.Dword();
    std::uint32_t UniqueIdFilter = settings::kUniqueIdFilter.Dword();
    std::uint32_t SmtpSecurity = settings::kSmtpSecurity.Dword();  // SmtpSecurity values below
    std::uint32_t TlsVerify = settings::kTlsVerify.Dword();  // 0: certificates are not checked
    std::string TlsCaFile = settings::kTlsCaFile.Text();     // further trusted certificates
    std::uint32_t SmtpLoginMethod = settings::kSmtpLoginMethod.Dword();  // values below
    std::string SmtpTokenCommand = settings::kSmtpTokenCommand.Text();
};

// PopSecurity of an account: how its POP3 connection is secured.
using settings::kPopImplicitTls;
using settings::kPopPlain;
using settings::kPopStls;
// SmtpSecurity: how the SMTP connection is secured.
using settings::kSmtpImplicitTls;
using settings::kSmtpPlain;
using settings::kSmtpStartTlsRequired;
using settings::kSmtpStartTlsWhenOffered;
// LoginMethod of an account; SmtpLoginMethod.
using settings::kLoginOAuth2;
using settings::kSmtpLoginOAuth2;

// Values of one account key (Collection followed by the account number).
struct AccountSettings {
    std::uint32_t Enabled = settings::kEnabled.Dword();
    std::uint32_t ConnectEnabled = settings::kConnectEnabled.Dword();
    std::string Account;   // scrambled in the registry
    std::string Password;  // scrambled in the registry
    std::string Server = settings::kServer.Text();
    std::vector<std::string> Filter;
    std::optional<std::string> Field;  // the older single routing field
    std::string RemoveString = settings::kRemoveString.Text();
    std::vector<std::string> Routing;
    std::string Mapping = settings::kMapping.Text();
    std::int32_t LeaveDays = settings::kLeaveDays.SignedDword();
    std::uint32_t LoginMethod = settings::kLoginMethod.Dword();
    std::uint32_t MaxMessages = settings::kMaxMessages.Dword();
    std::uint32_t PopSecurity = settings::kPopSecurity.Dword();
    std::string TokenCommand = settings::kTokenCommand.Text();
};

// The optional connection made to some host before collecting.
struct TickleSettings {
    std::string ConnectServer = settings::kConnectServer.Text();
    std::string ConnectMessage = settings::kConnectMessage.Text();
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
