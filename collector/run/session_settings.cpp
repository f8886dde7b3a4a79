/*
 * Fills the settings structs from registry keys and checks the servers a session will use. Each
 * Load function overwrites a field only when its read succeeds, so a missing value keeps the
 * schema default. LoadGlobalSettings then turns the four time-outs into milliseconds.
 * DecryptCredentials has to run after both loads, because the credentials are read in their
 * scrambled form. ServerSettingsValid reports every bad server or port before it gives its
 * verdict.
 */
#include "collector/run/session_settings.h"

#include <limits>

#include "collector/relay/routing_rules.h"
#include "common/encrypter.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "net/endpoints.h"

namespace {

// Seconds to milliseconds; an absurd setting saturates rather than wrapping
// round to a short time-out.
std::uint32_t ToMilliseconds(std::uint32_t seconds) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The limit is kMax / 1000 = 4294967 seconds. 4294967 gives 4294967000 ms, while 4294968 would
    // wrap, so it and anything larger become kMax.
    return seconds > kMax / 1000 ? kMax : seconds * 1000;
}

}  // namespace

void LoadGlobalSettings(RegistryKey& parameters, GlobalSettings& settings) {
    parameters.ReadDword(settings::kPopTxTimeout.name, settings.PopTxTimeout);
    parameters.ReadDword(settings::kPopRxTimeout.name, settings.PopRxTimeout);
    parameters.ReadDword(settings::kRemoveEnvelopeFields.name, settings.RemoveEnvelopeFields);
    parameters.ReadString(settings::kSmtpServer.name, settings.SmtpServer);
    parameters.ReadDword(settings::kSmtpPort.name, settings.SmtpPort);
    parameters.ReadDword(settings::kSmtpTxTimeout.name, settings.SmtpTxTimeout);
    parameters.ReadDword(settings::kSmtpRxTimeout.name, settings.SmtpRxTimeout);
    parameters.ReadDword(settings::kSmtpUseDunAddress.name, settings.SmtpUseDunAddress);
    parameters.ReadString(settings::kDefaultSender.name, settings.DefaultSender);
    parameters.ReadDword(settings::kSmtpAuth.name, settings.SmtpAuth);
    parameters.ReadString(settings::kSmtpAuthUser.name, settings.SmtpAuthUser);
    parameters.ReadString(settings::kSmtpAuthPass.name, settings.SmtpAuthPass);
    parameters.ReadDword(settings::kSmtpDisableEhlo.name, settings.SmtpDisableEhlo);
    parameters.ReadDword(settings::kUniqueIdFilter.name, settings.UniqueIdFilter);
    parameters.ReadDword(settings::kSmtpSecurity.name, settings.SmtpSecurity);
    parameters.ReadDword(settings::kTlsVerify.name, settings.TlsVerify);
    parameters.ReadString(settings::kTlsCaFile.name, settings.TlsCaFile);
    parameters.ReadDword(settings::kSmtpLoginMethod.name, settings.SmtpLoginMethod);
    parameters.ReadString(settings::kSmtpTokenCommand.name, settings.SmtpTokenCommand);
    // Runs after every read, so a default left in place is converted along with the stored values,
    // each exactly once; 60 becomes 60000.
    for (std::uint32_t* timeout : {&settings.PopTxTimeout, &settings.PopRxTimeout,
                                   &settings.SmtpTxTimeout, &settings.SmtpRxTimeout}) {
        *timeout = ToMilliseconds(*timeout);
    }
}

void LoadAccountSettings(RegistryKey& account, AccountSettings& settings) {
    account.ReadString(settings::kAccountName.name, settings.Account);
    account.ReadString(settings::kPassword.name, settings.Password);
    account.ReadString(settings::kServer.name, settings.Server);
    account.ReadStringList(settings::kFilter.name, settings.Filter);
    std::string field;
    // Field is set whenever the value exists, even when it is empty. Its presence, not its text,
    // is what switches on the legacy rule below.
    if (account.ReadString(settings::kField.name, field) == 0) {
        settings.Field = field;
    }
    account.ReadString(settings::kRemoveString.name, settings.RemoveString);
    account.ReadStringList(settings::kRouting.name, settings.Routing);
    account.ReadString(settings::kMapping.name, settings.Mapping);
    // Older configurations name one field of their own; it comes after the
    // default list, and Routing is not used at all.
    if (settings.Field) {
        // An empty Field still discards any Routing list and leaves just kDefaultRoutingList; a
        // non-empty Field becomes its last entry.
        settings.Routing = kDefaultRoutingList;
        if (!settings.Field->empty()) {
            settings.Routing.push_back(*settings.Field);
        }
    }
    // LeaveDays is stored as a DWORD but held signed. The current value is passed in so that a
    // failed read keeps it, and a stored 4294967295 comes back as -1.
    std::uint32_t leaveDays = static_cast<std::uint32_t>(settings.LeaveDays);
    account.ReadDword(settings::kLeaveDays.name, leaveDays);
    settings.LeaveDays = static_cast<std::int32_t>(leaveDays);
    account.ReadDword(settings::kLoginMethod.name, settings.LoginMethod);
    account.ReadDword(settings::kMaxMessages.name, settings.MaxMessages);
    account.ReadDword(settings::kPopSecurity.name, settings.PopSecurity);
    account.ReadString(settings::kTokenCommand.name, settings.TokenCommand);
}

void LoadTickleSettings(RegistryKey& account, TickleSettings& settings) {
    account.ReadString(settings::kConnectServer.name, settings.ConnectServer);
    account.ReadString(settings::kConnectMessage.name, settings.ConnectMessage);
    std::uint32_t port = 0;
    // ConnectPort has no default, so it stays empty unless the value was read.
    if (account.ReadDword(settings::kConnectPort.name, port) == 0) {
        settings.ConnectPort = port;
    }
}

void DecryptCredentials(GlobalSettings& global, AccountSettings& account) {
    Encrypter encrypter(kCredentialKey);
    account.Account = encrypter.Decrypt(account.Account);
    account.Password = encrypter.Decrypt(account.Password);
    global.SmtpAuthUser = encrypter.Decrypt(global.SmtpAuthUser);
    global.SmtpAuthPass = encrypter.Decrypt(global.SmtpAuthPass);
}

bool ServerSettingsValid(const GlobalSettings& global, const AccountSettings& account,
                         EventLog& log) {
    bool valid = true;
    // Logs one error and clears valid without returning, so a single call reports every bad value.
    auto refuse = [&](const char* setting, const std::string& value, const std::string& reason) {
        LogFormat(log, kLogError, "%s value %s is not valid (%s), account %s not collected",
                  setting, value.c_str(), reason.c_str(), account.Account.c_str());
        valid = false;
    };
    std::string reason;
    if (!ParseServer(account.Server, &reason)) {
        refuse(settings::kServer.name, account.Server, reason);
    }
    const std::optional<ServerAddress> smtp = ParseServer(global.SmtpServer, &reason);
    if (!smtp) {
        refuse(settings::kSmtpServer.name, global.SmtpServer, reason);
    } else if (!smtp->port && !ValidPort(global.SmtpPort)) {
        refuse(settings::kSmtpPort.name, std::to_string(global.SmtpPort),
               "a port is a number from 1 to 65535");
    }
    return valid;
}
