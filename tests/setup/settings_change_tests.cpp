// What the setup sheet stores at its OK, through the store calls as two
// applets open at once make them: only what changed, nothing over a change
// made meanwhile unless asked to; and the checks of what the collector can use.
#include <gtest/gtest.h>

#include <fstream>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "setup/model/collection_store.h"
#include "setup/model/parameter_settings.h"
#include "setup/model/setting_limits.h"
#include "setup/model/settings_change.h"
#include "tests/support/account_keys.h"
#include "tests/support/temp_home.h"

namespace {

std::string Stored(const std::string& path, const std::string& name) {
    RegistryKey key;
    std::string text = "<none>";
    if (key.Open(platform::kHkeyLocalMachine, path) == 0) {
        key.ReadString(name, text);
    }
    return text;
}

// Writes straight to the Parameters key, bypassing SettingsChange, the way a second applet storing
// meanwhile would; the ASSERT only ends this helper, so a failed Create leaves the caller running.
void StoreParameter(const std::string& name, const std::string& text) {
    RegistryKey key;
    ASSERT_EQ(key.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    key.WriteString(name, text);
}

// One applet's view of the accounts: the list and the keys as it read them.
struct AccountsView {
    // Declared before entries on purpose: members are initialised in declaration order, and the
    // entries initialiser fills asRead through the pointer, so asRead must already exist.
    std::vector<std::vector<platform::RegValue>> asRead;
    std::vector<CCollectionEntry> entries = LoadCollectionEntries(&asRead);
};

class SettingsChangeTest : public ::testing::Test {
  protected:
    TempHome home;
};

// The key is written over in place rather than recreated, so a value the entry does not carry
// (CmdMode here) survives the store.
TEST_F(SettingsChangeTest, AnAccountEditedInPlaceKeepsTheValuesItDoesNotCarry) {
    StoreAccount(0, "ann", "pop-old");
    {
        RegistryKey key;
        ASSERT_EQ(key.Open(platform::kHkeyLocalMachine, AccountPath(0)), 0);
        key.WriteDword("CmdMode", 1);
    }
    AccountsView view;
    // Clearing otherValues proves the surviving CmdMode comes from the key itself, not from the
    // entry carrying it along.
    view.entries.at(0).otherValues.clear();
    view.entries.at(0).server = "pop-new";
    SettingsChange change;
    change.SetAccounts(view.entries, view.asRead);
    const SettingsChange::Outcome outcome = change.Store(false);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.changedMeanwhile.empty());
    EXPECT_EQ(Stored(AccountPath(0), "Server"), "pop-new");
    RegistryKey key;
    ASSERT_EQ(key.Open(platform::kHkeyLocalMachine, AccountPath(0)), 0);
    std::uint32_t mode = 0;
    EXPECT_EQ(key.ReadDword("CmdMode", mode), 0);
    EXPECT_EQ(mode, 1u);
}

// B deletes account a; A, which read a, b and c, edits c. Stored as A read
// the keys, c would land on Collection2 beside the c that B moved to
// Collection1, and the collector would collect it twice.
TEST_F(SettingsChangeTest, AccountsChangedMeanwhileAreNotWrittenOverUnlessAskedTo) {
    StoreAccount(0, "a", "pop-a");
    StoreAccount(1, "b", "pop-b");
    StoreAccount(2, "c", "pop-c");
    AccountsView first;
    AccountsView second;
    second.entries.erase(second.entries.begin());
    SettingsChange deletion;
    deletion.SetAccounts(second.entries, second.asRead);
    // After B's deletion the keys shift down: Collection0 holds b, Collection1 holds c, and
    // Collection2 is gone.
    ASSERT_EQ(deletion.Store(false).code, 0);
    ASSERT_EQ(Stored(AccountPath(1), "Server"), "pop-c");

    first.entries.at(2).server = "pop-c2";
    SettingsChange edit;
    edit.SetAccounts(first.entries, first.asRead);
    // A's keys as read no longer match the hive, so Store(false) reports the accounts as changed
    // meanwhile and writes none of A's list.
    SettingsChange::Outcome outcome = edit.Store(false);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.changedMeanwhile, std::vector<std::string>{"the pop accounts"});
    EXPECT_EQ(Stored(AccountPath(0), "Server"), "pop-b");
    EXPECT_EQ(Stored(AccountPath(1), "Server"), "pop-c");
    EXPECT_EQ(Stored(AccountPath(2), "Server"), "<none>");

    // Store(true) writes A's whole list over B's, index for index, so the deleted a comes back at
    // Collection0 and c2 lands at Collection2.
    outcome = edit.Store(true);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.changedMeanwhile.empty());
    EXPECT_EQ(Stored(AccountPath(0), "Server"), "pop-a");
    EXPECT_EQ(Stored(AccountPath(1), "Server"), "pop-b");
    EXPECT_EQ(Stored(AccountPath(2), "Server"), "pop-c2");
}

TEST_F(SettingsChangeTest, AnAccountAddedMeanwhileCountsAsAChange) {
    StoreAccount(0, "a", "pop-a");
    AccountsView view;
    // Stored after the view was read, so the view's keys no longer match and the edit to account 0
    // is held back.
    StoreAccount(1, "b", "pop-b");
    view.entries.at(0).server = "pop-a2";
    SettingsChange change;
    change.SetAccounts(view.entries, view.asRead);
    EXPECT_EQ(change.Store(false).changedMeanwhile, std::vector<std::string>{"the pop accounts"});
    EXPECT_EQ(Stored(AccountPath(0), "Server"), "pop-a");
}

TEST_F(SettingsChangeTest, OnlyAValueChangedMeanwhileToSomethingElseIsAConflict) {
    StoreParameter("SmtpServer", "mail-a");
    StoreParameter("DefaultSender", "gannet");
    KeyAsRead asRead;
    GeneralSettings read = LoadGeneralSettings(asRead);
    GeneralSettings shown = read;
    shown.smtpServer = "mail-c";
    shown.smtpPort = 2525;
    // Absent when read and now already what this change writes: no conflict.
    StoreParameter("DefaultMailbox", "postmaster");
    // Changed meanwhile, and not by this change: kept, no conflict. (Had it
    // been absent when read, this change would write its default over it.)
    StoreParameter("DefaultSender", "robot");
    {
        SettingsChange change;
        // Conflicts are judged at Store, not here: SmtpServer is written after this call and is
        // still caught.
        change.SetChangedParameters(Values(shown), Values(read), asRead, true);
        StoreParameter("SmtpServer", "mail-b");
        const SettingsChange::Outcome outcome = change.Store(false);
        EXPECT_EQ(outcome.changedMeanwhile, std::vector<std::string>{"SmtpServer"});
        EXPECT_EQ(Stored(kParametersKeyPath, "SmtpServer"), "mail-b");
        EXPECT_EQ(Stored(kParametersKeyPath, "PoolThreads"), "<none>");
    }
    // Putting back the value as read removes the conflict, so the same change now stores mail-c
    // while keeping the DefaultSender set meanwhile.
    StoreParameter("SmtpServer", "mail-a");
    SettingsChange change;
    change.SetChangedParameters(Values(shown), Values(read), asRead, true);
    const SettingsChange::Outcome outcome = change.Store(false);
    EXPECT_TRUE(outcome.changedMeanwhile.empty());
    EXPECT_EQ(Stored(kParametersKeyPath, "SmtpServer"), "mail-c");
    EXPECT_EQ(Stored(kParametersKeyPath, "DefaultSender"), "robot");
}

TEST_F(SettingsChangeTest, NothingChangedStoresNothingAtAll) {
    SettingsChange change;
    EXPECT_TRUE(change.Empty());
    EXPECT_EQ(change.Store(false).code, 0);
    RegistryKey key;
    // An empty change does not even create the Gannet key.
    EXPECT_EQ(key.Open(platform::kHkeyLocalMachine, kGannetKeyPath), platform::kRegNotFound);
}

// Bits outside the shown mask come from the stored value, bits inside it from what is ticked: for
// 0x547 with 0x003 ticked, 0x547 & ~0x147 = 0x400, plus 0x003, gives 0x403; for 0x37 with 0x140,
// 0x30 | 0x140 = 0x170.
TEST(LoggingMaskTest, TheBitsThePageDoesNotShowStay) {
    const std::uint32_t shown = 0x147;
    EXPECT_EQ(LoggingMaskFor(0x547, shown, 0x147), 0x547u);
    EXPECT_EQ(LoggingMaskFor(0x547, shown, 0x003), 0x403u);
    EXPECT_EQ(LoggingMaskFor(0x37, shown, 0x140), 0x170u);
    EXPECT_EQ(LoggingMaskFor(0, shown, 0x1000), 0u);  // a bit not shown is not ticked
}

// An empty message means usable; both ends of a range are allowed (65535, and -1 for leave days),
// and text of only spaces and tabs counts as empty.
TEST(SettingLimitsTest, EachMessageNamesTheFieldAndTheRange) {
    EXPECT_EQ(NumberProblem(kSmtpPortLimit, 25), "");
    EXPECT_EQ(NumberProblem(kSmtpPortLimit, 65535), "");
    EXPECT_EQ(NumberProblem(kSmtpPortLimit, 99999),
              "Smtp Port: 99999 cannot be used. Enter a number from 1 to 65535.");
    EXPECT_EQ(NumberProblem(kThreadsLimit, 0),
              "Threads: 0 cannot be used. Enter a number from 1 to 100.");
    EXPECT_EQ(NumberProblem(kLeaveDaysLimit, -1), "");
    EXPECT_EQ(NumberProblem(kLeaveDaysLimit, -2),
              "Leave email on server for: -2 cannot be used. Enter a number from -1 to 30.");
    EXPECT_EQ(EmptyProblem("Smtp Server", " \t"), "Smtp Server: this cannot be empty.");
}

// A bare host or a bare IPv6 address needs no port; a port after the last colon must be digits
// from 1 to 65535, so an empty port, 0, 65536, a letter or seven digits is refused.
TEST(SettingLimitsTest, AServerMayNameAUsablePort) {
    for (const char* usable :
         {"mail", "mail:25", "mail:65535", "[2001:db8::1]:995", "[2001:db8::1]", "2001:db8::1"}) {
        EXPECT_EQ(ServerProblem("Pop server", usable), "") << usable;
    }
    for (const char* unusable : {"mail:", "mail:0", "mail:65536", "mail:99999", "mail:x25",
                                 "mail:1234567", "[2001:db8::1]:0"}) {
        EXPECT_NE(ServerProblem("Pop server", unusable), "") << unusable;
    }
    // Port 995 with security 0 gets the warning; security 2, or port 110, gets none.
    EXPECT_EQ(PlainToTlsPortWarning("pop.example.com:995", 0),
              "Port 995 expects TLS from the start: choose Security \"TLS (port 995)\".");
    EXPECT_EQ(PlainToTlsPortWarning("pop.example.com:995", 2), "");
    EXPECT_EQ(PlainToTlsPortWarning("pop.example.com:110", 0), "");
}

// A file holding a BEGIN/END CERTIFICATE block passes even with the short body used here; a
// directory exists but is reported as unreadable rather than missing.
TEST_F(SettingsChangeTest, ACertificateFileMustExistAndHoldACertificate) {
    const std::string good = home.Path() + "/authority.pem";
    std::ofstream(good) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const std::string other = home.Path() + "/notes.txt";
    std::ofstream(other) << "no certificate here\n";
    EXPECT_EQ(CertificateFileProblem(good), "");
    EXPECT_NE(CertificateFileProblem(other).find("holds no certificate"), std::string::npos);
    EXPECT_NE(CertificateFileProblem(home.Path() + "/missing.pem").find("does not exist"),
              std::string::npos);
    EXPECT_NE(CertificateFileProblem(home.Path()).find("cannot be read"), std::string::npos);
}

}  // namespace
