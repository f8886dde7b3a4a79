// The viewer's command line, its settings in user.reg, the box lists and
// plain text search.
#include <gtest/gtest.h>

#include "logviewer/model/box_list.h"
#include "logviewer/model/command_line.h"
#include "logviewer/model/text_search.h"
#include "logviewer/model/viewer_log.h"
#include "logviewer/model/viewer_settings.h"
#include "tests/support/temp_home.h"

namespace {

// One expected parse per row: the command line as typed, then the product, whether remote mode is
// on, host, port, flag mask and password that ParseCommandLine should produce for it.
struct CommandCase {
    const char* line;
    ProductSwitch product;
    bool remote;
    std::string host;
    int port;
    std::uint32_t flags;
    std::string password;
};

TEST(ViewerCommandLine, SwitchesAreFoundAnywhereAndOnlyTheFirstProductCounts) {
    // Every row without an explicit port expects 20000. The letters after -flags: give the same
    // mask whatever their case, so "iwe" and "IwE" both expect 14. A -pwd: or -remote: switch
    // alone, or -remote: after a product switch, leaves remote off and the password empty.
    const std::vector<CommandCase> cases = {
        {"", ProductSwitch::kNone, false, "", 20000, 0, ""},
        {"-gannet", ProductSwitch::kGannet, false, "", 20000, 0, ""},
        {"-GANNET -harbor", ProductSwitch::kHarbor, false, "", 20000, 0, ""},
        {"-thresherpro", ProductSwitch::kThresherPro, false, "", 20000, 0, ""},
        {"-remote:192.0.2.7:2500 -flags:iwe -pwd:x", ProductSwitch::kNone, true, "192.0.2.7", 2500,
         14, "x"},
        {"-remote:192.0.2.7 -flags:IwE -pwd:secret", ProductSwitch::kNone, true, "192.0.2.7", 20000,
         14, "secret"},
        {"-flags:", ProductSwitch::kNone, false, "", 20000, 0, ""},
        {"-flags:AOSz", ProductSwitch::kNone, false, "", 20000, 49, ""},
        {"-pwd:ignored", ProductSwitch::kNone, false, "", 20000, 0, ""},
        {"-gannet -remote:host", ProductSwitch::kGannet, false, "", 20000, 0, ""},
        // An IPv6 address in brackets, with or without a port.
        {"-remote:[2001:db8::7]:2500 -pwd:x", ProductSwitch::kNone, true, "2001:db8::7", 2500, 0,
         "x"},
        {"-remote:[::1] -flags:e", ProductSwitch::kNone, true, "::1", 20000, 8, ""},
        {"-remote:[fe80::1%eth0]:99", ProductSwitch::kNone, true, "fe80::1%eth0", 99, 0, ""},
    };
    // Each check streams the command line, so a failed row names its input.
    for (const CommandCase& test : cases) {
        const CommandLine parsed = ParseCommandLine(test.line);
        EXPECT_EQ(parsed.product, test.product) << test.line;
        EXPECT_EQ(parsed.remote, test.remote) << test.line;
        EXPECT_EQ(parsed.host, test.host) << test.line;
        EXPECT_EQ(parsed.port, test.port) << test.line;
        EXPECT_EQ(parsed.flags, test.flags) << test.line;
        EXPECT_EQ(parsed.password, test.password) << test.line;
    }
    // flagsGiven records that the switch appeared even when no letters follow it, which a zero
    // mask alone could not show.
    EXPECT_TRUE(ParseCommandLine("-flags:").flagsGiven);
    EXPECT_FALSE(ParseCommandLine("-remote:h").flagsGiven);
}

TEST(ViewerCommandLine, HelpIsAnArgumentOfItsOwn) {
    // HelpWanted receives argc and argv as a program would, with the program name first.
    const struct {
        std::vector<const char*> arguments;
        bool help;
    } cases[] = {
        {{"tideview", "--help"}, true},   {{"tideview", "-gannet", "-h"}, true},
        {{"tideview", "-harbor"}, false}, {{"tideview", "-help"}, false},
        {{"tideview", "-pwd:-h"}, false}, {{"tideview"}, false},
    };
    // The last argument is printed on failure, which tells the rows apart.
    for (const auto& test : cases) {
        EXPECT_EQ(HelpWanted(static_cast<int>(test.arguments.size()), test.arguments.data()),
                  test.help)
            << test.arguments.back();
    }
}

TEST(ViewerSettingsStore, DefaultsWithoutTheKeyAndARoundTripThroughUserReg) {
    // TempHome gives the test its own home directory, so the load starts with no saved key and the
    // save leaves the user's real user.reg untouched.
    TempHome home;
    // Before anything is saved, the load has to return the built-in defaults.
    ViewerSettings settings = LoadViewerSettings();
    EXPECT_EQ(settings.windowW, 500);
    EXPECT_TRUE(settings.toolbar);
    EXPECT_TRUE(settings.remote);
    // Every field set here differs from its default, so the reload proves the value came back from
    // the file.
    settings.filters = {"error", "!info"};
    settings.finds = {"ann"};
    settings.windowX = 7;
    settings.windowH = 640;
    settings.zoomed = true;
    settings.menu = false;
    settings.onTop = true;
    ASSERT_TRUE(SaveViewerSettings(settings));
    const ViewerSettings loaded = LoadViewerSettings();
    EXPECT_EQ(loaded.filters, settings.filters);
    EXPECT_EQ(loaded.finds, settings.finds);
    EXPECT_EQ(loaded.windowX, 7);
    EXPECT_EQ(loaded.windowH, 640);
    EXPECT_TRUE(loaded.zoomed);
    EXPECT_FALSE(loaded.menu);
    EXPECT_TRUE(loaded.onTop);
    // The stored settings have to appear under the viewer's own key section in the home
    // directory's user.reg file.
    EXPECT_NE(ReadFile(home.File("user.reg"))
                  .find("[HKEY_CURRENT_USER\\Software\\Norwell\\Harbor\\tideview]"),
              std::string::npos);
}

TEST(BoxList, TheMostRecentComesFirstCaseIgnoredAndTwentyAtMost) {
    std::vector<std::string> list;
    std::string current;
    // Recording 25 distinct texts keeps only the newest 20: text24 first, down to text5.
    for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(RecordInBoxList(list, current, "text" + std::to_string(i)));
    }
    EXPECT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), "text24");
    EXPECT_EQ(list.back(), "text5");
    // Text equal to the first entry apart from case is refused and reports false.
    EXPECT_FALSE(RecordInBoxList(list, current, "TEXT24"));
    // Text matching a listed entry apart from case is accepted and moved to the front in its new
    // spelling, and the size stays at 20.
    EXPECT_TRUE(RecordInBoxList(list, current, "Text10"));
    EXPECT_EQ(list.front(), "Text10");
    EXPECT_EQ(list.size(), 20u);
    EXPECT_TRUE(RecordInBoxList(list, current, ""));
    EXPECT_EQ(list.front(), "Text10");  // an empty text is current but not listed
}

// Both searches ignore case: "ann" matches at columns 0, 8 and 16 of the line.
TEST(TextSearch, DownFromTheCaretAndUpBeforeIt) {
    const std::string line = "Ann and ann and ANN";
    EXPECT_EQ(FindDown(line, "ann", 0), 0u);
    EXPECT_EQ(FindDown(line, "ann", 1), 8u);
    // From caret 17 the only match left starts at 16, which is behind the caret, so nothing is
    // found.
    EXPECT_EQ(FindDown(line, "ann", 17), std::string::npos);
    EXPECT_EQ(FindUp(line, "ann", line.size()), 8u);  // the match behind the caret is passed
    // One past the end, the match at 16 (ending at 19, the line's length) now ends before the
    // caret and is found; from caret 3 the match at 0 ends at the caret and is passed.
    EXPECT_EQ(FindUp(line, "ann", line.size() + 1), 16u);
    EXPECT_EQ(FindUp(line, "ann", 3), std::string::npos);
    // An empty pattern never matches.
    EXPECT_EQ(FindDown(line, "", 0), std::string::npos);
}

// The viewer's own writer: the other layout, its own file prefix, and the
// mask of the gateway's key.
TEST(ViewerLog, LinesHaveTheViewersLayoutAndGoToItsOwnDayFile) {
    TempHome home;
    // The program name is padded to eight characters and followed by a space, the type letter and
    // a space: "tideview S " and "tv       E " are both 11 characters.
    EXPECT_EQ(viewer_log::FormatLine("tideview", 'S', 0, 0x1a4, "text").substr(0, 11),
              "tideview S ");
    EXPECT_EQ(viewer_log::FormatLine("tv", 'E', 0, 0x1a4, "text").substr(0, 11), "tv       E ");
    // Level bits map to the letter written in each line: 0x0008 to 'S' and 0x0001 to 'E'.
    EXPECT_EQ(viewer_log::LetterFor(0x0008), 'S');
    EXPECT_EQ(viewer_log::LetterFor(0x0001), 'E');
    // Writes go to the temporary home while the directory is set; resetting it to "" before
    // reading keeps the next tests from writing there.
    viewer_log::SetDirectoryForTesting(home.Path());
    viewer_log::ReportMemoryError("/src/logviewer/main.cpp", 42);
    viewer_log::Write(0x0400, "debug lines are off by default");
    viewer_log::SetDirectoryForTesting("");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    // The day file is named "HB" plus two-digit year, month and day of the local date, e.g.
    // "/HB261212.log".
    std::snprintf(name, sizeof name, "/HB%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday);
    const std::string text = ReadFile(home.Path() + name);
    // The memory error line keeps only the file name of the given path, its text starts at column
    // 31 and it ends in CR LF.
    EXPECT_EQ(text.find("Memory allocation error at line 42 of main.cpp\r\n"), 31u) << text;
    // The written line starts with the name padded to nine columns, and column 9 holds '!', the
    // letter for a memory error.
    EXPECT_EQ(text.substr(0, 9), "gntests  ");
    EXPECT_EQ(text.substr(9, 1), "!");
    EXPECT_EQ(text.find("debug"), std::string::npos);
}

}  // namespace
