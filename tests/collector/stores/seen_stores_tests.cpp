// The seen-message files: formats, ages and names.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "collector/run/session_settings.h"
#include "collector/stores/seen_stores.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"
#include "tests/support/temp_home.h"

namespace {

// A fixed clock, so each age below is an exact count of seconds and the three-day edges fall on
// known values.
constexpr std::time_t kNow = 1800000000;

TEST(SeenStores, MessageIdsOlderThanThreeDaysAreDroppedOnLoadAndSave) {
    TempHome home;
    std::string path = MessageIdStorePath(home.Path());
    std::string young = std::to_string(kNow - 259199);
    // Exactly three days (259200 seconds) old, one second more than young, so this pair pins the
    // edge: 259199 seconds is kept and 259200 is dropped.
    std::string old = std::to_string(kNow - 259200);
    WriteFile(path, young + " <young@x>\r\n" + old + " <old@x>\n" + "junk line\r\n" +
                        std::to_string(kNow) + " <" + std::string(200, 'l') + ">\n" + young +
                        "\r\n" + young + " <with blanks inside>\n");
    // Of the six lines, three are kept: the young id, the blank-filled id and the cut long one;
    // the old line, the junk line and the line with a time but no id are skipped.
    SeenTable table = LoadMessageIds(path, kNow);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.count("<young@x>"), 1u);
    EXPECT_EQ(table.count("<with blanks inside>"), 1u);
    EXPECT_EQ(table.count("<" + std::string(127, 'l')), 1u);  // cut at 128 characters
    EventLog log;
    table["<new@x>"] = static_cast<std::uint32_t>(kNow);
    SaveMessageIds(path, table, kNow, log);
    std::string saved = ReadFile(path);
    EXPECT_EQ(saved.find("<old@x>"), std::string::npos);
    EXPECT_NE(saved.find(std::to_string(kNow) + " <new@x>\r\n"), std::string::npos);
    // The three kept ids plus the new one make four; the old id does not come back, because the
    // save dropped it too.
    EXPECT_EQ(LoadMessageIds(path, kNow).size(), 4u);
}

// The pipeline keeps the first 128 characters of a Message-Id; the file must
// give back exactly that, or a long id would never match again.
TEST(SeenStores, LongMessageIdsComeBackAsThePipelineKeepsThem) {
    TempHome home;
    const std::string path = MessageIdStorePath(home.Path());
    EventLog log;
    for (std::size_t length : {127u, 128u, 300u}) {
        // The saved id is already cut to the length the pipeline keeps, so a file that cut it
        // again or lengthened it would fail the count below.
        const std::string kept = std::string(std::min<std::size_t>(length, kLongestMessageId), 'i');
        SaveMessageIds(path, SeenTable{{kept, static_cast<std::uint32_t>(kNow)}}, kNow, log);
        SeenTable loaded = LoadMessageIds(path, kNow);
        EXPECT_EQ(loaded.count(kept), 1u) << length;
        // Each round starts from no file, so one round's saved id cannot stand in for the next
        // round's.
        std::filesystem::remove(path);
    }
}

TEST(SeenStores, ASaveKeepsWhatAnotherSessionSavedMeanwhile) {
    TempHome home;
    std::string path = MessageIdStorePath(home.Path());
    EventLog log;
    // Both tables are loaded from the same empty state before either is saved, as two sessions
    // would load them.
    SeenTable first = LoadMessageIds(path, kNow);
    SeenTable second = LoadMessageIds(path, kNow);
    first["<first@x>"] = static_cast<std::uint32_t>(kNow);
    second["<second@x>"] = static_cast<std::uint32_t>(kNow);
    SaveMessageIds(path, first, kNow, log);
    SaveMessageIds(path, second, kNow, log);
    SeenTable both = LoadMessageIds(path, kNow);
    // A count of two shows that the second save did not simply write its own table over the first
    // one's id.
    EXPECT_EQ(both.count("<first@x>") + both.count("<second@x>"), 2u);
}

TEST(SeenStores, UidlStoreReadsLfAndCrLfAndSkipsMalformedLines) {
    TempHome home;
    std::string path = UidlStorePath(home.Path(), "ann", "pop.example.com");
    // Line by line: a space or a tab may separate id and time; "broken" has no time, " 300" has no
    // id and "id3 x" has no number, so all three are skipped; the second "id1" line replaces the
    // first, which gives 150.
    WriteFile(path, "id1 100\r\nid2\t200\nbroken\n 300\nid3 x\nid1 150\n");
    SeenTable table = LoadUidlStore(path);
    EXPECT_EQ(table, (SeenTable{{"id1", 150}, {"id2", 200}}));
    EventLog log;
    SaveUidlStore(path, table, log);
    EXPECT_EQ(LoadUidlStore(path), table);
    // The first '\n' comes right after a '\r', so the saved lines end in CR LF even though the
    // loaded file mostly used LF.
    EXPECT_EQ(ReadFile(path).find('\n') - 1, ReadFile(path).find("\r\n"));
}

TEST(SeenStores, UidlStoreNamesReplaceWhatCannotStandInAFileName) {
    EXPECT_EQ(UidlStorePath("/opt/gannet", "ann/sales:x", "pop.example.com"),
              "/opt/gannet/ann#sales#x@pop.example.com.dat");
    // Each of the six characters after the 'a' becomes its own '#'.
    EXPECT_EQ(UidlStorePath("/opt/gannet", "a\"*<>?\\", "h"), "/opt/gannet/a######@h.dat");
    EXPECT_EQ(UidlStorePath("/opt/gannet", "ann", "pop.example.com", 1110),
              "/opt/gannet/ann@pop.example.com#1110.dat");
}

// The port takes part in the name only when it is not the account's
// default, so the stores of accounts on the default port keep their names.
TEST(SeenStores, AStoreNameHasThePortOnlyWhenItIsNotTheDefault) {
    const struct {
        std::string server;
        std::uint32_t security;
        std::string name;
    } cases[] = {
        {"pop.example.com", kPopPlain, "ann@pop.example.com.dat"},
        {"pop.example.com:110", kPopStls, "ann@pop.example.com.dat"},
        {"pop.example.com:1110", kPopPlain, "ann@pop.example.com#1110.dat"},
        {"pop.example.com", kPopImplicitTls, "ann@pop.example.com.dat"},
        {"pop.example.com:995", kPopImplicitTls, "ann@pop.example.com.dat"},
        {"pop.example.com:110", kPopImplicitTls, "ann@pop.example.com#110.dat"},
        {"pop.example.com:995", kPopPlain, "ann@pop.example.com#995.dat"},
    };
    // The default port follows the security setting: 995 with implicit TLS and 110 with plain or
    // STLS, so 110 under implicit TLS and 995 under plain both show up in the name.
    for (const auto& test : cases) {
        AccountSettings account;
        account.Account = "ann";
        account.Server = test.server;
        account.PopSecurity = test.security;
        EXPECT_EQ(AccountStorePath("/opt/gannet", account), "/opt/gannet/" + test.name)
            << test.server << " " << test.security;
    }
}

class SeenStoresLogged : public LoggedTest {};

// Root may write anywhere, so the replacement is made impossible another way:
// the file's name leaves no room for the suffix of its temporary file.
TEST_F(SeenStoresLogged, AStoreThatCannotBeReplacedIsReportedAndTheOldFileStays) {
    const std::string oldText = "1 kept\r\n";
    const std::vector<std::string> paths = {home.File(std::string(250, 'm')),
                                            home.File(std::string(249, 'u'))};
    for (const std::string& path : paths) {
        WriteFile(path, oldText);
    }
    EventLog log;
    SaveMessageIds(paths[0], {{"<a@x>", static_cast<std::uint32_t>(kNow)}}, kNow, log);
    SaveUidlStore(paths[1], {{"id", 1}}, log);
    // Each failed save is reported once, under the store's own path rather than that of its
    // temporary file.
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"E Unable to create " + paths[0],
                                                      "E Unable to create " + paths[1]}));
    for (const std::string& path : paths) {
        // The failure leaves the old file whole and not cut short.
        EXPECT_EQ(ReadFile(path), oldText) << path;
    }
}

// Two account keys may name the same account on the same server; their
// sessions then save one store file at the same moment.
TEST_F(SeenStoresLogged, SessionsSavingOneStoreAtOnceEachWriteWholeFiles) {
    std::string path = UidlStorePath(home.Path(), "ann", "pop.example.com");
    std::vector<std::thread> sessions;
    // Four sessions save the same file fifty times each, with different tables, so their writes
    // overlap.
    for (int s = 0; s < 4; ++s) {
        sessions.emplace_back([&path, s] {
            EventLog log;
            SeenTable table{{"session" + std::to_string(s), 1}, {"shared", 2}};
            for (int i = 0; i < 50; ++i) {
                SaveUidlStore(path, table, log);
            }
        });
    }
    for (std::thread& session : sessions) {
        session.join();
    }
    EXPECT_EQ(LogTexts(), std::vector<std::string>{});
    // Every session's table holds two entries; a file pieced together from two writers could hold
    // three, or broken lines.
    EXPECT_EQ(LoadUidlStore(path).size(), 2u);
    for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
        // A temporary file is named after the store's path plus a dot, so none may be left after
        // the saves finish.
        EXPECT_EQ(entry.path().string().find(path + "."), std::string::npos)
            << "left over: " << entry.path();
    }
}

struct DecisionCase {
    int leaveDays;
    std::int64_t storedSecondsAgo;  // -1: not in the store
    StoreDecision decision;
};

TEST(SeenStores, TheKeepOrExpireDecision) {
    // An id not in the store is new whatever the days; -1 keeps it forever; otherwise it expires
    // once its age reaches leaveDays times 86400, so with 2 days, 172799 seconds is kept and
    // 172800 has expired, and 0 days expires at once.
    const std::vector<DecisionCase> cases = {
        {0, -1, StoreDecision::kNew},         {5, -1, StoreDecision::kNew},
        {-1, 999999, StoreDecision::kKept},   {0, 0, StoreDecision::kExpired},
        {2, 172799, StoreDecision::kKept},    {2, 172800, StoreDecision::kExpired},
        {5, 3 * 86400, StoreDecision::kKept}, {2, 3 * 86400, StoreDecision::kExpired},
    };
    for (const DecisionCase& test : cases) {
        SeenTable uidls;
        if (test.storedSecondsAgo >= 0) {
            // The stored time is the age counted back from kNow.
            uidls["id"] = static_cast<std::uint32_t>(kNow - test.storedSecondsAgo);
        }
        EXPECT_EQ(DecideMessage(uidls, "id", test.leaveDays, kNow), test.decision)
            << test.leaveDays << " " << test.storedSecondsAgo;
    }
}

}  // namespace
