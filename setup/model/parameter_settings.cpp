/*
 * Reads and writes the values of the Parameters key that the setup pages edit. Every Load goes
 * through ReadParameters, which opens the key for reading only and runs the caller's lambda to
 * fill a settings struct. Fields whose values cannot be read keep their defaults. ReadParameters
 * then refills the caller's KeyAsRead with every value of that same opened key. Each Values turns
 * a struct back into registry values in a fixed order. The user and password are scrambled with
 * the same Encrypter key on both sides, so a load undoes a store.
 */
#include "setup/model/parameter_settings.h"

#include <functional>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "settings/settings_schema.h"

namespace {

// Runs read on the Parameters key, opened for reading only, and gives its
// values from the same reading; read is not run when the key cannot be opened.
void ReadParameters(KeyAsRead& asRead, const std::function<void(RegistryKey&)>& read) {
    platform::RegSnapshot snapshot;
    RegistryKey key;
    // values stays empty when the key cannot be opened, so asRead is then replaced by an empty
    // list rather than keeping what an earlier load put there.
    std::vector<platform::RegValue> values;
    if (key.Open(platform::kHkeyLocalMachine, kParametersKeyPath, platform::kKeyRead) ==
        platform::kRegSuccess) {
        read(key);
        platform::RegQueryValues(key.Handle(), &values);
    }
    asRead = KeyAsRead(std::move(values));
}

}  // namespace

KeyAsRead LoadParameterValues() {
    KeyAsRead asRead;
    // The reader does nothing, because only the key's values are wanted, and they come back
    // through asRead.
    ReadParameters(asRead, [](RegistryKey&) {});
    return asRead;
}

GeneralSettings LoadGeneralSettings(KeyAsRead& asRead) {
    GeneralSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadString(settings::kSmtpServer.name, settings.smtpServer);
        key.ReadDword(settings::kSmtpPort.name, settings.smtpPort);
        key.ReadDword(settings::kPoolThreads.name, settings.poolThreads);
        key.ReadString(settings::kDefaultMailbox.name, settings.defaultMailbox);
        key.ReadDword(settings::kSmtpUseDunAddress.name, settings.smtpUseDunAddress);
        key.ReadString(settings::kDefaultSender.name, settings.defaultSender);
    });
    return settings;
}

// The list order is the writing order. A caller that compares two such lists position by position,
// as SettingsChange::SetChangedParameters does, relies on both being built by this function.
std::vector<platform::RegValue> Values(const GeneralSettings& settings) {
    return {StringValue(settings::kSmtpServer.name, settings.smtpServer),
            DwordValue(settings::kSmtpPort.name, settings.smtpPort),
            DwordValue(settings::kPoolThreads.name, settings.poolThreads),
            StringValue(settings::kDefaultMailbox.name, settings.defaultMailbox),
            DwordValue(settings::kSmtpUseDunAddress.name, settings.smtpUseDunAddress),
            StringValue(settings::kDefaultSender.name, settings.defaultSender)};
}

SmtpAuthSettings LoadSmtpAuthSettings(KeyAsRead& asRead) {
    SmtpAuthSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        Encrypter scrambler(kCredentialKey);
        std::string text;
        key.ReadDword(settings::kSmtpAuth.name, settings.smtpAuth);
        // text is shared by both reads. Checking each status keeps a missing password from being
        // decrypted out of the user's scrambled text; the field keeps its default instead.
        if (key.ReadString(settings::kSmtpAuthUser.name, text) == platform::kRegSuccess) {
            settings.user = scrambler.Decrypt(text);
        }
        if (key.ReadString(settings::kSmtpAuthPass.name, text) == platform::kRegSuccess) {
            settings.password = scrambler.Decrypt(text);
        }
        key.ReadDword(settings::kSmtpLoginMethod.name, settings.loginMethod);
        key.ReadString(settings::kSmtpTokenCommand.name, settings.tokenCommand);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const SmtpAuthSettings& settings) {
    // This must pair with the Decrypt in LoadSmtpAuthSettings: both build the Encrypter from
    // kCredentialKey.
    Encrypter scrambler(kCredentialKey);
    return {DwordValue(settings::kSmtpAuth.name, settings.smtpAuth),
            StringValue(settings::kSmtpAuthUser.name, scrambler.Encrypt(settings.user)),
            StringValue(settings::kSmtpAuthPass.name, scrambler.Encrypt(settings.password)),
            DwordValue(settings::kSmtpLoginMethod.name, settings.loginMethod),
            StringValue(settings::kSmtpTokenCommand.name, settings.tokenCommand)};
}

TlsSettings LoadTlsSettings(KeyAsRead& asRead) {
    TlsSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadDword(settings::kSmtpSecurity.name, settings.smtpSecurity);
        key.ReadDword(settings::kTlsVerify.name, settings.tlsVerify);
        key.ReadString(settings::kTlsCaFile.name, settings.caFile);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const TlsSettings& settings) {
    return {DwordValue(settings::kSmtpSecurity.name, settings.smtpSecurity),
            DwordValue(settings::kTlsVerify.name, settings.tlsVerify),
            StringValue(settings::kTlsCaFile.name, settings.caFile)};
}

std::uint32_t LoadLoggingMask(KeyAsRead& asRead) {
    // Starting from the default means a missing or unreadable Logging value yields
    // kDefaultLoggingMask.
    std::uint32_t mask = kDefaultLoggingMask;
    ReadParameters(asRead, [&](RegistryKey& key) { key.ReadDword(settings::kLogging.name, mask); });
    return mask;
}

std::uint32_t LoggingMaskFor(std::uint32_t stored, std::uint32_t shownBits,
                             std::uint32_t tickedBits) {
    // Bits outside shownBits keep their stored state, and ticked bits outside shownBits are
    // ignored. For example, stored 0b1010, shown 0b0110, ticked 0b0100 gives 0b1000 | 0b0100 =
    // 0b1100.
    return (stored & ~shownBits) | (tickedBits & shownBits);
}

std::vector<platform::RegValue> LoggingValues(std::uint32_t mask) {
    return {DwordValue(settings::kLogging.name, mask)};
}

TimeoutSettings LoadTimeoutSettings(KeyAsRead& asRead) {
    TimeoutSettings settings;
    ReadParameters(asRead, [&](RegistryKey& key) {
        key.ReadDword(settings::kPopTxTimeout.name, settings.popTx);
        key.ReadDword(settings::kPopRxTimeout.name, settings.popRx);
        key.ReadDword(settings::kSmtpTxTimeout.name, settings.smtpTx);
        key.ReadDword(settings::kSmtpRxTimeout.name, settings.smtpRx);
    });
    return settings;
}

std::vector<platform::RegValue> Values(const TimeoutSettings& settings) {
    return {DwordValue(settings::kPopTxTimeout.name, settings.popTx),
            DwordValue(settings::kPopRxTimeout.name, settings.popRx),
            DwordValue(settings::kSmtpTxTimeout.name, settings.smtpTx),
            DwordValue(settings::kSmtpRxTimeout.name, settings.smtpRx)};
}
