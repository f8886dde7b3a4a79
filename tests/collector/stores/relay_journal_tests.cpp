// The journal of relayed messages: what it keeps on the disk and what an
// interrupted session's journal gives back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "collector/stores/relay_journal.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"

namespace {

class RelayJournalTest : public LoggedTest {
  protected:
    std::string Path() { return home.File("ann@pop.example.com.jnl"); }
};

TEST_F(RelayJournalTest, RecordedMessagesAreRecoveredWithTheirTimesAndSizes) {
    EventLog log;
    {
        RelayJournal journal(Path());
        EXPECT_TRUE(journal.Recover().relayed.empty());  // none yet
        journal.Record("u1", 120, "<a@example.org>", 1000, log);
        journal.Record("u2", 80, "", 1001, log);
        journal.Record("", std::nullopt, "<with blanks inside@example.org>", 1002, log);
        // Without its size a unique id could never prove the message again.
        journal.Record("u3", std::nullopt, "<c@example.org>", 1003, log);
        journal.Record("u4", std::nullopt, "", 1004, log);
    }
    EXPECT_EQ(ReadFile(Path()),
              "R 1000 120 u1 <a@example.org>\r\nR 1001 80 u2\r\n"
              "M 1002 <with blanks inside@example.org>\r\nM 1003 <c@example.org>\r\n");
    const RelayJournal::Entries entries = RelayJournal(Path()).Recover();
    using Relayed = RelayJournal::Relayed;
    EXPECT_EQ(entries.relayed.size(), 2u);
    EXPECT_EQ(entries.relayed.at("u1"), (Relayed{1000, 120, "<a@example.org>"}));
    EXPECT_EQ(entries.relayed.at("u2"), (Relayed{1001, 80, ""}));
    EXPECT_EQ(entries.messageIds, (SeenTable{{"<a@example.org>", 1000},
                                             {"<with blanks inside@example.org>", 1002},
                                             {"<c@example.org>", 1003}}));
}

// A crash in the middle of a write leaves a line without its end: it was
// never synced, so it does not count, nor do lines that are not the journal's.
// A journal of an older collector names messages by unique id alone ("U"):
// those are not taken, so such a message is collected again (a duplicate at
// worst, never a loss); its Message-Ids are still taken.
TEST_F(RelayJournalTest, ALineCutShortOrNotOfTheJournalOrWithoutASizeIsNotTaken) {
    WriteFile(Path(),
              "R 1000 5 u1\r\nX 5 other\r\nR nonsense 5 u9\r\nR 7\r\nR 7 x u7\r\n"
              "R 8 9\r\nU 1000 u8\r\nM 1000 <old@example.org>\r\nR 1001 5 u2");
    const RelayJournal::Entries entries = RelayJournal(Path()).Recover();
    EXPECT_EQ(entries.relayed.size(), 1u);
    EXPECT_EQ(entries.relayed.count("u1"), 1u);
    EXPECT_EQ(entries.messageIds, (SeenTable{{"<old@example.org>", 1000}}));
}

TEST_F(RelayJournalTest, RemovedAfterACleanEndAndNamedAfterTheStore) {
    EventLog log;
    RelayJournal journal(Path());
    journal.Record("u1", 10, "", 1000, log);
    journal.Remove();
    struct stat info {};
    EXPECT_NE(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(RelayJournalPath("/opt/gannet/ann@pop.example.com.dat"),
              "/opt/gannet/ann@pop.example.com.jnl");
}

TEST_F(RelayJournalTest, AJournalThatCannotBeWrittenIsReportedOnce) {
    EventLog log;
    const std::string path = home.File("missing/ann@pop.jnl");
    RelayJournal journal(path);
    journal.Record("u1", 10, "", 1000, log);
    journal.Record("u2", 10, "", 1001, log);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"E Unable to write " + path});
}

}  // namespace
