// The hive store itself: file format, key life cycle, several processes at
// once, and crashes in the middle of a write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "platform/hive_format.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

using platform::kHkeyLocalMachine;

// Root name that ParseHive and SerializeHive take. The parse test shows that sections under any
// other root, such as HKEY_CURRENT_USER, are left out of the model.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// Checks what the reader tolerates: CRLF ends, blank lines, ';' comments even when indented, a
// hex(7) value continued by a trailing backslash, '@' for the unnamed value, and a line of
// nonsense. None of these stops the parse.
TEST(HiveFormat, ReadsAHandWrittenExportWithCommentsAndCrLf) {
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\r\n"
        "\"SmtpServer\"=\"mail.example.com\"\r\n"
        "\"LogPath\"=\"C:\\\\logs\\\\ \\\"x\\\"\"\r\n"
        "  ; an indented comment\r\n"
        "\"PoolThreads\"=dword:0000001e\r\n"
        "\"Routing\"=hex(7):54,6f,3a,00,\\\r\n"
        "  43,63,3a,00,00\r\n"
        "@=\"default\"\r\n"
        "this line is nonsense\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
        "\"Ignored\"=\"yes\"\r\n";
    // ParseHive reports trouble through `problem`; the stray nonsense line must not set it.
    platform::ParsedHive parsed = platform::ParseHive(text, kRoot);
    ASSERT_FALSE(parsed.problem);
    const platform::HiveModel& model = parsed.model;
    // Find matches each path component without regard to case, so this mixed-case path reaches the
    // key written as ...\Parameters.
    const platform::HiveKey* key =
        model.Find("software\\LARCHMONT software ltd\\gannet\\parameters");
    ASSERT_NE(key, nullptr);
    // The five values are SmtpServer, LogPath, PoolThreads, Routing and the default; "Ignored"
    // under the other root does not count.
    ASSERT_EQ(key->values.size(), 5u);
    // String data comes back with a terminating NUL: the 16 characters of the address plus one
    // make 17 bytes.
    EXPECT_EQ(key->FindValue("smtpserver")->data, std::string("mail.example.com\0", 17));
    EXPECT_EQ(key->FindValue("LogPath")->data, std::string("C:\\logs\\ \"x\"\0", 13));
    // dword:0000001e is stored as four little-endian bytes, 1e 00 00 00.
    EXPECT_EQ(key->FindValue("PoolThreads")->data, std::string("\x1e\0\0\0", 4));
    EXPECT_EQ(key->FindValue("Routing")->type, 7u);
    // The two hex lines join into nine bytes: "To:", NUL, "Cc:", NUL, NUL. The leading spaces of
    // the continuation line are not data.
    EXPECT_EQ(key->FindValue("Routing")->data, std::string("To:\0Cc:\0\0", 9));
    // '@' in the file names the value whose name is empty.
    EXPECT_EQ(key->FindValue("")->data, std::string("default\0", 8));
    EXPECT_NE(model.Find("Software\\Larchmont Software Ltd"), nullptr);  // parents exist
    EXPECT_EQ(model.Find("Software\\Elsewhere"), nullptr);
}

// Serializes a model, parses it back and requires the same bytes on a second serialize, so text
// the writer makes is a fixed point of parse and serialize.
TEST(HiveFormat, EveryKindOfValueSurvivesAWriteAndARead) {
    platform::HiveModel model;
    platform::HiveKey& key = model.Create("Software\\Round\\Trip");
    // Each entry is name, type and raw bytes. They cover an embedded backslash and quote, CR LF
    // inside a string, a type-1 string with no NUL, a 1-byte type-4 value, a multi-string, 100
    // binary bytes and an unknown type number, all of which must come back unchanged.
    key.values = {
        {"Plain", 1, std::string("text with \\ and \"\0", 18)},
        {"", 1, std::string("default\0", 8)},
        {"Line break", 1, std::string("two\r\nlines\0", 11)},
        {"No terminator", 1, "abc"},
        {"Dword", 4, std::string("\x78\x56\x34\x12", 4)},
        {"Short dword", 4, std::string("\x01", 1)},
        {"List", 7, std::string("a\0b\0\0", 5)},
        {"Binary", 3, std::string(100, '\xab')},
        {"Odd type", 0x1234, std::string("\0", 1)},
    };
    // A key with no values must still be written as a section so that it survives the round trip.
    model.Create("Software\\Empty key");
    std::string text = platform::SerializeHive(model, {}, kRoot);
    platform::HiveModel read = platform::ParseHive(text, kRoot).model;
    EXPECT_EQ(platform::SerializeHive(read, {}, kRoot), text);
    const platform::HiveKey* back = read.Find("Software\\Round\\Trip");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->values.size(), key.values.size());
    // Values must come back in the order they were given, not merely findable by name.
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        EXPECT_EQ(back->values[i].name, key.values[i].name);
        EXPECT_EQ(back->values[i].type, key.values[i].type);
        EXPECT_EQ(back->values[i].data, key.values[i].data) << key.values[i].name;
    }
    EXPECT_NE(read.Find("Software\\Empty key"), nullptr);
    EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos);
    // The quote and backslash in Plain are escaped, and its terminating NUL is not written, so the
    // line ends right after the closing quote.
    EXPECT_NE(text.find("\"Plain\"=\"text with \\\\ and \\\"\"\n"), std::string::npos);
}

// A fresh TempHome is built for each test; the hive for HKEY_LOCAL_MACHINE is machine.reg inside
// it, with machine.reg.lock beside it.
class RegistryStoreTest : public ::testing::Test {
  protected:
    TempHome home;
};

// The root itself (the empty path) and a key that still has subkeys are refused with access
// denied. A missing subkey gives not found, and names match without regard to case.
TEST_F(RegistryStoreTest, KeyLifeCycleGivesTheRegistryErrorCodes) {
    RegistryKey parent;
    ASSERT_EQ(parent.Create(kHkeyLocalMachine, "Software\\Gannet\\Collection0"), 0);
    RegistryKey gannet;
    ASSERT_EQ(gannet.Open(kHkeyLocalMachine, "Software\\Gannet"), 0);
    EXPECT_EQ(platform::RegDeleteKey(kHkeyLocalMachine, ""), platform::kRegAccessDenied);
    // A key with subkeys cannot go.
    EXPECT_EQ(platform::RegDeleteKey(kHkeyLocalMachine, "Software\\Gannet"),
              platform::kRegAccessDenied);
    // Paths here are relative to the handle passed, the open Software\Gannet key.
    EXPECT_EQ(platform::RegDeleteKey(gannet.Handle(), "Collection9"), platform::kRegNotFound);
    ASSERT_EQ(platform::RegDeleteKey(gannet.Handle(), "collection0"), 0);
    // The handle still open on the deleted key.
    std::string text;
    // parent stays open after its key is deleted. Reads and writes through it then fail with
    // kRegKeyDeleted rather than bringing the key back.
    EXPECT_EQ(parent.ReadString("Account", text), platform::kRegKeyDeleted);
    EXPECT_EQ(parent.WriteString("Account", "x"), platform::kRegKeyDeleted);
    // Reopening by path returns 2, so the key is gone from the hive itself.
    EXPECT_EQ(parent.Open(kHkeyLocalMachine, "Software\\Gannet\\Collection0"), 2);
    // 12345 is not a handle this test opened, and it is refused as invalid.
    EXPECT_EQ(platform::RegQueryValue(12345, "x", nullptr, nullptr), platform::kRegInvalidHandle);
}

TEST_F(RegistryStoreTest, ValuesKeepTheirCreationOrderAndNewHivesAreOwnerOnly) {
    RegistryKey key;
    ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Order"), 0);
    // The three values are written in the order Zeta, Alpha, Mid.
    for (const char* name : {"Zeta", "Alpha", "Mid"}) {
        ASSERT_EQ(key.WriteString(name, name), 0);
    }
    // ALPHA matches the existing Alpha without regard to case, so this updates that value instead
    // of adding a fourth.
    ASSERT_EQ(key.WriteString("ALPHA", "changed"), 0);
    std::string text = ReadFile(home.File("machine.reg"));
    // Zeta before the changed Alpha, and Alpha before Mid, shows the update kept Alpha in its
    // place rather than moving it to the end.
    EXPECT_LT(text.find("\"Zeta\""), text.find("\"Alpha\"=\"changed\""));
    EXPECT_LT(text.find("\"Alpha\""), text.find("\"Mid\""));
    struct stat info {};
    ASSERT_EQ(stat(home.File("machine.reg").c_str(), &info), 0);
    // A hive the store creates is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, AWriteByAnotherProcessIsSeenByTheNextRead) {
    RegistryKey key;
    ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
    std::uint32_t number = 99;
    // Before the helper runs, other0 does not exist and the read gives 2.
    EXPECT_EQ(key.ReadDword("other0", number), 2);
    // RunProcess waits for the helper; with "other 1" it writes one dword, other0, whose value the
    // checks below expect to be 0.
    ASSERT_EQ(RunProcess({GANNET_TEST_HELPER, "registry-writer", "other", "1"}), 0);
    // The same key object sees the new value without reopening, so a read goes by the hive as it
    // is now, not as it was at the open.
    EXPECT_EQ(key.ReadDword("other0", number), 0);
    EXPECT_EQ(number, 0u);
}

// Two helpers write 150 dwords each into Software\Test at the same time. Every value must survive,
// so neither writer may save the hive over the other's change from an older copy.
TEST_F(RegistryStoreTest, TwoProcessesWritingOneKeyAtOnceLoseNothing) {
    constexpr int kValues = 150;
    pid_t first = StartProcess({GANNET_TEST_HELPER, "registry-writer", "first", "150"});
    pid_t second = StartProcess({GANNET_TEST_HELPER, "registry-writer", "second", "150"});
    ASSERT_EQ(WaitForProcess(first), 0);
    ASSERT_EQ(WaitForProcess(second), 0);
    RegistryKey key;
    ASSERT_EQ(key.Open(kHkeyLocalMachine, "Software\\Test"), 0);
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kValues; ++i) {
            // Starts at 0xffffffff, which no written value equals, so a read that succeeds without
            // filling number is caught.
            std::uint32_t number = 0xffffffff;
            // Each helper wrote prefix+i holding the value i, for i from 0 to 149.
            EXPECT_EQ(key.ReadDword(prefix + std::to_string(i), number), 0) << prefix << i;
            EXPECT_EQ(number, static_cast<std::uint32_t>(i));
        }
    }
}

// Kills a writer that never stops, at times from 40 ms in round 0 to 117 ms in round 11. Whatever
// lies on disk must then be a whole hive, never a partly written file.
TEST_F(RegistryStoreTest, AKillDuringWritesNeverLeavesATornHive) {
    const std::string hive = home.File("machine.reg");
    for (int round = 0; round < 12; ++round) {
        pid_t writer = StartProcess({GANNET_TEST_HELPER, "registry-forever"});
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * round));
        kill(writer, SIGKILL);
        // WaitForProcess reports a process killed by a signal as 128 plus the signal number.
        ASSERT_EQ(WaitForProcess(writer), 128 + SIGKILL);
        std::string text = ReadFile(hive);
        // An empty file, or one holding only the header and an empty Software\Test section, was
        // left before the first value; neither holds the Filler value checked below.
        if (text.empty() || text == "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n") {
            continue;  // killed before the first write, or before the first value
        }
        // A whole file is exactly what the writer makes of its own contents.
        platform::HiveModel model = platform::ParseHive(text, kRoot).model;
        // A torn file would not serialize back to the same bytes.
        ASSERT_EQ(platform::SerializeHive(model, {}, kRoot), text) << "round " << round;
        const platform::HiveKey* key = model.Find("Software\\Test");
        ASSERT_NE(key, nullptr);
        // Any file past the empty-key stage must already hold Filler.
        ASSERT_NE(key->FindValue("Filler"), nullptr);
    }
}

// A hive this process may only read opens and reads as it stands, whatever
// access is asked for; every write that would change it is refused with
// error 5, and nothing is written anywhere else.
TEST_F(RegistryStoreTest, AHiveThatCannotBeWrittenReadsAndDeniesWrites) {
    {
        RegistryKey key;
        ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
        ASSERT_EQ(key.WriteString("Value", "x"), 0);
    }
    // The home directory, the hive and its lock are opened for reading by others, so the child can
    // reach them once it runs as another account; none of them is writable to it.
    ASSERT_EQ(chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.File("machine.reg").c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.File("machine.reg.lock").c_str(), 0644), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports its findings only through its exit code: 0 when every result matches, 90
    // or 91 when it could not lose write access to the hive.
    if (child == 0) {
        // Root may write anything: look at the hive as an ordinary account.
        if (geteuid() == 0) {
            // File modes do not stop root from writing, so the child switches to another user id
            // first.
            if (setuid(65534) != 0) {
                _exit(90);
            }
        } else if (chmod(home.File("machine.reg").c_str(), 0444) != 0) {
            _exit(91);
        }
        RegistryKey key;
        // A read-write open succeeds on a hive that cannot be written; refusal comes only with a
        // write that would change it.
        long readWrite = key.Open(kHkeyLocalMachine, "Software\\Test");
        std::string text;
        long read = key.ReadString("Value", text);
        long write = key.WriteString("Value", "y");
        // Writing the value it already holds changes nothing, so it succeeds with 0 and the file
        // is not touched.
        long same = key.WriteString("Value", "x");
        long create = key.Create(kHkeyLocalMachine, "Software\\Other");
        // Create on an existing key needs no change and succeeds like an open, while creating
        // Software\Other gives 5.
        long createExisting = key.Create(kHkeyLocalMachine, "Software\\Test");
        long readOnly = key.Open(kHkeyLocalMachine, "Software\\Test", platform::kKeyRead);
        // RegHiveWriteAccess tells, before any write, whether the hive could be written; here it
        // gives 5.
        long denied = platform::RegHiveWriteAccess(kHkeyLocalMachine);
        bool expected = readWrite == 0 && read == 0 && text == "x" && write == 5 && same == 0 &&
                        create == 5 && createExisting == 0 && readOnly == 0 && denied == 5;
        _exit(expected ? 0 : 1);
    }
    EXPECT_EQ(WaitForProcess(child), 0);
    // The parent still finds the original value, so no refused write reached the file.
    EXPECT_NE(ReadFile(home.File("machine.reg")).find("\"Value\"=\"x\""), std::string::npos);
    // Only the hive and its lock remain in the directory: no refused write left a temporary or
    // side file.
    for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "machine.reg" || name == "machine.reg.lock") << name;
    }
}

// What one reader makes of the numbered keys below Software\Test: every
// value of every key, each written by the helper as letter + key count.
std::vector<std::string> ReadKeySet() {
    std::vector<std::string> seen;
    RegistryKey key;
    // Opens Set0, Set1 and so on until the first open fails, so the number of strings read depends
    // on how many consecutive sets exist.
    for (int n = 0; key.Open(kHkeyLocalMachine, "Software\\Test\\Set" + std::to_string(n)) == 0;
         ++n) {
        for (const char* name : {"First", "Second", "Third"}) {
            std::string text;
            // The read's code is ignored; whatever text holds afterwards is pushed, and the caller
            // compares every entry with the expected string.
            key.ReadString(name, text);
            seen.push_back(text);
        }
    }
    return seen;
}

// A reader that holds a snapshot sees whole sets only, while another process
// rewrites them in one change each: never a mix of two sets, never none.
TEST_F(RegistryStoreTest, ASnapshotSeesOnlyWholeSetsWrittenInOneChange) {
    // Writer starts the helper as it is built, and kills and reaps it in its destructor. The
    // helper therefore also stops when an ASSERT returns from the test early.
    struct Writer {
        pid_t process = StartProcess({GANNET_TEST_HELPER, "key-sets-forever"});
        ~Writer() {
            kill(process, SIGKILL);
            WaitForProcess(process);
        }
    } writer;
    int wholeSets = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        // The snapshot lives for one pass of the loop, and all of ReadKeySet's reads must come
        // from one state of the hive.
        platform::RegSnapshot snapshot;
        std::vector<std::string> seen = ReadKeySet();
        if (seen.empty()) {
            continue;  // the writer has not written yet
        }
        // A whole state is either three sets of "A3" (9 strings) or two sets of "B2" (6 strings).
        // Any other count, or an entry that differs, means the reads saw two states.
        const std::string expected = seen.size() == 9 ? "A3" : "B2";
        ASSERT_TRUE(seen.size() == 9 || seen.size() == 6) << seen.size();
        for (const std::string& text : seen) {
            ASSERT_EQ(text, expected);
        }
        ++wholeSets;
    }
    // More than 10 whole states in 1.5 s shows the loop read real data rather than skipping every
    // pass.
    EXPECT_GT(wholeSets, 10);
}

TEST_F(RegistryStoreTest, AnEditThatFailsChangesNothing) {
    RegistryKey test;
    ASSERT_EQ(test.Create(kHkeyLocalMachine, "Software\\Test\\Keep"), 0);
    ASSERT_EQ(test.Open(kHkeyLocalMachine, "Software\\Test"), 0);
    // Both edits inside succeed, but the lambda returns access denied. That code becomes the
    // result, and everything the lambda changed is dropped.
    long code = platform::RegEditInOneChange(test.Handle(), [](platform::RegEdit& edit) {
        EXPECT_EQ(edit.DeleteKey("Keep"), 0);
        // The value is aimed at subkey New; after the dropped edit neither that key nor its value
        // may exist.
        edit.SetValue("New", {"Value", platform::kRegDword, std::string(4, '\1')});
        return static_cast<long>(platform::kRegAccessDenied);
    });
    EXPECT_EQ(code, platform::kRegAccessDenied);
    RegistryKey probe;
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\Test\\Keep"), 0);
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\Test\\New"), platform::kRegNotFound);
    // Seeded with a stale entry to prove RegQueryValues replaces the vector's contents rather than
    // appending to them.
    std::vector<platform::RegValue> values{{"stale", 0, ""}};
    ASSERT_EQ(platform::RegQueryValues(test.Handle(), &values), 0);
    // Software\Test never held values, so an empty list also shows nothing from the dropped edit
    // reached it.
    EXPECT_TRUE(values.empty());
}

}  // namespace

namespace {

// Joins `levels` components of `nameLength` 'k's with backslashes; Deep(3) is k\k\k and Deep(0) is
// empty.
std::string Deep(std::size_t levels, std::size_t nameLength = 1) {
    std::string path;
    for (std::size_t i = 0; i < levels; ++i) {
        path += (i == 0 ? "" : "\\") + std::string(nameLength, 'k');
    }
    return path;
}

// Turns a path into the bracketed key line of a hive file under HKEY_LOCAL_MACHINE, with its
// newline.
std::string Section(const std::string& path) {
    return "[HKEY_LOCAL_MACHINE\\" + path + "]\n";
}

}  // namespace

// A file that is not a hive the store can read is never used and never
// written over: every open and write fails with 1009, and the store says
// which file, which line and why.
TEST_F(RegistryStoreTest, AFileThatCannotBeReadIsReportedAndNeverWrittenOver) {
    // Each case is a file's text and the start of the message expected after the file's path and a
    // comma.
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"Value\"=\"x\"\n",
         "line 1: the file does not begin with \"REGEDIT4\" or \"Windows Registry Editor "
         "Version 5.00\""},
        {std::string("R\0E\0G\0E\0D\0I\0T\0004\0\n\0", 18),  // 16-bit without its mark
         "line 1: the file does not begin"},
        {"\n\nREGEDIT4\n\n" + Section("Software\\Test") + Section(Deep(513)) + "\"V\"=\"x\"\n",
         "line 6: the key lies more than 512 levels deep"},
        {"REGEDIT4\n" + Section("Software\\" + std::string(256, 'n')),
         "line 2: a key name is longer than 255 characters"},
        {std::string("\xff\xfeR\0E\0G\0E\0D\0I\0T\0004\0\n\0x", 21),
         "line 2: the file ends in half a character"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\n\"V\"=\"x\"\n",
         "line 3: the key's name has no closing \"]\""},
    };
    for (const auto& [text, problem] : cases) {
        WriteFile(home.File("machine.reg"), text);
        RegistryKey key;
        // Open, Create and a value write at the root all fail with kRegBadDb while the file cannot
        // be read.
        EXPECT_EQ(key.Open(kHkeyLocalMachine, "Software"), platform::kRegBadDb);
        EXPECT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), platform::kRegBadDb);
        platform::RegHandle root = kHkeyLocalMachine;
        EXPECT_EQ(platform::RegSetValue(root, "Value", platform::kRegSz, std::string("y\0", 2)),
                  platform::kRegBadDb);
        std::string reported;
        // RegHiveProblem returns the same code and fills the report, which must begin with the
        // file's path, a comma and the problem.
        EXPECT_EQ(platform::RegHiveProblem(kHkeyLocalMachine, &reported), platform::kRegBadDb);
        EXPECT_EQ(reported.rfind(home.File("machine.reg") + ", " + problem, 0), 0u) << reported;
        // The bad file must still hold exactly what was written, so the store never replaced it.
        EXPECT_EQ(ReadFile(home.File("machine.reg")), text);
    }
    // At the limits themselves the file reads, and a mended file is used again.
    WriteFile(home.File("machine.reg"),
              "REGEDIT4\n" + Section(Deep(512)) + Section(std::string(255, 'n')));
    // Seeded so the check below proves a good hive clears the report rather than leaving it alone.
    std::string reported = "stale";
    // 512 levels and a 255-character name are the largest allowed, so this file parses and no
    // problem is reported.
    EXPECT_EQ(platform::RegHiveProblem(kHkeyLocalMachine, &reported), 0);
    EXPECT_EQ(reported, "");
    RegistryKey key;
    EXPECT_EQ(key.Open(kHkeyLocalMachine, Deep(512)), 0);
    // The name was written in lower case; opening it in upper case still finds it.
    EXPECT_EQ(key.Open(kHkeyLocalMachine, std::string(255, 'N')), 0);
    // One level or one character past the limit is refused at Create, so the store never writes a
    // file it could not read back.
    EXPECT_EQ(key.Create(kHkeyLocalMachine, Deep(512) + "\\more"), platform::kRegInvalidParameter);
    EXPECT_EQ(key.Create(kHkeyLocalMachine, std::string(256, 'n')), platform::kRegInvalidParameter);
    // Nor does a name with a line break, which would break its line.
    EXPECT_EQ(key.Create(kHkeyLocalMachine, "Software\\Two\nLines"),
              platform::kRegInvalidParameter);
    // Taken after the refused Create, so the comparison at the end proves the three refusals below
    // leave the file untouched.
    const std::string before = ReadFile(home.File("machine.reg"));
    EXPECT_EQ(key.WriteString("Two\nLines", "x"), platform::kRegInvalidParameter);
    // A lone carriage return in a value name is refused like a line feed.
    EXPECT_EQ(key.WriteString("Carriage\r", "x"), platform::kRegInvalidParameter);
    EXPECT_EQ(platform::RegEditInOneChange(key.Handle(),
                                           [](platform::RegEdit& edit) {
                                               // The same rule holds for a value name given to
                                               // SetValue inside an edit, and its error becomes the
                                               // edit's result.
                                               return edit.SetValue("", {"a\nb", 1, "x"});
                                           }),
              platform::kRegInvalidParameter);
    EXPECT_EQ(ReadFile(home.File("machine.reg")), before);
}

// A hive kept elsewhere behind a symbolic link is changed where it lies: the
// link stays a link, the target is replaced in its own directory, and the
// lock beside the target is the one a writer takes.
TEST_F(RegistryStoreTest, AWriteGoesThroughASymbolicLinkToItsTarget) {
    namespace fs = std::filesystem;
    // machine.reg will point through kept/current.reg to kept/configs/gannet.reg.
    const std::string kept = home.File("kept");
    fs::create_directories(kept + "/configs");
    WriteFile(kept + "/configs/gannet.reg", "REGEDIT4\n\n; under version control\n");
    ASSERT_EQ(chmod((kept + "/configs/gannet.reg").c_str(), 0640), 0);
    // This link is relative, so it resolves against kept, the directory holding current.reg, not
    // against the home directory.
    fs::create_symlink("configs/gannet.reg", kept + "/current.reg");  // a chain, relative
    fs::create_symlink(kept + "/current.reg", home.File("machine.reg"));
    {
        RegistryKey key;
        ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
        ASSERT_EQ(key.WriteString("Value", "through"), 0);
    }
    // Both links survive the write: neither was replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(home.File("machine.reg")));
    EXPECT_TRUE(fs::is_symlink(kept + "/current.reg"));
    const std::string target = ReadFile(kept + "/configs/gannet.reg");
    EXPECT_NE(target.find("\"Value\"=\"through\""), std::string::npos) << target;
    struct stat info {};
    ASSERT_EQ(stat((kept + "/configs/gannet.reg").c_str(), &info), 0);
    // The target keeps its 0640 mode, not the 0600 the store gives a hive it creates.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(fs::exists(kept + "/configs/gannet.reg.lock"));
    // The lock is taken beside the resolved target, so writers reaching one file by different
    // links lock the same file.
    EXPECT_FALSE(fs::exists(home.File("machine.reg.lock")));
    // Nothing was left beside the target, and a fresh process reads the change.
    EXPECT_EQ(std::distance(fs::directory_iterator(kept + "/configs"), fs::directory_iterator()),
              2);
    // A second process writes through the same chain; the links still stand and the target gains
    // other0.
    ASSERT_EQ(RunProcess({GANNET_TEST_HELPER, "registry-writer", "other", "1"}), 0);
    EXPECT_TRUE(fs::is_symlink(home.File("machine.reg")));
    EXPECT_NE(ReadFile(kept + "/configs/gannet.reg").find("\"other0\""), std::string::npos);
}

// Deleting a key with its subkeys, and moving a key with its subkeys and
// values to another name, in one change.
TEST_F(RegistryStoreTest, KeysAreDeletedAndMovedWithEverythingBelowThem) {
    RegistryKey suite;
    // Each key gets a Name value holding its own path, so a later read shows where a key came
    // from.
    for (const char* path : {"Software\\S\\A\\Sub\\Deeper", "Software\\S\\A b",
                             "Software\\S\\B\\Sub", "Software\\S\\Ab"}) {
        ASSERT_EQ(suite.Create(kHkeyLocalMachine, path), 0);
        ASSERT_EQ(suite.WriteString("Name", path), 0);
    }
    // Paths inside the edit are relative to Software\S.
    ASSERT_EQ(suite.Open(kHkeyLocalMachine, "Software\\S"), 0);
    long code = platform::RegEditInOneChange(suite.Handle(), [](platform::RegEdit& edit) {
        // Failed steps return their codes without ending the edit: a missing source, a taken
        // destination B, moving A below itself (names match without case), and a destination too
        // deep, since Software\S plus 511 levels is already 513.
        EXPECT_EQ(edit.MoveKey("Missing", "C"), platform::kRegNotFound);
        EXPECT_EQ(edit.MoveKey("A", "B"), platform::kRegAlreadyExists);
        EXPECT_EQ(edit.MoveKey("A", "a\\Inside"), platform::kRegInvalidParameter);
        EXPECT_EQ(edit.MoveKey("A", Deep(511)), platform::kRegInvalidParameter);
        // DeleteTree removes B together with its Sub, where a plain key delete refuses a key with
        // subkeys.
        EXPECT_EQ(edit.DeleteTree("B"), 0);
        // Source "a" finds A regardless of case, and New is made to hold Place, as the later
        // delete of Software\S\New shows.
        EXPECT_EQ(edit.MoveKey("a", "New\\Place"), 0);
        // Returning 0 keeps every successful step of the edit.
        return edit.DeleteTree("Missing") == platform::kRegNotFound ? 0L : 1L;
    });
    ASSERT_EQ(code, 0);
    RegistryKey probe;
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\S\\A"), platform::kRegNotFound);
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\S\\B"), platform::kRegNotFound);
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\S\\B\\Sub"), platform::kRegNotFound);
    // A's subtree and its values now lie under New\Place. "A b" and "Ab" begin like A but are
    // other keys and must be untouched.
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"Software\\S\\New\\Place\\Sub\\Deeper", "Software\\S\\A\\Sub\\Deeper"},
             {"Software\\S\\A b", "Software\\S\\A b"},  // only shares the name's beginning
             {"Software\\S\\Ab", "Software\\S\\Ab"}}) {
        ASSERT_EQ(probe.Open(kHkeyLocalMachine, path), 0) << path;
        std::string text;
        EXPECT_EQ(probe.ReadString("Name", text), 0);
        EXPECT_EQ(text, name);
    }
    // Outside an edit, RegDeleteTree removes New and everything under it.
    EXPECT_EQ(platform::RegDeleteTree(kHkeyLocalMachine, "Software\\S\\New"), 0);
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\S\\New\\Place"), platform::kRegNotFound);
    // The root can no more be deleted as a tree than as a single key.
    EXPECT_EQ(platform::RegDeleteTree(kHkeyLocalMachine, ""), platform::kRegAccessDenied);
}

// The stamp tells a reader whether the hive changed since it read it, and an
// edit sees the stamp of the hive it changes.
TEST_F(RegistryStoreTest, TheStampChangesWithEveryWriteOfAnyProcess) {
    RegistryKey key;
    ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
    platform::RegStamp read;
    ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &read), 0);
    platform::RegStamp again;
    ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &again), 0);
    // Two reads with no write between give equal stamps.
    EXPECT_EQ(read, again);
    // Returns the stamp RegEdit::Stamp reports inside an edit that makes no change.
    auto stampOfEdit = [&] {
        platform::RegStamp seen;
        EXPECT_EQ(platform::RegEditInOneChange(key.Handle(),
                                               [&](platform::RegEdit& edit) {
                                                   seen = edit.Stamp();
                                                   return 0L;
                                               }),
                  0);
        return seen;
    };
    EXPECT_EQ(stampOfEdit(), read);
    ASSERT_EQ(RunProcess({GANNET_TEST_HELPER, "registry-writer", "other", "1"}), 0);
    // After another process writes, an edit sees the new stamp.
    EXPECT_NE(stampOfEdit(), read);
    {
        // While a snapshot is held, stamps come from the snapshot's state, so the other process's
        // write in between does not show.
        platform::RegSnapshot snapshot;
        ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &read), 0);
        ASSERT_EQ(RunProcess({GANNET_TEST_HELPER, "registry-writer", "more", "1"}), 0);
        ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &again), 0);
        EXPECT_EQ(read, again);  // as the snapshot's reads see it
    }
    // Once the snapshot is gone, the other process's write shows.
    ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &again), 0);
    EXPECT_NE(read, again);
    // A write by this process changes the stamp too.
    ASSERT_EQ(key.WriteString("Own", "write"), 0);
    platform::RegStamp own;
    ASSERT_EQ(platform::RegHiveStamp(kHkeyLocalMachine, &own), 0);
    EXPECT_NE(own, again);
}
