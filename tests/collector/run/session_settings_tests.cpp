// Loading a session's settings from the registry.
#include <gtest/gtest.h>

#include "collector/relay/routing_rules.h"
#include "collector/run/session_settings.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/temp_home.h"

namespace {

// Parameters() and Account() create, or reopen, their keys in the temporary home and return the
// fixture's member. Calling Account() again in a loop reuses the same Collection0 key.
class SessionSettingsTest : public ::testing::Test {
  protected:
    RegistryKey& Parameters() {
        EXPECT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        return parameters;
    }

    RegistryKey& Account() {
        EXPECT_EQ(account.Create(platform::kHkeyLocalMachine,
                                 std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        return account;
    }

    TempHome home;
    RegistryKey parameters;
    RegistryKey account;
};

TEST_F(SessionSettingsTest, AnEmptyParametersKeyGivesTheDefaults) {
    GlobalSettings settings;
    LoadGlobalSettings(Parameters(), settings);
    // Time-outs are held in milliseconds, so these defaults are 60, 120, 15 and 30 seconds.
    EXPECT_EQ(settings.PopTxTimeout, 60000u);
    EXPECT_EQ(settings.PopRxTimeout, 120000u);
    EXPECT_EQ(settings.SmtpTxTimeout, 15000u);
    EXPECT_EQ(settings.SmtpRxTimeout, 30000u);
    EXPECT_EQ(settings.SmtpServer, "localhost");
    EXPECT_EQ(settings.SmtpPort, 25u);
    EXPECT_EQ(settings.SmtpUseDunAddress, 1u);
    EXPECT_EQ(settings.UniqueIdFilter, 1u);
    EXPECT_EQ(settings.SmtpAuth, 0u);
    EXPECT_EQ(settings.SmtpDisableEhlo, 0u);
    EXPECT_EQ(settings.DefaultSender, "");
}

// Stored time-outs are in seconds and are multiplied by 1000, so 7 becomes 7000 and 0 stays 0.
// 4,000,000,000 × 1000 does not fit in 32 bits, so it is clamped to 0xffffffff.
TEST_F(SessionSettingsTest, StoredValuesReplaceTheDefaultsAndSecondsBecomeMilliseconds) {
    RegistryKey& stored = Parameters();
    stored.WriteDword("PopRxTimeout", 0);  // no time-out at all
    stored.WriteDword("SmtpTxTimeout", 7);
    stored.WriteDword("PopTxTimeout", 4000000000u);
    stored.WriteString("SmtpServer", "mail.local");
    stored.WriteDword("UniqueIdFilter", 0);
    GlobalSettings settings;
    LoadGlobalSettings(stored, settings);
    EXPECT_EQ(settings.PopRxTimeout, 0u);
    EXPECT_EQ(settings.SmtpTxTimeout, 7000u);
    EXPECT_EQ(settings.PopTxTimeout, 0xffffffffu);  // saturated, not wrapped round
    EXPECT_EQ(settings.SmtpServer, "mail.local");
    EXPECT_EQ(settings.UniqueIdFilter, 0u);
}

// With no Field value the stored Routing list is kept. An empty Field gives the default list, and
// a non-empty one is appended after the default entries.
TEST_F(SessionSettingsTest, TheLegacyFieldReplacesTheRoutingList) {
    struct Case {
        std::optional<std::string> field;
        std::vector<std::string> routing;
    };
    std::vector<std::string> withField = kDefaultRoutingList;
    withField.push_back("X-Special-To");
    const std::vector<Case> cases = {
        {std::nullopt, {"To/Cc:"}},
        {"", kDefaultRoutingList},
        {"X-Special-To", withField},  // taken as it is, no colon added
    };
    for (const Case& test : cases) {
        RegistryKey& stored = Account();
        stored.WriteStringList("Routing", {"To/Cc:"});
        // The previous case's Field value is deleted, because every case writes to the same key.
        platform::RegDeleteValue(stored.Handle(), "Field");
        if (test.field) {
            stored.WriteString("Field", *test.field);
        }
        AccountSettings settings;
        LoadAccountSettings(stored, settings);
        EXPECT_EQ(settings.Routing, test.routing);
    }
}

// Account, Password and SmtpAuthUser are stored encrypted and are readable only after
// DecryptCredentials. An SmtpAuthPass that was never written stays empty.
TEST_F(SessionSettingsTest, AccountValuesAndCredentialsAreMadeReadable) {
    Encrypter scrambler(kCredentialKey);
    RegistryKey& stored = Account();
    stored.WriteString("Account", scrambler.Encrypt("ann"));
    stored.WriteString("Password", scrambler.Encrypt("pa55"));
    stored.WriteString("Server", "pop.example.com:1110");
    // The DWORD 0xffffffff is read back into a signed LeaveDays as -1.
    stored.WriteDword("LeaveDays", static_cast<std::uint32_t>(-1));
    stored.WriteStringList("Filter", {"!*@spam.example", "*"});
    Parameters().WriteString("SmtpAuthUser", scrambler.Encrypt("relay"));
    GlobalSettings global;
    LoadGlobalSettings(parameters, global);
    AccountSettings settings;
    LoadAccountSettings(stored, settings);
    DecryptCredentials(global, settings);
    EXPECT_EQ(settings.Account, "ann");
    EXPECT_EQ(settings.Password, "pa55");
    EXPECT_EQ(global.SmtpAuthUser, "relay");
    EXPECT_EQ(global.SmtpAuthPass, "");
    EXPECT_EQ(settings.Server, "pop.example.com:1110");
    EXPECT_EQ(settings.LeaveDays, -1);
    EXPECT_EQ(settings.Filter, (std::vector<std::string>{"!*@spam.example", "*"}));
}

}  // namespace
