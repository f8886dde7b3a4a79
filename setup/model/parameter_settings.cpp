#include "setup/model/parameter_settings.h"

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"

namespace {

bool OpenParameters(RegistryKey& key) {
    return key.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == platform::kRegSuccess;
}

bool CreateParameters(RegistryKey& key) {
    return key.Create(platform::kHkeyLocalMachine, kParametersKeyPath) == platform::kRegSuccess;
}

}  // namespace

GeneralSettings LoadGeneralSettings() {
    GeneralSettings settings;
    RegistryKey key;
    if (OpenParameters(key)) {
        key.ReadString("SmtpServer", settings.smtpServer);
        key.ReadDword("SmtpPort", settings.smtpPort);
        key.ReadDword("PoolThreads", settings.poolThreads);
        key.ReadString("DefaultMailbox", settings.defaultMailbox);
        key.ReadDword("SmtpUseDunAddress", settings.smtpUseDunAddress);
        key.ReadString("DefaultSender", settings.defaultSender);
    }
    return settings;
}

void SaveGeneralSettings(const GeneralSettings& settings) {
    RegistryKey key;
    if (CreateParameters(key)) {
        key.WriteString("SmtpServer", settings.smtpServer);
        key.WriteDword("SmtpPort", settings.smtpPort);
        key.WriteDword("PoolThreads", settings.poolThreads);
        key.WriteString("DefaultMailbox", settings.defaultMailbox);
        key.WriteDword("SmtpUseDunAddress", settings.smtpUseDunAddress);
        key.WriteString("DefaultSender", settings.defaultSender);
    }
}

SmtpAuthSettings LoadSmtpAuthSettings() {
    SmtpAuthSettings settings;
    RegistryKey key;
    if (OpenParameters(key)) {
        Encrypter scrambler(kCredentialKey);
        std::string text;
        key.ReadDword("SmtpAuth", settings.smtpAuth);
        if (key.ReadString("SmtpAuthUser", text) == platform::kRegSuccess) {
            settings.user = scrambler.Decrypt(text);
        }
        if (key.ReadString("SmtpAuthPass", text) == platform::kRegSuccess) {
            settings.password = scrambler.Decrypt(text);
        }
    }
    return settings;
}

bool SaveSmtpAuthSettings(const SmtpAuthSettings& settings) {
    RegistryKey key;
    if (!CreateParameters(key)) {
        return false;
    }
    Encrypter scrambler(kCredentialKey);
    key.WriteDword("SmtpAuth", settings.smtpAuth);
    key.WriteString("SmtpAuthUser", scrambler.Encrypt(settings.user));
    key.WriteString("SmtpAuthPass", scrambler.Encrypt(settings.password));
    return true;
}

TlsSettings LoadTlsSettings() {
    TlsSettings settings;
    RegistryKey key;
    if (OpenParameters(key)) {
        key.ReadDword("SmtpSecurity", settings.smtpSecurity);
        key.ReadDword("TlsVerify", settings.tlsVerify);
        key.ReadString("TlsCaFile", settings.caFile);
    }
    return settings;
}

bool SaveTlsSettings(const TlsSettings& settings) {
    RegistryKey key;
    if (!CreateParameters(key)) {
        return false;
    }
    key.WriteDword("SmtpSecurity", settings.smtpSecurity);
    key.WriteDword("TlsVerify", settings.tlsVerify);
    key.WriteString("TlsCaFile", settings.caFile);
    return true;
}

std::uint32_t LoadLoggingMask() {
    std::uint32_t mask = kDefaultLoggingMask;
    RegistryKey key;
    if (OpenParameters(key)) {
        key.ReadDword("Logging", mask);
    }
    return mask;
}

void SaveLoggingMask(std::uint32_t mask) {
    RegistryKey key;
    if (CreateParameters(key)) {
        key.WriteDword("Logging", mask);
    }
}

TimeoutSettings LoadTimeoutSettings() {
    TimeoutSettings settings;
    RegistryKey key;
    if (OpenParameters(key)) {
        key.ReadDword("PopTxTimeout", settings.popTx);
        key.ReadDword("PopRxTimeout", settings.popRx);
        key.ReadDword("SmtpTxTimeout", settings.smtpTx);
        key.ReadDword("SmtpRxTimeout", settings.smtpRx);
    }
    return settings;
}

void SaveTimeoutSettings(const TimeoutSettings& settings) {
    RegistryKey key;
    if (CreateParameters(key)) {
        key.WriteDword("PopTxTimeout", settings.popTx);
        key.WriteDword("PopRxTimeout", settings.popRx);
        key.WriteDword("SmtpTxTimeout", settings.smtpTx);
        key.WriteDword("SmtpRxTimeout", settings.smtpRx);
    }
}
