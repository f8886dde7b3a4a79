// The dot-unstuffing under the header reader: a table of messages as a POP3
// server serves them, each fed through a real connection in every split of
// the socket's reads, read as whole lines, as pieces, and as a header of
// whole lines followed by a body of pieces.
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "collector/pop3/dot_unstuffed_message.h"
#include "collector/pop3/pop_connection.h"
#include "common/event_log.h"
#include "common/event_log_testing.h"
#include "net/win_socket.h"
#include "tests/support/logged_test.h"

namespace {

struct Case {
    const char* name;
    std::string served;  // up to and with the final "." line
    std::string stored;  // what must come out
    int escapedLines;    // lines that came with a doubled dot
};

const std::string kLongLine(MessageStream::kLongestPiece, 'x');  // fills one piece

const Case kCases[] = {
    {"plain", "Subject: a\r\n\r\nbody\r\n.\r\n", "Subject: a\r\n\r\nbody\r\n", 0},
    {"empty message", ".\r\n", "", 0},
    {"doubled dots", "..x\r\n...\r\n.\r\n", ".x\r\n..\r\n", 2},
    {"a lone dot line inside", "a\r\n..\r\nb\r\n.\r\n", "a\r\n.\r\nb\r\n", 1},
    {"dots inside a line", "a..b.\r\n.a\r\n.\r\n", "a..b.\r\na\r\n", 1},
    {"CR CR LF, a dot before it no end", "a\r\r\n.\r\r\n..\r\r\n.\r\n", "a\r\r\n\r\r\n.\r\r\n", 2},
    {"a last line ending in a dot", "Subject: a\r\n\r\nlast.\r\n.\r\n",
     "Subject: a\r\n\r\nlast.\r\n", 0},
    {"a lone CR before the end", "a\r\n\r.\r\n.\r\n", "a\r\n\r.\r\n", 0},
    {"doubled dots at a piece boundary", kLongLine + "..y\r\n.\r\n", kLongLine + "..y\r\n", 0},
    {"a line that fills a piece, then a doubled dot", kLongLine + "\r\n..z\r\n.\r\n",
     kLongLine + "\r\n.z\r\n", 1},
    {"a line that fills a piece, then the end", kLongLine + "\r\n.\r\n", kLongLine + "\r\n", 0},
    {"a long doubled-dot line", ".." + kLongLine + kLongLine + "\r\n.\r\n",
     "." + kLongLine + kLongLine + "\r\n", 1},
};

// What follows the message on the connection: the reply to the next command.
const std::string kNextReply = "+OK next\r\n";

class DotUnstuffedMessageTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        WriteParameter("Logging", 0u);  // thousands of reads: the day log stays off
        RestartLogForTesting();
    }

    // Serves `served` and the next reply over a connection whose reads end
    // at the cuts, reads the message (its first `wholeLines` lines whole,
    // the rest in pieces), then the next reply. What came out.
    struct ReadBack {
        std::string text;
        int escapedLines = 0;
        bool ended = false;
        bool endStays = false;  // further reads after the end read nothing
        std::string nextReply;
    };
    ReadBack Read(const std::string& served, const std::vector<std::size_t>& cuts, int wholeLines) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        // Each packet is one read of the connection.
        std::thread server([&] {
            const std::string all = served + kNextReply;
            std::size_t from = 0;
            for (std::size_t cut : cuts) {
                send(ends[1], all.data() + from, cut - from, MSG_NOSIGNAL);
                from = cut;
            }
            send(ends[1], all.data() + from, all.size() - from, MSG_NOSIGNAL);
            shutdown(ends[1], SHUT_WR);
        });
        ReadBack outcome;
        {
            WinSocket socket(ends[0]);
            const std::string name = "pop.example.com";
            PopConnection pop(socket, name, log);
            DotUnstuffedMessage message(pop);
            std::string text;
            MessageStream::Read read = MessageStream::Read::kText;
            for (int line = 0; line < wholeLines && read == MessageStream::Read::kText; ++line) {
                bool escaped = false;
                read = message.NextLine(text, 1024 * 1024, escaped);
                if (read == MessageStream::Read::kText) {
                    outcome.text += text;
                    outcome.escapedLines += escaped ? 1 : 0;
                }
            }
            while (read == MessageStream::Read::kText) {
                read = message.NextPiece(text);
                EXPECT_LE(text.size(), MessageStream::kLongestPiece + 2);
                outcome.text += text;
            }
            outcome.ended = read == MessageStream::Read::kEnd;
            bool escaped = false;
            outcome.endStays = message.NextPiece(text) == MessageStream::Read::kEnd &&
                               message.NextLine(text, 100, escaped) == MessageStream::Read::kEnd;
            pop.ReadPopStatus(outcome.nextReply);
        }
        server.join();
        close(ends[1]);
        return outcome;
    }

    void Check(const Case& c, const std::vector<std::size_t>& cuts, int wholeLines) {
        if (HasFailure()) {
            return;  // the first split that fails says enough
        }
        const ReadBack outcome = Read(c.served, cuts, wholeLines);
        std::string where =
            std::string(c.name) + ", " + std::to_string(wholeLines) + " whole lines, reads cut at";
        for (std::size_t cut : cuts) {
            where += " " + std::to_string(cut);
        }
        EXPECT_EQ(outcome.text, c.stored) << where;
        EXPECT_TRUE(outcome.ended) << where;
        EXPECT_TRUE(outcome.endStays) << where;
        EXPECT_EQ(outcome.nextReply, "+OK next") << where;
        if (wholeLines >= 100) {
            EXPECT_EQ(outcome.escapedLines, c.escapedLines) << where;
        }
    }

    EventLog log;
};

TEST_F(DotUnstuffedMessageTest, EveryCaseInEverySplitOfReads) {
    for (const Case& c : kCases) {
        const std::size_t size = c.served.size() + kNextReply.size();
        for (int wholeLines : {0, 1, 2, 100}) {
            Check(c, {}, wholeLines);
            // One cut anywhere, every byte a read of its own, and for short
            // messages every pair of cuts.
            for (std::size_t cut = 1; cut < size; ++cut) {
                Check(c, {cut}, wholeLines);
            }
            std::vector<std::size_t> everyByte;
            for (std::size_t cut = 1; cut < size; ++cut) {
                everyByte.push_back(cut);
            }
            Check(c, everyByte, wholeLines);
            if (size > 40) {
                continue;
            }
            for (std::size_t first = 1; first < size; ++first) {
                for (std::size_t second = first + 1; second < size; ++second) {
                    Check(c, {first, second}, wholeLines);
                }
            }
        }
    }
}

TEST_F(DotUnstuffedMessageTest, AWholeLinePastItsBoundIsReadToItsEndAndDropped) {
    std::string text;
    bool escaped = false;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string served = "." + std::string(20, 'y') + "\r\nnext\r\n.\r\n";
    ASSERT_EQ(send(ends[1], served.data(), served.size(), 0), static_cast<ssize_t>(served.size()));
    WinSocket socket(ends[0]);
    const std::string name = "pop.example.com";
    PopConnection pop(socket, name, log);
    DotUnstuffedMessage message(pop);
    // The bound counts the line as it came, its doubled dot included.
    EXPECT_EQ(message.NextLine(text, 20, escaped), MessageStream::Read::kTooLong);
    EXPECT_EQ(text, "");
    EXPECT_EQ(message.NextLine(text, 20, escaped), MessageStream::Read::kText);
    EXPECT_EQ(text, "next\r\n");
    EXPECT_EQ(message.NextLine(text, 20, escaped), MessageStream::Read::kEnd);
    close(ends[1]);
}

}  // namespace
