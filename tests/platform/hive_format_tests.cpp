// The hive files as administrators bring them: exports of a registry editor
// in 16-bit text, and files written by hand whose every line must survive a
// rewrite by the programs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/hive_format.h"
#include "tests/support/temp_home.h"

namespace {

using platform::kHkeyLocalMachine;

// The text as UTF-16 in the given byte order, with its byte-order mark.
std::string Utf16File(const std::u16string& text, bool bigEndian) {
    // The mark is FE FF for big-endian and FF FE for little-endian. Each 16-bit unit is then split
    // into its high and low byte in the same order. A character beyond 16 bits, such as U+1F600,
    // is already two surrogate units in the u16string, so it becomes four bytes.
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8);
        char low = static_cast<char>(unit & 0xff);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::string ReadText(const std::string& path, const std::string& name) {
    RegistryKey key;
    // "<missing>" is returned when the key cannot be opened, so an absent key fails the comparison
    // with a readable value.
    std::string text = "<missing>";
    if (key.Open(kHkeyLocalMachine, path) == 0) {
        key.ReadString(name, text);
    }
    return text;
}

// home is declared before hive, so it is built first and home.File can name machine.reg inside it.
class HiveFileTest : public ::testing::Test {
  protected:
    TempHome home;
    const std::string hive = home.File("machine.reg");
};

// A registry editor's export in 16-bit text reads as the editor's own
// platform reads it, and the first rewrite makes it REGEDIT4 8-bit text
// (strings in UTF-8) with the same values, comments and other roots kept.
TEST_F(HiveFileTest, AUtf16ExportReadsInEitherByteOrderAndIsRewrittenAsRegedit4) {
    // The export uses CR LF line ends and has a comment, two HKEY_LOCAL_MACHINE keys and one
    // HKEY_CURRENT_USER key. Its hex(7) and hex(2) values hold UTF-16LE text with 16-bit NUL
    // terminators.
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"; exported from the old server\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Larchmont Software Ltd\\Gannet\\Parameters]\r\n"
        u"\"SmtpServer\"=\"mail.example.com\"\r\n"
        u"\"DefaultMailbox\"=\"J\u00fcrgen\U0001F600\"\r\n"
        u"\"PoolThreads\"=dword:00000003\r\n"
        u"\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Larchmont Software Ltd\\Gannet\\Collection0]\r\n"
        u"\"Server\"=\"pop.example.com\"\r\n"
        u"\"Routing\"=hex(7):54,00,6f,00,3a,00,00,00,43,00,63,00,3a,00,00,00,00,00\r\n"
        u"\"Mapping\"=hex(2):fc,00,00,00\r\n"
        u"\"Blob\"=hex:00,fc\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
        u"\"List\"=hex(7):41,00,00,00,00,00\r\n";
    const std::string account = std::string(kGannetKeyPath) + "\\Collection0";
    for (bool bigEndian : {false, true}) {
        // Each byte order writes the 16-bit file afresh, so the rewrite checked below always
        // starts from the export.
        WriteFile(hive, Utf16File(exported, bigEndian));
        EXPECT_EQ(ReadText(kParametersKeyPath, "SmtpServer"), "mail.example.com") << bigEndian;
        // Both ü and the surrogate pair read back as UTF-8, and the pair becomes one four-byte
        // sequence.
        EXPECT_EQ(ReadText(kParametersKeyPath, "DefaultMailbox"), "J\xc3\xbcrgen\xf0\x9f\x98\x80");
        // hex(2):fc,00,00,00 is ü followed by a 16-bit NUL, and it reads as the two UTF-8 bytes c3
        // bc.
        EXPECT_EQ(ReadText(account, "Mapping"), "\xc3\xbc");
        RegistryKey key;
        ASSERT_EQ(key.Open(kHkeyLocalMachine, account), 0);
        std::vector<std::string> routing;
        // The hex(7) data splits at each 16-bit NUL into "To:" and "Cc:", and the final double NUL
        // ends the list.
        EXPECT_EQ(key.ReadStringList("Routing", routing), 0);
        EXPECT_EQ(routing, (std::vector<std::string>{"To:", "Cc:"}));

        // Writing one value rewrites the whole file, so every line is checked below.
        ASSERT_EQ(key.WriteString("Server", "pop2.example.com"), 0);
        // The header becomes REGEDIT4, while the CR LF line ends, the comment and the
        // HKEY_CURRENT_USER section all stay. The hex(7) and hex(2) values are written again as
        // 8-bit bytes with single 00 terminators (54,00,6f,00 becomes 54,6f), in both roots. The
        // binary hex value is left byte for byte.
        EXPECT_EQ(ReadFile(hive),
                  "REGEDIT4\r\n"
                  "\r\n"
                  "; exported from the old server\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Larchmont Software Ltd\\Gannet\\Parameters]\r\n"
                  "\"SmtpServer\"=\"mail.example.com\"\r\n"
                  "\"DefaultMailbox\"=\"J\xc3\xbcrgen\xf0\x9f\x98\x80\"\r\n"
                  "\"PoolThreads\"=dword:00000003\r\n"
                  "\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Larchmont Software Ltd\\Gannet\\Collection0]\r\n"
                  "\"Server\"=\"pop2.example.com\"\r\n"
                  "\"Routing\"=hex(7):54,6f,3a,00,43,63,3a,00,00\r\n"
                  "\"Mapping\"=hex(2):c3,bc,00\r\n"
                  "\"Blob\"=hex:00,fc\r\n"
                  "\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
                  "\"List\"=hex(7):41,00,00\r\n");
        // The 8-bit file must read back the same texts as the 16-bit one did.
        EXPECT_EQ(ReadText(kParametersKeyPath, "DefaultMailbox"), "J\xc3\xbcrgen\xf0\x9f\x98\x80");
        EXPECT_EQ(key.ReadStringList("Routing", routing), 0);
        EXPECT_EQ(routing, (std::vector<std::string>{"To:", "Cc:"}));
    }
}

// A rewrite changes the lines of what changed and nothing else: comments,
// a value with a typing slip, a deletion line, another root's section and
// a moved key's comment all stay where they stood.
TEST_F(HiveFileTest, ARewriteKeepsEveryLineItDoesNotChange) {
    const std::string gannet = kGannetKeyPath;
    // "dword: 0000003c" holds a stray blank, "Old"=- is a deletion line, and the last line has no
    // line end.
    WriteFile(hive,
              "REGEDIT4\n"
              "\n"
              "; Gannet settings, kept by hand\n"
              "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "\\Parameters]\n"
                  "\"PopRxTimeout\"=dword: 0000003c\n"
                  "\"Logging\"=dword:00000037\n"
                  "\"Unknown\"=hex(5):01,02\n"
                  "\"Old\"=-\n"
                  "; end of parameters\n"
                  "\n"
                  "[HKEY_CURRENT_USER\\" +
                  gannet +
                  "]\n"
                  "\"Viewer\"=\"kept\"\n"
                  "\n"
                  "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "\\Collection0]\n"
                  "; the office mailbox\n"
                  "\"Server\"=\"pop.example.com\"\n"
                  "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "\\Collection1]\n"
                  "\"Server\"=\"gone.example.com\"");
    RegistryKey key;
    ASSERT_EQ(key.Open(kHkeyLocalMachine, kParametersKeyPath), 0);
    // Only the Logging line changes, from 00000037 to 00000547.
    ASSERT_EQ(key.WriteDword("Logging", 0x547), 0);
    // In the expected text, the new value is placed after the section's last value and before the
    // "; end of parameters" comment.
    ASSERT_EQ(key.WriteString("Version", "1.0.0"), 0);
    // Collection1's section, including its final line with no line end, disappears completely.
    ASSERT_EQ(platform::RegDeleteTree(kHkeyLocalMachine, gannet + "\\Collection1"), 0);
    // The new Gannet root key gets a section after the opening comment and ahead of its Parameters
    // subkey, with blank lines around it.
    ASSERT_EQ(key.Create(kHkeyLocalMachine, gannet), 0);
    ASSERT_EQ(key.WriteString("InstallPath", "/opt/gannet"), 0);
    // The move renames Collection0's header to Collection5 and keeps its comment and value under
    // it.
    ASSERT_EQ(platform::RegEditInOneChange(key.Handle(),
                                           [](platform::RegEdit& edit) {
                                               return edit.MoveKey("Collection0", "Collection5");
                                           }),
              0);
    // The hex(5) value, the deletion line, the stray-blank dword and the HKEY_CURRENT_USER section
    // all stay as they were, and the file now ends in a line end.
    EXPECT_EQ(ReadFile(hive),
              "REGEDIT4\n"
              "\n"
              "; Gannet settings, kept by hand\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "]\n"
                  "\"InstallPath\"=\"/opt/gannet\"\n"
                  "\n"
                  "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "\\Parameters]\n"
                  "\"PopRxTimeout\"=dword: 0000003c\n"
                  "\"Logging\"=dword:00000547\n"
                  "\"Unknown\"=hex(5):01,02\n"
                  "\"Old\"=-\n"
                  "\"Version\"=\"1.0.0\"\n"
                  "; end of parameters\n"
                  "\n"
                  "[HKEY_CURRENT_USER\\" +
                  gannet +
                  "]\n"
                  "\"Viewer\"=\"kept\"\n"
                  "\n"
                  "[HKEY_LOCAL_MACHINE\\" +
                  gannet +
                  "\\Collection5]\n"
                  "; the office mailbox\n"
                  "\"Server\"=\"pop.example.com\"\n");
    // The slip reads as missing, so the collector's default holds.
    std::uint32_t timeout = 120;
    ASSERT_EQ(key.Open(kHkeyLocalMachine, kParametersKeyPath), 0);
    // With the blank after "dword:", the value does not read as a dword. ReadDword reports
    // kRegNotFound and leaves the default in timeout, even though the line stays in the file.
    EXPECT_EQ(key.ReadDword("PopRxTimeout", timeout), platform::kRegNotFound);
    EXPECT_EQ(timeout, 120u);
}

// A file may end in the "\" of a hex line that wanted to go on; what a
// rewrite adds after it must not become part of that line.
TEST(HiveFormat, WhatARewriteAddsNeverJoinsAnOpenLastLine) {
    // The three endings are a hex line ending in a continuation '\' at the end of the text, the
    // same line followed by a line end, and a section line ending in two backslashes.
    for (const std::string last :
         {"\"Open\"=hex:01,\\", "\"Open\"=hex:01,\\\n", "[HKEY_LOCAL_MACHINE\\A]=hex\\\\"}) {
        const std::string text = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n" + last;
        platform::ParsedHive parsed = platform::ParseHive(text, "HKEY_LOCAL_MACHINE");
        ASSERT_FALSE(parsed.problem) << last;
        platform::HiveModel changed = parsed.model;
        // One value of four zero bytes is added to A, and key B is created, before serializing
        // with the parsed layout.
        changed.Find("A")->values.push_back({"New", 4, std::string(4, '\0')});
        changed.Create("B");
        // SerializeHive takes parsed.layout so the lines it did not change are written as they
        // were read.
        const std::string written =
            platform::SerializeHive(changed, parsed.layout, "HKEY_LOCAL_MACHINE");
        platform::ParsedHive again = platform::ParseHive(written, "HKEY_LOCAL_MACHINE");
        ASSERT_FALSE(again.problem) << written;
        ASSERT_NE(again.model.Find("A"), nullptr) << written;
        // After reparsing, A holds exactly one value and B exists, so neither addition was
        // absorbed into the open last line.
        EXPECT_EQ(again.model.Find("A")->values.size(), 1u) << written;
        EXPECT_NE(again.model.Find("B"), nullptr) << written;
    }
}

}  // namespace
