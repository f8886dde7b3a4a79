// The schema on its own: its rows, their meanings, and what each value takes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/event_log.h"
#include "settings/setting_check.h"
#include "settings/setting_list.h"
#include "settings/settings_schema.h"

namespace {

using settings::AllSettings;
using settings::Reader;
using settings::Setting;
using settings::ValueType;

// The types the default test checks as numbers, through NumberProblem; other rows go through
// ListProblem or TextProblem.
bool IsNumber(ValueType type) {
    return type == ValueType::kDword || type == ValueType::kSignedDword ||
           type == ValueType::kFlag || type == ValueType::kBitMask;
}

// Each row must be found under its key by its upper-cased name, and must appear exactly once among
// that key's rows.
TEST(SettingsSchemaTest, EveryNameIsOnceInItsKeyAndFoundWhateverItsCase) {
    for (const Setting* setting : AllSettings()) {
        SCOPED_TRACE(setting->name);
        std::string shouted = setting->name;
        for (char& c : shouted) {
            // The cast to unsigned char keeps toupper away from negative values, for which its
            // behaviour is undefined.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(settings::FindSetting(setting->key, shouted), setting);
        int rows = 0;
        for (const Setting* other : settings::SettingsOf(setting->key)) {
            rows += std::string(other->name) == setting->name ? 1 : 0;
        }
        EXPECT_EQ(rows, 1);
    }
    // A name belongs to one key only: Account is an account row, not a parameter.
    EXPECT_EQ(settings::FindSetting(settings::KeyKind::kParameters, "Account"), nullptr);
    EXPECT_EQ(settings::FindSetting(settings::KeyKind::kAccount, "Account"),
              &settings::kAccountName);
}

TEST(SettingsSchemaTest, EveryEnumeratedValueRoundTripsThroughItsName) {
    for (const Setting* setting : AllSettings()) {
        SCOPED_TRACE(setting->name);
        std::set<std::uint32_t> values;
        std::set<std::string> names;
        for (const settings::Meaning& meaning : setting->meanings) {
            // insert reports false on a repeat, so two meanings that share a value or a name fail
            // here.
            EXPECT_TRUE(values.insert(meaning.value).second) << meaning.value;
            EXPECT_TRUE(names.insert(meaning.name).second) << meaning.name;
            std::string reason;
            const std::optional<std::int64_t> number =
                settings::NumberFromText(*setting, meaning.name, &reason);
            ASSERT_TRUE(number) << reason;
            // Parsing yields a signed 64-bit number, while meanings hold unsigned 32-bit values,
            // so the number is cast before comparing.
            EXPECT_EQ(static_cast<std::uint32_t>(*number), meaning.value);
            // MeaningOf must return this very meaning by address, not just an equal one.
            EXPECT_EQ(settings::MeaningOf(*setting, static_cast<std::uint32_t>(*number)), &meaning);
            EXPECT_EQ(settings::NumberProblem(*setting, *number), "");
        }
    }
}

// Each reader's default must be a value the setting may hold, or every
// tool that checks before it writes would refuse to write it back.
TEST(SettingsSchemaTest, EveryDefaultIsAValueItsSettingTakes) {
    for (const Setting* setting : AllSettings()) {
        for (Reader reader : {Reader::kCollector, Reader::kApplet}) {
            SCOPED_TRACE(std::string(setting->name) +
                         (reader == Reader::kApplet ? " (applet)" : ""));
            const settings::Default& assumed = setting->DefaultFor(reader);
            // A reader without a default, listed as "(none)", has nothing to check.
            if (assumed.none) {
                continue;
            }
            if (IsNumber(setting->type)) {
                // Signed rows are read through SignedDword, so a default of -1 is checked as -1
                // against a range such as -1 to 30, not as 4294967295.
                const std::int64_t number = setting->type == ValueType::kSignedDword
                                                ? setting->SignedDword(reader)
                                                : setting->Dword(reader);
                // The collector's defaults may lie below a range that only
                // keeps people from typing nonsense; none does today.
                EXPECT_EQ(settings::NumberProblem(*setting, number), "");
            } else if (setting->type == ValueType::kTextList) {
                std::vector<std::string> list(assumed.list.begin(), assumed.list.end());
                EXPECT_EQ(settings::ListProblem(*setting, list), "");
            } else {
                EXPECT_EQ(settings::TextProblem(*setting, assumed.text), "");
            }
        }
        // A row carries an applet default of its own exactly when it also carries the reason for
        // it.
        EXPECT_EQ(setting->applet.has_value(), setting->appletWhy != nullptr)
            << setting->name << ": a default of the applet's own says why";
    }
}

// The mask's meanings are the log writer's entry types.
TEST(SettingsSchemaTest, TheLoggingBitsAreTheLogWritersEntryTypes) {
    std::set<std::uint32_t> bits;
    for (const settings::Meaning& meaning : settings::kLogging.meanings) {
        bits.insert(meaning.value);
    }
    // Comparing sets ignores the order of the meanings; repeated values are already caught by the
    // round-trip test.
    EXPECT_EQ(bits,
              (std::set<std::uint32_t>{kLogError, kLogWarning, kLogInformation, kLogPop3Exchange,
                                       kLogSmtpExchange, kLogDebug, kLogSystemReport}));
}

TEST(SettingsSchemaTest, NumbersOutsideTheirRangeOrMeaningsAreRefusedWithTheReason) {
    const struct {
        const Setting& setting;
        const char* text;
        const char* problem;  // empty: the value is taken
    } cases[] = {
        {settings::kSmtpPort, "25", ""},
        {settings::kSmtpPort, "65535", ""},
        {settings::kSmtpPort, "0x1F90", ""},
        {settings::kSmtpPort, "0", "SmtpPort: 0 is outside 1 to 65535"},
        {settings::kSmtpPort, "65536", "SmtpPort: 65536 is outside 1 to 65535"},
        {settings::kSmtpPort, "25x",
         "SmtpPort: \"25x\" is neither a number nor the name of a meaning"},
        {settings::kSmtpPort, "", "SmtpPort: \"\" is neither a number nor the name of a meaning"},
        {settings::kPopRxTimeout, "3601", "PopRxTimeout: 3601 is outside 1 to 3600"},
        {settings::kPoolThreads, "101", "PoolThreads: 101 is outside 1 to 100"},
        {settings::kLoginMethod, "apop", ""},
        {settings::kLoginMethod, "oauth2", ""},
        {settings::kLoginMethod, "3",
         "LoginMethod: 3 means nothing; it takes 0 (user), 1 (apop), 2 (msn), 16 (oauth2)"},
        {settings::kSmtpLoginMethod, "oauth2", ""},
        {settings::kSmtpSecurity, "starttls-required", ""},
        {settings::kSmtpSecurity, "4",
         "SmtpSecurity: 4 means nothing; it takes 0 (none), 1 (starttls), 2 (starttls-required), "
         "3 (tls)"},
        {settings::kPopSecurity, "TLS",
         "PopSecurity: \"TLS\" is neither a number nor the name of a meaning"},
        {settings::kLeaveDays, "forever", ""},
        {settings::kLeaveDays, "-1", ""},
        {settings::kLeaveDays, "30", ""},
        {settings::kLeaveDays, "-2", "LeaveDays: -2 is outside -1 to 30"},
        {settings::kTlsVerify, "on", ""},
        {settings::kTlsVerify, "2", "TlsVerify: 2 is outside 0 to 1"},
        {settings::kLogging, "0xffffffff", ""},
        {settings::kLogging, "0x100000000", "Logging: 4294967296 is outside 0 to 4294967295"},
        {settings::kMaxMessages, "-1", "MaxMessages: -1 is outside 0 to 4294967295"},
        {settings::kSmtpServer, "25", "SmtpServer holds text, not a number"},
    };
    // Parsing is done in 64 bits before the range check: "0x100000000" becomes 4294967296 and is
    // then refused, "0x1F90" is taken as hex, and MaxMessages refuses -1 because its range starts
    // at 0.
    for (const auto& check : cases) {
        SCOPED_TRACE(std::string(check.setting.name) + " " + check.text);
        std::string reason;
        const std::optional<std::int64_t> number =
            settings::NumberFromText(check.setting, check.text, &reason);
        // A number is returned exactly when no problem is reported, and the reason must match word
        // for word.
        EXPECT_EQ(number.has_value(), std::string(check.problem).empty());
        EXPECT_EQ(reason, check.problem);
    }
}

TEST(SettingsSchemaTest, TextsAndListsThatTheRegistryWouldCutShortAreRefused) {
    using namespace std::string_literals;
    EXPECT_EQ(settings::TextProblem(settings::kMapping, "example.com"), "");
    // The s suffix keeps the zero byte in the string; a plain literal would end at it.
    EXPECT_EQ(settings::TextProblem(settings::kMapping, "a\0b"s),
              "Mapping: a text cannot hold a zero byte");
    EXPECT_EQ(settings::TextProblem(settings::kSmtpPort, "25"), "SmtpPort holds number, not text");
    EXPECT_EQ(settings::ListProblem(settings::kFilter, {"*@example.com", "!*"}), "");
    EXPECT_EQ(settings::ListProblem(settings::kFilter, {}), "");
    // Members are counted from 1, so the empty string, the second member, is reported as member 2.
    EXPECT_EQ(settings::ListProblem(settings::kRouting, {"To/Cc:", "", "Envelope-To:"}),
              "Routing: member 2 is empty, which would end the list there");
    EXPECT_EQ(settings::ListProblem(settings::kMapping, {"x"}), "Mapping holds text, not a list");
}

// Texts are quoted, an empty list and a missing default each have their own wording, and the
// logging mask is shown in hex.
TEST(SettingsSchemaTest, ListingsShowEachReadersDefault) {
    EXPECT_EQ(settings::DefaultText(settings::kLogging, Reader::kCollector), "0x37");
    EXPECT_EQ(settings::DefaultText(settings::kSmtpPort, Reader::kApplet), "25");
    EXPECT_EQ(settings::DefaultText(settings::kLeaveDays, Reader::kCollector), "0");
    EXPECT_EQ(settings::DefaultText(settings::kDefaultSender, Reader::kCollector), "\"\"");
    EXPECT_EQ(settings::DefaultText(settings::kDefaultSender, Reader::kApplet), "\"gannet\"");
    EXPECT_EQ(settings::DefaultText(settings::kFilter, Reader::kCollector), "(empty list)");
    EXPECT_EQ(settings::DefaultText(settings::kFilter, Reader::kApplet), "\"*\"");
    EXPECT_EQ(settings::DefaultText(settings::kConnectPort, Reader::kCollector), "(none)");
}

}  // namespace
