// The journal of relayed messages: what it keeps on the disk and what an
// interrupted session's journal gives back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "collector/relay_journal.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"

namespace {

class RelayJournalTest : public LoggedTest {
  protected:
    std::string Path() { return home.File("ann@pop.example.com.jnl"); }
};

TEST_F(RelayJournalTest, RecordedMessagesAreRecoveredWithTheirTimes) {
    EventLog log;
    {
        RelayJournal journal(Path());
        EXPECT_TRUE(journal.Recover().uniqueIds.empty());  // none yet
        journal.Record("u1", "<a@example.org>", 1000, log);
        journal.Record("u2", "", 1001, log);
        journal.Record("", "<with blanks inside@example.org>", 1002, log);
    }
    EXPECT_EQ(ReadFile(Path()),
              "U 1000 u1\r\nM 1000 <a@example.org>\r\nU 1001 u2\r\n"
              "M 1002 <with blanks inside@example.org>\r\n");
    const RelayJournal::Entries entries = RelayJournal(Path()).Recover();
    EXPECT_EQ(entries.uniqueIds, (SeenTable{{"u1", 1000}, {"u2", 1001}}));
    EXPECT_EQ(entries.messageIds,
              (SeenTable{{"<a@example.org>", 1000}, {"<with blanks inside@example.org>", 1002}}));
}

// A crash in the middle of a write leaves a line without its end: it was
// never synced, so it does not count, nor do lines that are not the journal's.
TEST_F(RelayJournalTest, ALineCutShortOrNotOfTheJournalIsNotTaken) {
    WriteFile(Path(), "U 1000 u1\r\nX 5 other\r\nU nonsense u9\r\nU 7\r\nU 1001 u2");
    const RelayJournal::Entries entries = RelayJournal(Path()).Recover();
    EXPECT_EQ(entries.uniqueIds, (SeenTable{{"u1", 1000}}));
    EXPECT_TRUE(entries.messageIds.empty());
}

TEST_F(RelayJournalTest, RemovedAfterACleanEndAndNamedAfterTheStore) {
    EventLog log;
    RelayJournal journal(Path());
    journal.Record("u1", "", 1000, log);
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
    journal.Record("u1", "", 1000, log);
    journal.Record("u2", "", 1001, log);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"E Unable to write " + path});
}

}  // namespace
