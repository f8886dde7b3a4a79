// A line as the view shows it: UTF-8 when it is valid UTF-8, else Latin-1,
// one column per character, and a very long line read only where it is seen.
#include <gtest/gtest.h>

#include "logviewer/model/log_file.h"
#include "logviewer/model/shown_line.h"
#include "tests/support/temp_home.h"

namespace {

TEST(Utf8, WellFormedSequencesOnly) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"j\xc3\xbcrgen", true},
        {"\xe2\x82\xac and \xf0\x9f\x90\xa6", true},  // three and four bytes
        {"j\xfcrgen", false},                         // Latin-1
        {"\xc0\xaf", false},                          // overlong
        {"\xed\xa0\x80", false},                      // a surrogate
        {"\xf4\x90\x80\x80", false},                  // beyond U+10FFFF
        {"cut \xe2\x82", false},                      // a sequence cut off
        {"\x80", false},                              // a lone continuation
    };
    for (const auto& test : cases) {
        EXPECT_EQ(IsValidUtf8(test.bytes), test.valid) << test.bytes;
    }
}

class ShownLineTest : public ::testing::Test {
  protected:
    void Load(const std::string& text) {
        WriteFile(home_.File("day.log"), text);
        ASSERT_TRUE(file_.Open(home_.File("day.log")));
        file_.IndexNewLines();
    }
    TempHome home_;
    LogFile file_;
};

TEST_F(ShownLineTest, EachLineIsUtf8OrLatin1OnItsOwnAndColumnsCountCharacters) {
    Load("j\xc3\xbcrgen \xe2\x82\xac\r\nj\xfcrgen\r\n");
    const ShownLine utf8(file_, 0);
    EXPECT_TRUE(utf8.Utf8());
    EXPECT_EQ(utf8.Length(), 8u);
    EXPECT_EQ(utf8.Characters(0, 100), U"j\u00fcrgen \u20ac");
    EXPECT_EQ(utf8.Characters(7, 5), U"\u20ac");
    EXPECT_EQ(utf8.ByteOf(2), 3u);   // after the two bytes of u-umlaut
    EXPECT_EQ(utf8.ByteOf(8), 11u);  // the end
    EXPECT_EQ(utf8.ColumnOf(3), 2u);
    EXPECT_EQ(utf8.ColumnOf(9), 7u);  // inside the euro sign
    EXPECT_EQ(utf8.Utf8Text(1, 6), "\xc3\xbcrgen");

    const ShownLine latin1(file_, 1);
    EXPECT_FALSE(latin1.Utf8());
    EXPECT_EQ(latin1.Length(), 6u);
    EXPECT_EQ(latin1.Characters(0, 2), U"j\u00fc");
    EXPECT_EQ(latin1.ByteOf(2), 2u);
    EXPECT_EQ(latin1.Utf8Text(0, 6), "j\xc3\xbcrgen");  // copied as what is shown
}

TEST_F(ShownLineTest, AVeryLongLineIsTakenByteForByteAndReadOnlyWhereAsked) {
    std::string line(ShownLine::kWholeLineLimit + 10, 'x');
    line.replace(ShownLine::kWholeLineLimit, 2, "\xc3\xbc");
    Load(line + "\r\n");
    const ShownLine shown(file_, 0);
    EXPECT_FALSE(shown.Utf8());
    EXPECT_EQ(shown.Length(), line.size());
    EXPECT_EQ(shown.Characters(ShownLine::kWholeLineLimit - 1, 4), U"x\u00c3\u00bcx");
    EXPECT_EQ(shown.ByteOf(60000), 60000u);
    EXPECT_EQ(shown.ColumnOf(line.size() + 5), line.size());
}

TEST_F(ShownLineTest, ALineBeyondTheFileIsEmpty) {
    Load("one\r\n");
    const ShownLine shown(file_, 5);
    EXPECT_EQ(shown.Length(), 0u);
    EXPECT_TRUE(shown.Characters(0, 10).empty());
    EXPECT_EQ(shown.ByteOf(3), 0u);
}

}  // namespace
