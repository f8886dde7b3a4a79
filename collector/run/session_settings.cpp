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
    return seconds > kMax / 1000 ? kMax : seconds * 1000;
}

}  // namespace

void LoadGlobalSettings(RegistryKey& parameters, GlobalSettings& settings) {
    parameters.ReadDword("PopTxTimeout", settings.PopTxTimeout);
    parameters.ReadDword("PopRxTimeout", settings.PopRxTimeout);
    parameters.ReadDword("RemoveEnvelopeFields", settings.RemoveEnvelopeFields);
    parameters.ReadString("SmtpServer", settings.SmtpServer);
    parameters.ReadDword("SmtpPort", settings.SmtpPort);
    parameters.ReadDword("SmtpTxTimeout", settings.SmtpTxTimeout);
    parameters.ReadDword("SmtpRxTimeout", settings.SmtpRxTimeout);
    parameters.ReadDword("SmtpUseDunAddress", settings.SmtpUseDunAddress);
    parameters.ReadString("DefaultSender", settings.DefaultSender);
    parameters.ReadDword("SmtpAuth", settings.SmtpAuth);
    parameters.ReadString("SmtpAuthUser", settings.SmtpAuthUser);
    parameters.ReadString("SmtpAuthPass", settings.SmtpAuthPass);
    parameters.ReadDword("SmtpDisableEhlo", settings.SmtpDisableEhlo);
    parameters.ReadDword("UniqueIdFilter", settings.UniqueIdFilter);
    parameters.ReadDword("SmtpSecurity", settings.SmtpSecurity);
    parameters.ReadDword("TlsVerify", settings.TlsVerify);
    parameters.ReadString("TlsCaFile", settings.TlsCaFile);
    for (std::uint32_t* timeout : {&settings.PopTxTimeout, &settings.PopRxTimeout,
                                   &settings.SmtpTxTimeout, &settings.SmtpRxTimeout}) {
        *timeout = ToMilliseconds(*timeout);
    }
}

void LoadAccountSettings(RegistryKey& account, AccountSettings& settings) {
    account.ReadString("Account", settings.Account);
    account.ReadString("Password", settings.Password);
    account.ReadString("Server", settings.Server);
    account.ReadStringList("Filter", settings.Filter);
    std::string field;
    if (account.ReadString("Field", field) == 0) {
        settings.Field = field;
    }
    account.ReadString("RemoveString", settings.RemoveString);
    account.ReadStringList("Routing", settings.Routing);
    account.ReadString("Mapping", settings.Mapping);
    // Older configurations name one field of their own; it comes after the
    // default list, and Routing is not used at all.
    if (settings.Field) {
        settings.Routing = kDefaultRoutingList;
        if (!settings.Field->empty()) {
            settings.Routing.push_back(*settings.Field);
        }
    }
    std::uint32_t leaveDays = static_cast<std::uint32_t>(settings.LeaveDays);
    account.ReadDword("LeaveDays", leaveDays);
    settings.LeaveDays = static_cast<std::int32_t>(leaveDays);
    account.ReadDword("LoginMethod", settings.LoginMethod);
    account.ReadDword("MaxMessages", settings.MaxMessages);
    account.ReadDword("PopSecurity", settings.PopSecurity);
}

void LoadTickleSettings(RegistryKey& account, TickleSettings& settings) {
    account.ReadString("ConnectServer", settings.ConnectServer);
    account.ReadString("ConnectMessage", settings.ConnectMessage);
    std::uint32_t port = 0;
    if (account.ReadDword("ConnectPort", port) == 0) {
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
    auto refuse = [&](const char* setting, const std::string& value, const std::string& reason) {
        LogFormat(log, kLogError, "%s value %s is not valid (%s), account %s not collected",
                  setting, value.c_str(), reason.c_str(), account.Account.c_str());
        valid = false;
    };
    std::string reason;
    if (!ParseServer(account.Server, &reason)) {
        refuse("Server", account.Server, reason);
    }
    const std::optional<ServerAddress> smtp = ParseServer(global.SmtpServer, &reason);
    if (!smtp) {
        refuse("SmtpServer", global.SmtpServer, reason);
    } else if (!smtp->port && !ValidPort(global.SmtpPort)) {
        refuse("SmtpPort", std::to_string(global.SmtpPort), "a port is a number from 1 to 65535");
    }
    return valid;
}
