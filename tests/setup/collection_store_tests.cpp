// The accounts' registry form as the setup applet reads, migrates, writes
// and renumbers it.
#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "setup/model/collection_store.h"
#include "tests/support/account_keys.h"
#include "tests/support/temp_home.h"

namespace {

bool AccountExists(int number) {
    RegistryKey key;
    // Open returns non-zero when the numbered account key is absent.
    return key.Open(platform::kHkeyLocalMachine, AccountPath(number)) == 0;
}

std::string StoredServer(int number) {
    RegistryKey key;
    std::string server = "<none>";
    if (key.Open(platform::kHkeyLocalMachine, AccountPath(number)) == 0) {
        key.ReadString("Server", server);
    }
    return server;
}

class CollectionStoreTest : public ::testing::Test {
  protected:
    TempHome home;
};

TEST_F(CollectionStoreTest, ANewAccountHasTheDefaults) {
    const CCollectionEntry entry;
    EXPECT_EQ(entry.enabled, 1u);
    EXPECT_EQ(entry.filter, std::vector<std::string>{"*"});
    EXPECT_EQ(entry.routing,
              (std::vector<std::string>{
                  "Apparently-To:", "X-Apparently-To:", "Originally-To:", "X-Originally-To:",
                  "Envelope-To:", "X-Envelope-To:", "Received: * for *", "To/Cc:"}));
    // -1 means the entry was read from no numbered key; a loaded entry carries the number of its
    // key.
    EXPECT_EQ(entry.registryIndex, -1);
    EXPECT_EQ(entry.leaveDays, 0);
    EXPECT_EQ(entry.loginMethod, 0u);
}

TEST_F(CollectionStoreTest, AllValuesAreWrittenInOrderScrambledAndReadBack) {
    CCollectionEntry entry;
    entry.account = "ann";
    entry.password = "secret";
    entry.server = "pop.example.com:1110";
    entry.filter = {};
    entry.routing = {"!To/Cc:", "Delivered-To:"};
    entry.leaveDays = -1;
    entry.loginMethod = 2;
    entry.removeString = ".example";
    entry.mapping = "a=b";
    ASSERT_EQ(SaveCollectionEntries({entry}), 0);
    // The hive is read as its text file, so the order and the stored form of the values can be
    // checked directly.
    const std::string hive = ReadFile(home.File("machine.reg"));
    // Everything from the account's section header on; each name below is looked for at its first
    // occurrence past this point.
    const std::string section = hive.substr(hive.find("Collection0]"));
    const std::vector<std::string> order{
        "\"Account\"",   "\"Server\"",  "\"Password\"",     "\"Filter\"",  "\"Routing\"",
        "\"LeaveDays\"", "\"Enabled\"", "\"RemoveString\"", "\"Mapping\"", "\"LoginMethod\""};
    // Checking each consecutive pair in turn proves the whole order.
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(section.find(order[i - 1]), section.find(order[i])) << order[i];
    }
    // The account name is found only in its form encrypted with the credential key.
    EXPECT_NE(section.find("\"Account\"=\"" + Encrypter(kCredentialKey).Encrypt("ann") + "\""),
              std::string::npos);
    // An empty multi-string list is stored as nothing but its closing zero bytes.
    EXPECT_NE(section.find("\"Filter\"=hex(7):00,00\n"), std::string::npos);  // an empty list
    // The signed -1 is stored as the DWORD bit pattern ffffffff.
    EXPECT_NE(section.find("\"LeaveDays\"=dword:ffffffff"), std::string::npos);

    const std::vector<CCollectionEntry> loaded = LoadCollectionEntries();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].account, "ann");
    EXPECT_EQ(loaded[0].password, "secret");
    EXPECT_EQ(loaded[0].filter, std::vector<std::string>{"*"});  // read empty, shown as "*"
    EXPECT_EQ(loaded[0].routing, entry.routing);
    EXPECT_EQ(loaded[0].leaveDays, -1);
    EXPECT_EQ(loaded[0].loginMethod, 2u);
    EXPECT_EQ(loaded[0].registryIndex, 0);
}

// Deletion and listing both stop at the first missing number, so an account
// behind a gap stays as it was.
TEST_F(CollectionStoreTest, AnAccountBehindAGapIsNeitherListedNorTouched) {
    // Accounts 0 and 2 exist, with no 1 between them.
    StoreAccount(0, "first", "pop0");
    StoreAccount(2, "behind", "pop2");
    std::vector<CCollectionEntry> entries = LoadCollectionEntries();
    ASSERT_EQ(entries.size(), 1u);
    entries[0].server = "pop0-changed";
    ASSERT_EQ(SaveCollectionEntries(entries), 0);
    EXPECT_EQ(StoredServer(0), "pop0-changed");
    // Saving writes only the numbers it listed, so no key 1 appears.
    EXPECT_FALSE(AccountExists(1));
    EXPECT_EQ(StoredServer(2), "pop2");
}

// The values the applet does not show travel with their account when the
// keys are renumbered, and go with it when it is deleted.
TEST_F(CollectionStoreTest, DeletingTheSecondOfThreeRenumbersTheThirdWithAllItsValues) {
    StoreAccount(0, "a", "pop-a");
    StoreAccount(1, "b", "pop-b");
    StoreAccount(2, "c", "pop-c");
    // Values that the entries do not hold are added to accounts 1 and 2, and must follow their
    // account.
    for (int number : {1, 2}) {
        RegistryKey key;
        ASSERT_EQ(key.Open(platform::kHkeyLocalMachine, AccountPath(number)), 0);
        key.WriteString("ConnectServer", "wake-" + std::to_string(number));
        key.WriteDword("MaxMessages", 7);
    }
    std::vector<CCollectionEntry> entries = LoadCollectionEntries();
    ASSERT_EQ(entries.size(), 3u);
    entries.erase(entries.begin() + 1);
    ASSERT_EQ(SaveCollectionEntries(entries), 0);
    EXPECT_EQ(StoredServer(0), "pop-a");
    // Account c moves from number 2 to 1, carrying the values the applet never loaded.
    EXPECT_EQ(StoredServer(1), "pop-c");
    EXPECT_FALSE(AccountExists(2));
    RegistryKey moved;
    ASSERT_EQ(moved.Open(platform::kHkeyLocalMachine, AccountPath(1)), 0);
    std::string wake;
    std::uint32_t most = 0;
    EXPECT_EQ(moved.ReadString("ConnectServer", wake), 0);
    EXPECT_EQ(wake, "wake-2");
    EXPECT_EQ(moved.ReadDword("MaxMessages", most), 0);
    EXPECT_EQ(most, 7u);
    RegistryKey first;
    ASSERT_EQ(first.Open(platform::kHkeyLocalMachine, AccountPath(0)), 0);
    // Account a never had ConnectServer, and none moved onto number 0.
    EXPECT_NE(first.ReadString("ConnectServer", wake), 0);
}

TEST_F(CollectionStoreTest, TheLegacyFieldBecomesRoutingRowsAndLeavesTheKeyAtOnce) {
    const struct {
        const char* field;
        std::vector<std::string> added;
    } cases[] = {
        {"X-Rcpt-To", {"X-Rcpt-To:"}},
        {"Delivered-To:", {"Delivered-To:"}},
        {"", {}},
    };
    for (const auto& test : cases) {
        StoreAccount(0, "old", "pop-old");
        RegistryKey key;
        ASSERT_EQ(key.Open(platform::kHkeyLocalMachine, AccountPath(0)), 0);
        // The empty Routing list makes the migration start from nothing but the legacy Field.
        key.WriteStringList("Routing", {});
        key.WriteString("Field", test.field);
        const std::vector<CCollectionEntry> entries = LoadCollectionEntries();
        ASSERT_EQ(entries.size(), 1u);
        // The result is the six envelope fields, then the legacy field with a colon added when it
        // lacks one, then the last two defaults switched off with "!". An empty Field adds
        // nothing.
        std::vector<std::string> expected{"Apparently-To:",   "X-Apparently-To:", "Originally-To:",
                                          "X-Originally-To:", "Envelope-To:",     "X-Envelope-To:"};
        expected.insert(expected.end(), test.added.begin(), test.added.end());
        expected.insert(expected.end(), {"!Received: * for *", "!To/Cc:"});
        EXPECT_EQ(entries[0].routing, expected) << test.field;
        std::string gone;
        // The Field value is gone straight after loading, without any save.
        EXPECT_EQ(key.ReadString("Field", gone), platform::kRegNotFound) << test.field;
    }
}

// A key below an account's key goes with the account: renumbered with it,
// deleted with it, and no account is ever left under two numbers.
TEST_F(CollectionStoreTest, KeysBelowAnAccountMoveAndGoWithIt) {
    const struct {
        int deleted;
        std::vector<std::string> servers;
        int subkeyUnder;  // -1: gone with its account
    } cases[] = {
        {0, {"pop-b", "pop-c"}, 0}, {1, {"pop-a", "pop-c"}, -1}, {2, {"pop-a", "pop-b"}, 1}};
    for (const auto& test : cases) {
        // Numbers 2, 1 and 0 are removed first, so each case starts without the accounts and
        // subkeys of the case before it.
        for (int number = 3; number-- > 0;) {
            platform::RegDeleteTree(platform::kHkeyLocalMachine, AccountPath(number));
        }
        StoreAccount(0, "a", "pop-a");
        StoreAccount(1, "b", "pop-b");
        StoreAccount(2, "c", "pop-c");
        {
            // The block ends this key's life before the accounts are loaded and saved.
            RegistryKey below;
            ASSERT_EQ(below.Create(platform::kHkeyLocalMachine, AccountPath(1) + "\\Extra\\More"),
                      0);
            below.WriteString("ConnectServer", "wake-b");
        }
        std::vector<CCollectionEntry> entries = LoadCollectionEntries();
        ASSERT_EQ(entries.size(), 3u);
        entries.erase(entries.begin() + test.deleted);
        ASSERT_EQ(SaveCollectionEntries(entries), 0) << test.deleted;
        for (int number = 0; number < 3; ++number) {
            // After one of three is deleted, only numbers 0 and 1 may hold an account, and number
            // 2 must be gone.
            EXPECT_EQ(StoredServer(number),
                      number < 2 ? test.servers[static_cast<std::size_t>(number)] : "<none>")
                << test.deleted << " " << number;
            RegistryKey below;
            long opened =
                below.Open(platform::kHkeyLocalMachine, AccountPath(number) + "\\Extra\\More");
            EXPECT_EQ(opened == 0, number == test.subkeyUnder) << test.deleted << " " << number;
            std::string wake;
            // Where the subkey opens, its value must have come along unchanged.
            EXPECT_TRUE(opened != 0 ||
                        (below.ReadString("ConnectServer", wake) == 0 && wake == "wake-b"));
        }
    }
}

// Saving the accounts as they were loaded moves every key away and back in
// one change, which leaves the file untouched: a stamp taken at loading
// still holds, so another applet's check finds nothing changed.
TEST_F(CollectionStoreTest, SavingTheAccountsUnchangedLeavesTheFileUntouched) {
    StoreAccount(0, "a", "pop-a");
    StoreAccount(1, "b", "pop-b");
    RegistryKey below;
    ASSERT_EQ(below.Create(platform::kHkeyLocalMachine, AccountPath(1) + "\\Extra"), 0);
    // The first save puts the hive into the form a save produces, so the stamp below is taken from
    // an already saved state.
    ASSERT_EQ(SaveCollectionEntries(LoadCollectionEntries()), 0);  // every value written once
    platform::RegStamp loaded;
    ASSERT_EQ(platform::RegHiveStamp(platform::kHkeyLocalMachine, &loaded), 0);
    ASSERT_EQ(SaveCollectionEntries(LoadCollectionEntries()), 0);
    platform::RegStamp saved;
    ASSERT_EQ(platform::RegHiveStamp(platform::kHkeyLocalMachine, &saved), 0);
    // Equal stamps show that the second save changed nothing in the file.
    EXPECT_EQ(saved, loaded);
}

}  // namespace
