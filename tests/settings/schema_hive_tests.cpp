// The schema held to the hive: the collector reads, and the applet reads and
// writes, every value under the schema's name and in the schema's type, and
// assumes the schema's default for each value that is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "collector/run/session_settings.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "settings/setting_check.h"
#include "settings/setting_list.h"
#include "settings/settings_schema.h"
#include "setup/model/collection_store.h"
#include "setup/model/parameter_settings.h"
#include "tests/support/account_keys.h"
#include "tests/support/temp_home.h"

namespace {

using settings::Reader;
using settings::Setting;
using settings::ValueType;

// Rows and the collector's members (scrambled texts are decoded after
// loading, so they are compared as stored) that hold them; time-outs are held in
// milliseconds.
struct NumberField {
    // The schema row whose default or sample the member is checked against.
    const Setting& setting;
    // The GlobalSettings member that LoadGlobalSettings fills from that row.
    std::uint32_t GlobalSettings::*member;
    // The factor from the stored number to the member's value. It is 1000 for the time-outs, so a
    // stored 30 is expected as 30000, and 1 for every other row.
    std::uint32_t scale;
};
// Both collector tests walk this table, once with the values absent and once with samples stored,
// so a row added here is checked both ways.
const NumberField kGlobalNumbers[] = {
    {settings::kPopTxTimeout, &GlobalSettings::PopTxTimeout, 1000},
    {settings::kPopRxTimeout, &GlobalSettings::PopRxTimeout, 1000},
    {settings::kSmtpTxTimeout, &GlobalSettings::SmtpTxTimeout, 1000},
    {settings::kSmtpRxTimeout, &GlobalSettings::SmtpRxTimeout, 1000},
    {settings::kRemoveEnvelopeFields, &GlobalSettings::RemoveEnvelopeFields, 1},
    {settings::kSmtpPort, &GlobalSettings::SmtpPort, 1},
    {settings::kSmtpUseDunAddress, &GlobalSettings::SmtpUseDunAddress, 1},
    {settings::kSmtpAuth, &GlobalSettings::SmtpAuth, 1},
    {settings::kSmtpDisableEhlo, &GlobalSettings::SmtpDisableEhlo, 1},
    {settings::kUniqueIdFilter, &GlobalSettings::UniqueIdFilter, 1},
    {settings::kSmtpSecurity, &GlobalSettings::SmtpSecurity, 1},
    {settings::kTlsVerify, &GlobalSettings::TlsVerify, 1},
};
// Texts are compared with StoredText of the sample, so a scrambled row's member is expected to
// hold the encrypted form.
const std::pair<const Setting&, std::string GlobalSettings::*> kGlobalTexts[] = {
    {settings::kSmtpServer, &GlobalSettings::SmtpServer},
    {settings::kDefaultSender, &GlobalSettings::DefaultSender},
    {settings::kSmtpAuthUser, &GlobalSettings::SmtpAuthUser},
    {settings::kSmtpAuthPass, &GlobalSettings::SmtpAuthPass},
    {settings::kTlsCaFile, &GlobalSettings::TlsCaFile},
};
// LeaveDays is left out of the unsigned account numbers and checked on its own, against
// SignedDword and its own sample.
const std::pair<const Setting&, std::uint32_t AccountSettings::*> kAccountNumbers[] = {
    {settings::kLoginMethod, &AccountSettings::LoginMethod},
    {settings::kMaxMessages, &AccountSettings::MaxMessages},
    {settings::kPopSecurity, &AccountSettings::PopSecurity},
};
const std::pair<const Setting&, std::string AccountSettings::*> kAccountTexts[] = {
    {settings::kAccountName, &AccountSettings::Account},
    {settings::kPassword, &AccountSettings::Password},
    {settings::kServer, &AccountSettings::Server},
    {settings::kRemoveString, &AccountSettings::RemoveString},
    {settings::kMapping, &AccountSettings::Mapping},
};
const std::pair<const Setting&, std::vector<std::string> AccountSettings::*> kAccountLists[] = {
    {settings::kFilter, &AccountSettings::Filter},
    {settings::kRouting, &AccountSettings::Routing},
};

// A number the setting takes that is none of its defaults.
std::int64_t SampleNumber(const Setting& setting) {
    // Candidates are tried in this order, and the first one the schema takes that differs from
    // both readers' defaults wins. For SmtpPort (1 to 65535, applet default 25), 7 is returned
    // unless the collector's default is 7. Differing from the defaults means a value that was read
    // back cannot be mistaken for one assumed because it was absent.
    for (std::int64_t candidate : {7, 3, 2, 1, 0, -1}) {
        if (settings::NumberProblem(setting, candidate).empty() &&
            candidate != setting.DefaultFor(Reader::kCollector).number &&
            candidate != setting.DefaultFor(Reader::kApplet).number) {
            return candidate;
        }
    }
    // Reached only when all six candidates are refused or are defaults; the test is marked failed
    // and carries on with 0.
    ADD_FAILURE() << "no sample for " << setting.name;
    return 0;
}
std::string SampleText(const Setting& setting) {
    // The row's name makes every row's sample distinct, so a value read into the wrong member
    // shows up as a mismatch.
    return std::string("sample ") + setting.name;
}
std::vector<std::string> SampleList(const Setting& setting) {
    // Two members, neither empty, since ListProblem refuses an empty member.
    return {"sample", setting.name};
}

// The stored form of a setting's default or sample, as the applet writes it.
// Scrambled texts as stored.
std::string StoredText(const Setting& setting, const std::string& text) {
    // Encrypting with the credential key makes the expected data match, byte for byte, what the
    // applet stores for a scrambled row.
    return setting.type == ValueType::kScrambledText ? Encrypter(kCredentialKey).Encrypt(text)
                                                     : text;
}

platform::RegValue StoredForm(const Setting& setting, std::int64_t number, const std::string& text,
                              const std::vector<std::string>& list) {
    // The row's type picks the registry form: texts become strings, text lists string lists, and
    // every remaining type a DWORD.
    switch (setting.type) {
        case ValueType::kText:
        case ValueType::kScrambledText:
            return StringValue(setting.name, StoredText(setting, text));
        case ValueType::kTextList:
            return StringListValue(setting.name, list);
        default:
            // A signed sample such as -1 is cast to 0xFFFFFFFF, the bit pattern under which a
            // negative signed DWORD is stored.
            return DwordValue(setting.name, static_cast<std::uint32_t>(number));
    }
}
platform::RegValue StoredDefault(const Setting& setting) {
    // The applet's default is used rather than the collector's, because this is what the applet
    // would write back for a value it found absent.
    const settings::Default& assumed = setting.DefaultFor(Reader::kApplet);
    return StoredForm(setting, assumed.number, assumed.text,
                      {assumed.list.begin(), assumed.list.end()});
}
platform::RegValue StoredSample(const Setting& setting) {
    // Texts and lists pass 0 as their number, which StoredForm ignores for them, so SampleNumber
    // is only asked about rows that hold a number.
    const bool number = setting.type != ValueType::kText &&
                        setting.type != ValueType::kScrambledText &&
                        setting.type != ValueType::kTextList;
    return StoredForm(setting, number ? SampleNumber(setting) : 0, SampleText(setting),
                      SampleList(setting));
}

// Each value the applet writes is a row of the key, stored in the row's
// type, and holds what expected gives for that row.
void ExpectRows(settings::KeyKind key, const std::vector<platform::RegValue>& written,
                platform::RegValue (*expected)(const Setting&)) {
    for (const platform::RegValue& value : written) {
        SCOPED_TRACE(value.name);
        // FindSetting ignores case, so the check on the next line is what catches a value written
        // in another spelling.
        const Setting* setting = settings::FindSetting(key, value.name);
        // ASSERT leaves ExpectRows at the first unknown name, and the values after it go
        // unchecked.
        ASSERT_NE(setting, nullptr) << "the applet writes a value the schema does not know";
        EXPECT_EQ(setting->name, value.name) << "spelled as the schema spells it";
        const platform::RegValue wanted = expected(*setting);
        EXPECT_EQ(value.type, wanted.type);
        EXPECT_EQ(value.data, wanted.data);
    }
}

std::vector<platform::RegValue> ParameterValuesTheAppletWrites() {
    KeyAsRead asRead;
    std::vector<platform::RegValue> written;
    // The five parameter pages are loaded and turned back into values, which is the set the applet
    // would store from them.
    for (std::vector<platform::RegValue> values :
         {Values(LoadGeneralSettings(asRead)), Values(LoadSmtpAuthSettings(asRead)),
          Values(LoadTlsSettings(asRead)), LoggingValues(LoadLoggingMask(asRead)),
          Values(LoadTimeoutSettings(asRead))}) {
        written.insert(written.end(), values.begin(), values.end());
    }
    return written;
}

class SchemaHiveTest : public ::testing::Test {
  protected:
    // Called before each use; creating the key is expected to succeed with 0 every time.
    RegistryKey& Parameters() {
        EXPECT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        return parameters;
    }
    RegistryKey& Account() {
        EXPECT_EQ(account.Create(platform::kHkeyLocalMachine, AccountPath(0)), 0);
        return account;
    }

    // Declared before the keys, so it is constructed before them and destroyed after them.
    TempHome home;
    RegistryKey parameters;
    RegistryKey account;
};

// Nothing is written first, so every member must come out equal to the collector's default.
TEST_F(SchemaHiveTest, TheCollectorAssumesTheSchemasDefaultForEveryAbsentValue) {
    GlobalSettings global;
    LoadGlobalSettings(Parameters(), global);
    for (const NumberField& field : kGlobalNumbers) {
        // Dword() is scaled like the member: a time-out default of 30 is expected as 30000.
        EXPECT_EQ(global.*field.member, field.setting.Dword() * field.scale) << field.setting.name;
    }
    for (const auto& [setting, member] : kGlobalTexts) {
        EXPECT_EQ(global.*member, setting.Text()) << setting.name;
    }
    AccountSettings loaded;
    LoadAccountSettings(Account(), loaded);
    for (const auto& [setting, member] : kAccountNumbers) {
        EXPECT_EQ(loaded.*member, setting.Dword()) << setting.name;
    }
    // LeaveDays is compared through SignedDword, so a default of -1 compares as -1 rather than as
    // 4294967295.
    EXPECT_EQ(loaded.LeaveDays, settings::kLeaveDays.SignedDword());
    for (const auto& [setting, member] : kAccountTexts) {
        EXPECT_EQ(loaded.*member, setting.Text()) << setting.name;
    }
    for (const auto& [setting, member] : kAccountLists) {
        EXPECT_EQ(loaded.*member,
                  std::vector<std::string>(setting.List().begin(), setting.List().end()))
            << setting.name;
    }
    // These two are checked on a default-constructed struct, so the member's initial value is what
    // has to match the schema.
    AccountSettings fresh;
    EXPECT_EQ(fresh.Enabled, settings::kEnabled.Dword());
    EXPECT_EQ(fresh.ConnectEnabled, settings::kConnectEnabled.Dword());
}

TEST_F(SchemaHiveTest, TheCollectorReadsEveryValueUnderTheSchemasNameAndType) {
    // Every global row gets its sample before the single load below.
    for (const NumberField& field : kGlobalNumbers) {
        Parameters().Write(StoredSample(field.setting));
    }
    for (const auto& [setting, member] : kGlobalTexts) {
        Parameters().Write(StoredSample(setting));
    }
    GlobalSettings global;
    LoadGlobalSettings(Parameters(), global);
    for (const NumberField& field : kGlobalNumbers) {
        // The sample goes through the same scaling, so a stored 7 is expected as 7000 for a
        // time-out.
        EXPECT_EQ(global.*field.member, SampleNumber(field.setting) * field.scale)
            << field.setting.name;
    }
    for (const auto& [setting, member] : kGlobalTexts) {
        EXPECT_EQ(global.*member, StoredText(setting, SampleText(setting))) << setting.name;
    }

    for (const auto& [setting, member] : kAccountNumbers) {
        Account().Write(StoredSample(setting));
    }
    // Written separately because LeaveDays is in none of the account tables.
    Account().Write(StoredSample(settings::kLeaveDays));
    for (const auto& [setting, member] : kAccountTexts) {
        Account().Write(StoredSample(setting));
    }
    for (const auto& [setting, member] : kAccountLists) {
        Account().Write(StoredSample(setting));
    }
    AccountSettings loaded;
    LoadAccountSettings(Account(), loaded);
    for (const auto& [setting, member] : kAccountNumbers) {
        EXPECT_EQ(loaded.*member, SampleNumber(setting)) << setting.name;
    }
    EXPECT_EQ(loaded.LeaveDays, SampleNumber(settings::kLeaveDays));
    for (const auto& [setting, member] : kAccountTexts) {
        EXPECT_EQ(loaded.*member, StoredText(setting, SampleText(setting))) << setting.name;
    }
    for (const auto& [setting, member] : kAccountLists) {
        EXPECT_EQ(loaded.*member, SampleList(setting)) << setting.name;
    }
}

// On an empty hive the applet shows its defaults; what it would store for
// them is each row's applet default, in the row's type.
TEST_F(SchemaHiveTest, TheAppletShowsTheSchemasDefaultsAndWritesRowsOfTheSchema) {
    const std::vector<platform::RegValue> written = ParameterValuesTheAppletWrites();
    // The count of values the five pages give together; adding a value to a page or dropping one
    // from it changes this number.
    EXPECT_EQ(written.size(), 19u);
    ExpectRows(settings::KeyKind::kParameters, written, StoredDefault);
    // A default-constructed CCollectionEntry stands for a new account, whose stored values must be
    // the account rows' applet defaults.
    ExpectRows(settings::KeyKind::kAccount, StoredValues(CCollectionEntry()), StoredDefault);
}

// A value the applet edits comes back unchanged through its load and save.
TEST_F(SchemaHiveTest, TheAppletReadsAndWritesBackEveryValueItEditsUnderTheSchemasName) {
    // Only the names the applet itself writes are seeded with samples, so the round trip covers
    // exactly what it edits.
    for (const platform::RegValue& value : ParameterValuesTheAppletWrites()) {
        Parameters().Write(
            StoredSample(*settings::FindSetting(settings::KeyKind::kParameters, value.name)));
    }
    CCollectionEntry everyValue;
    everyValue.tokenCommand = "";  // stored only once an account has one
    // These names decide which account values are seeded, and their count is compared at the end.
    const std::vector<platform::RegValue> accountValues = StoredValues(everyValue);
    for (const platform::RegValue& value : accountValues) {
        Account().Write(
            StoredSample(*settings::FindSetting(settings::KeyKind::kAccount, value.name)));
    }
    ExpectRows(settings::KeyKind::kParameters, ParameterValuesTheAppletWrites(), StoredSample);
    // Only account 0 was written, so the load has to give exactly one entry.
    const std::vector<CCollectionEntry> entries = LoadCollectionEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<platform::RegValue> stored = StoredValues(entries[0]);
    ExpectRows(settings::KeyKind::kAccount, stored, StoredSample);
    EXPECT_EQ(stored.size(), accountValues.size()) << "nothing carried along as unknown";
}

}  // namespace
