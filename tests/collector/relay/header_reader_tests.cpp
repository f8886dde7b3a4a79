// The header reader over a message from any source: what a line that came
// escaped may and may not be, and the bounds counting it as it came.
#include <gtest/gtest.h>

#include "collector/relay/header_reader.h"
#include "tests/collector/relay/memory_message.h"

namespace {

using Lines = std::vector<std::string>;

// What one read of a message gave: each header line returned as kLine, the result that stopped the
// header reading, and the body pieces, joined, if the header ended normally.
struct Outcome {
    Lines fields;
    HeaderReader::Result last;
    std::string body;
};

// Takes the message by value, so each call reads its own copy from the start. Body pieces are read
// only after kEndOfHeader; any other stopping result leaves the body empty.
Outcome ReadAll(MemoryMessage message) {
    HeaderReader reader(message);
    Outcome outcome;
    std::string line;
    while ((outcome.last = reader.NextHeaderLine(line)) == HeaderReader::Result::kLine) {
        outcome.fields.push_back(line);
    }
    if (outcome.last == HeaderReader::Result::kEndOfHeader) {
        while (reader.NextBodyPiece(line) == HeaderReader::Result::kLine) {
            outcome.body += line;
        }
    }
    return outcome;
}

// The numbers in `escaped` count every line of `text` from 0, the empty line and the body
// included, so the fields and body expected are what the reader must make of those marks.
struct EscapeCase {
    const char* name;
    std::string text;
    std::set<int> escaped;
    Lines fields;
    std::string body;
};

// Per these cases, an unescaped "Status:" line is dropped while an escaped one is kept as a field.
// An escaped empty line is a field and does not end the header. An escaped line starting with a
// space is its own field, while an unescaped tab-led line joins the field above it.
TEST(HeaderReaderTest, AnEscapedLineIsAFieldWhateverItHolds) {
    const EscapeCase cases[] = {
        {"a status line unescaped is dropped",
         "Status: RO\r\nA: 1\r\n\r\nb\r\n",
         {},
         {"A: 1\r\n"},
         "b\r\n"},
        {"a status line escaped stays",
         "Status: RO\r\nA: 1\r\n\r\nb\r\n",
         {0},
         {"Status: RO\r\n", "A: 1\r\n"},
         "b\r\n"},
        {"a field beginning as a status line escaped stays",
         "Status: Read it\r\n\r\n",
         {0},
         {"Status: Read it\r\n"},
         ""},
        {"an escaped empty line ends no header",
         "A: 1\r\n\r\r\nB: 2\r\n\r\nb\r\n",
         {1},
         {"A: 1\r\n", "\r\n", "B: 2\r\n"},
         "b\r\n"},
        {"an escaped blank line continues no field",
         "To: a\r\n b\r\n\r\n",
         {1},
         {"To: a\r\n", " b\r\n"},
         ""},
        {"an unescaped one does", "To: a\r\n\tb\r\n\r\n", {}, {"To: a\r\n b\r\n"}, ""},
    };
    for (const EscapeCase& c : cases) {
        const Outcome outcome = ReadAll(MemoryMessage(c.text, c.escaped));
        EXPECT_EQ(outcome.fields, c.fields) << c.name;
        EXPECT_EQ(outcome.last, HeaderReader::Result::kEndOfHeader) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
    }
}

TEST(HeaderReaderTest, TheBoundOfALineCountsItsEscape) {
    // With its line end the field reaches the bound exactly; its escape
    // takes it past.
    const std::string field(HeaderReader::kLongestHeaderLine - 2, 'f');
    const std::string text = field + "\r\n\r\nbody\r\n";
    EXPECT_EQ(ReadAll(MemoryMessage(text)).last, HeaderReader::Result::kEndOfHeader);
    EXPECT_EQ(ReadAll(MemoryMessage(text, {0})).last, HeaderReader::Result::kTooLong);
}

// A message with no empty line: once its only field is read, both the header and body reads report
// kEndOfMessage. SkipRest then succeeds with nothing left to skip.
TEST(HeaderReaderTest, TheEndOfTheMessageReadAheadEndsItAfterTheLastField) {
    MemoryMessage message("A: 1\r\n");
    HeaderReader reader(message);
    std::string line;
    EXPECT_EQ(reader.NextHeaderLine(line), HeaderReader::Result::kLine);
    EXPECT_EQ(line, "A: 1\r\n");
    EXPECT_EQ(reader.NextHeaderLine(line), HeaderReader::Result::kEndOfMessage);
    EXPECT_EQ(reader.NextBodyPiece(line), HeaderReader::Result::kEndOfMessage);
    EXPECT_TRUE(reader.SkipRest());
}

}  // namespace
