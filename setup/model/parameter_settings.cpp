#include "setup/model/parameter_settings.h"

#include <functional>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"

namespace {

// Runs read on the Parameters key, opened for reading only, and gives its
// values from the same reading; read is not run when the key cannot be opened.
void ReadParameters(KeyAsRead& asRead, const std::function<void(RegistryKey&)>& read) {
    platform::RegSnapshot snapshot;
    RegistryKey key;
    std::vector<platform::RegValue> values;
    if (key.Open(platform::kHkeyLocalMachine, kParametersKeyPath, platform::kKeyRead) ==
        platform::kRegSuccess) {
        read(key);
        platform::RegQueryValues(key.Handle(), &values);
    }
    asRead = KeyAsRead(std::move(values));
}

}  // namespace

GeneralSettings LoadGeneralSettings(KeyAsRead& asRead) {
    GeneralSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadString("SmtpServer", settings.smtpServer);
        key.ReadDword("SmtpPort", settings.smtpPort);
        key.ReadDword("PoolThreads", settings.poolThreads);
        key.ReadString("DefaultMailbox", settings.defaultMailbox);
        key.ReadDword("SmtpUseDunAddress", settings.smtpUseDunAddress);
        key.ReadString("DefaultSender", settings.defaultSender);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const GeneralSettings& settings) {
    return {StringValue("SmtpServer", settings.smtpServer),
            DwordValue("SmtpPort", settings.smtpPort),
            DwordValue("PoolThreads", settings.poolThreads),
            StringValue("DefaultMailbox", settings.defaultMailbox),
            DwordValue("SmtpUseDunAddress", settings.smtpUseDunAddress),
            StringValue("DefaultSender", settings.defaultSender)};
}

SmtpAuthSettings LoadSmtpAuthSettings(KeyAsRead& asRead) {
    SmtpAuthSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        Encrypter scrambler(kCredentialKey);
        std::string text;
        key.ReadDword("SmtpAuth", settings.smtpAuth);
        if (key.ReadString("SmtpAuthUser", text) == platform::kRegSuccess) {
            settings.user = scrambler.Decrypt(text);
        }
        if (key.ReadString("SmtpAuthPass", text) == platform::kRegSuccess) {
            settings.password = scrambler.Decrypt(text);
        }
    });
    return settings;
}

std::vector<platform::RegValue> Values(const SmtpAuthSettings& settings) {
    Encrypter scrambler(kCredentialKey);
    return {DwordValue("SmtpAuth", settings.smtpAuth),
            StringValue("SmtpAuthUser", scrambler.Encrypt(settings.user)),
            StringValue("SmtpAuthPass", scrambler.Encrypt(settings.password))};
}

TlsSettings LoadTlsSettings(KeyAsRead& asRead) {
    TlsSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadDword("SmtpSecurity", settings.smtpSecurity);
        key.ReadDword("TlsVerify", settings.tlsVerify);
        key.ReadString("TlsCaFile", settings.caFile);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const TlsSettings& settings) {
    return {DwordValue("SmtpSecurity", settings.smtpSecurity),
            DwordValue("TlsVerify", settings.tlsVerify), StringValue("TlsCaFile", settings.caFile)};
}

std::uint32_t LoadLoggingMask(KeyAsRead& asRead) {
    std::uint32_t mask = kDefaultLoggingMask;
    ReadParameters(asRead, [&](RegistryKey& key) { key.ReadDword("Logging", mask); });
    return mask;
}

std::uint32_t LoggingMaskFor(std::uint32_t stored, std::uint32_t shownBits,
                             std::uint32_t tickedBits) {
    return (stored & ~shownBits) | (tickedBits & shownBits);
}

std::vector<platform::RegValue> LoggingValues(std::uint32_t mask) {
    return {DwordValue("Logging", mask)};
}

TimeoutSettings LoadTimeoutSettings(KeyAsRead& asRead) {
    TimeoutSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadDword("PopTxTimeout", settings.popTx);
        key.ReadDword("PopRxTimeout", settings.popRx);
        key.ReadDword("SmtpTxTimeout", settings.smtpTx);
        key.ReadDword("SmtpRxTimeout", settings.smtpRx);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const TimeoutSettings& settings) {
    return {DwordValue("PopTxTimeout", settings.popTx), DwordValue("PopRxTimeout", settings.popRx),
            DwordValue("SmtpTxTimeout", settings.smtpTx),
            DwordValue("SmtpRxTimeout", settings.smtpRx)};
}
