// The hive store itself: file format, key life cycle, several processes at
// once, and crashes in the middle of a write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "platform/hive_format.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

using platform::kHkeyLocalMachine;

// Root name that ParseHive and SerializeHive take; the test shows sections under any other root
// are left out of the model.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// Reads a hand-written hive with CRLF ends, comments, a backslash-continued hex(7) line, the '@'
// default value and a line of nonsense.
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
    // This ParseHive returns the model itself.
    platform::HiveModel model = platform::ParseHive(text, kRoot);
    const platform::HiveKey* key =
        model.Find("software\\LARCHMONT software ltd\\gannet\\parameters");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 5u);
    // A string comes back with its NUL: 16 characters plus one make 17 bytes.
    EXPECT_EQ(key->FindValue("smtpserver")->data, std::string("mail.example.com\0", 17));
    EXPECT_EQ(key->FindValue("LogPath")->data, std::string("C:\\logs\\ \"x\"\0", 13));
    // dword:0000001e becomes the little-endian bytes 1e 00 00 00.
    EXPECT_EQ(key->FindValue("PoolThreads")->data, std::string("\x1e\0\0\0", 4));
    EXPECT_EQ(key->FindValue("Routing")->type, 7u);
    // The continued hex line joins into nine bytes: "To:", NUL, "Cc:", NUL, NUL.
    EXPECT_EQ(key->FindValue("Routing")->data, std::string("To:\0Cc:\0\0", 9));
    EXPECT_EQ(key->FindValue("")->data, std::string("default\0", 8));
    EXPECT_NE(model.Find("Software\\Larchmont Software Ltd"), nullptr);  // parents exist
    EXPECT_EQ(model.Find("Software\\Elsewhere"), nullptr);
}

// Serialize, parse and serialize again must give the same text, and every value must come back
// with its name, type and bytes, in order.
TEST(HiveFormat, EveryKindOfValueSurvivesAWriteAndARead) {
    platform::HiveModel model;
    platform::HiveKey& key = model.Create("Software\\Round\\Trip");
    // Covers escapes, CR LF in a string, a string without NUL, a 1-byte dword, a multi-string,
    // binary data and an unknown type number.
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
    // A key without values must still survive the round trip.
    model.Create("Software\\Empty key");
    std::string text = platform::SerializeHive(model, kRoot);
    platform::HiveModel read = platform::ParseHive(text, kRoot);
    EXPECT_EQ(platform::SerializeHive(read, kRoot), text);
    const platform::HiveKey* back = read.Find("Software\\Round\\Trip");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->values.size(), key.values.size());
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        EXPECT_EQ(back->values[i].name, key.values[i].name);
        EXPECT_EQ(back->values[i].type, key.values[i].type);
        EXPECT_EQ(back->values[i].data, key.values[i].data) << key.values[i].name;
    }
    EXPECT_NE(read.Find("Software\\Empty key"), nullptr);
    // 78 56 34 12 read little-endian gives 12345678.
    EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos);
    EXPECT_NE(text.find("\"Plain\"=\"text with \\\\ and \\\"\"\n"), std::string::npos);
}

// A fresh TempHome per test holds the hive as machine.reg.
class RegistryStoreTest : public ::testing::Test {
  protected:
    TempHome home;
};

TEST_F(RegistryStoreTest, KeyLifeCycleGivesTheRegistryErrorCodes) {
    RegistryKey parent;
    ASSERT_EQ(parent.Create(kHkeyLocalMachine, "Software\\Gannet\\Collection0"), 0);
    RegistryKey gannet;
    ASSERT_EQ(gannet.Open(kHkeyLocalMachine, "Software\\Gannet"), 0);
    // The root and a key with subkeys are refused with access denied; names under a handle match
    // without case.
    EXPECT_EQ(platform::RegDeleteKey(kHkeyLocalMachine, ""), platform::kRegAccessDenied);
    // A key with subkeys cannot go.
    EXPECT_EQ(platform::RegDeleteKey(kHkeyLocalMachine, "Software\\Gannet"),
              platform::kRegAccessDenied);
    EXPECT_EQ(platform::RegDeleteKey(gannet.Handle(), "Collection9"), platform::kRegNotFound);
    ASSERT_EQ(platform::RegDeleteKey(gannet.Handle(), "collection0"), 0);
    // The handle still open on the deleted key.
    std::string text;
    // A handle left open on a deleted key gets kRegKeyDeleted for reads and writes.
    EXPECT_EQ(parent.ReadString("Account", text), platform::kRegKeyDeleted);
    EXPECT_EQ(parent.WriteString("Account", "x"), platform::kRegKeyDeleted);
    EXPECT_EQ(parent.Open(kHkeyLocalMachine, "Software\\Gannet\\Collection0"), 2);
    EXPECT_EQ(platform::RegQueryValue(12345, "x", nullptr, nullptr), platform::kRegInvalidHandle);
}

TEST_F(RegistryStoreTest, ValuesKeepTheirCreationOrderAndNewHivesAreOwnerOnly) {
    RegistryKey key;
    ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Order"), 0);
    for (const char* name : {"Zeta", "Alpha", "Mid"}) {
        ASSERT_EQ(key.WriteString(name, name), 0);
    }
    // ALPHA matches Alpha without case, so the value is updated in place and keeps its position
    // between Zeta and Mid.
    ASSERT_EQ(key.WriteString("ALPHA", "changed"), 0);
    std::string text = ReadFile(home.File("machine.reg"));
    EXPECT_LT(text.find("\"Zeta\""), text.find("\"Alpha\"=\"changed\""));
    EXPECT_LT(text.find("\"Alpha\""), text.find("\"Mid\""));
    struct stat info {};
    ASSERT_EQ(stat(home.File("machine.reg").c_str(), &info), 0);
    // A hive the store creates is owner-only, 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, AWriteByAnotherProcessIsSeenByTheNextRead) {
    RegistryKey key;
    ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
    std::uint32_t number = 99;
    // other0 does not exist until the helper writes it, so the read gives 2.
    EXPECT_EQ(key.ReadDword("other0", number), 2);
    ASSERT_EQ(RunProcess({GANNET_TEST_HELPER, "registry-writer", "other", "1"}), 0);
    // The read sees the other process's write without reopening the key.
    EXPECT_EQ(key.ReadDword("other0", number), 0);
    EXPECT_EQ(number, 0u);
}

// Two helpers write 150 values each at the same time; none may be lost.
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
            // Starts at 0xffffffff, which no written value equals, so an output left untouched is
            // caught.
            std::uint32_t number = 0xffffffff;
            EXPECT_EQ(key.ReadDword(prefix + std::to_string(i), number), 0) << prefix << i;
            EXPECT_EQ(number, static_cast<std::uint32_t>(i));
        }
    }
}

TEST_F(RegistryStoreTest, AKillDuringWritesNeverLeavesATornHive) {
    const std::string hive = home.File("machine.reg");
    for (int round = 0; round < 12; ++round) {
        pid_t writer = StartProcess({GANNET_TEST_HELPER, "registry-forever"});
        // Kill times run from 40 ms in round 0 to 117 ms in round 11.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * round));
        kill(writer, SIGKILL);
        ASSERT_EQ(WaitForProcess(writer), 128 + SIGKILL);
        std::string text = ReadFile(hive);
        // Only an empty file is skipped; any other file must already hold Software\Test with its
        // Filler value.
        if (text.empty()) {
            continue;  // killed before the first write
        }
        // A whole file is exactly what the writer makes of its own contents.
        platform::HiveModel model = platform::ParseHive(text, kRoot);
        // A torn file would not serialize back to the same bytes.
        ASSERT_EQ(platform::SerializeHive(model, kRoot), text) << "round " << round;
        const platform::HiveKey* key = model.Find("Software\\Test");
        ASSERT_NE(key, nullptr);
        ASSERT_NE(key->FindValue("Filler"), nullptr);
    }
}

// Every open asks for write access, so a hive this process may only read
// behaves as if it were missing: error 5.
TEST_F(RegistryStoreTest, AHiveThatCannotBeWrittenDeniesAccess) {
    {
        RegistryKey key;
        ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0);
        ASSERT_EQ(key.WriteString("Value", "x"), 0);
    }
    // The directory, hive and lock are made readable to others so the child can reach them after
    // changing account.
    ASSERT_EQ(chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.File("machine.reg").c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.File("machine.reg.lock").c_str(), 0644), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports only through its exit code: 0 when every result matches, 90 or 91 when it
    // could not lose write access.
    if (child == 0) {
        // Root may write anything: look at the hive as an ordinary account.
        if (geteuid() == 0) {
            // File modes do not stop root, so the child switches to another user id first.
            if (setuid(65534) != 0) {
                _exit(90);
            }
        } else if (chmod(home.File("machine.reg").c_str(), 0444) != 0) {
            _exit(91);
        }
        RegistryKey key;
        // A plain open asks for write access, so it fails with 5 just like Create does.
        long readWrite = key.Open(kHkeyLocalMachine, "Software\\Test");
        long create = key.Create(kHkeyLocalMachine, "Software\\Other");
        // Asking only for kKeyRead opens the key, and reads through it work.
        long readOnly = key.Open(kHkeyLocalMachine, "Software\\Test", platform::kKeyRead);
        std::string text;
        long read = key.ReadString("Value", text);
        // A write through the read-only open is refused with 5.
        long write = key.WriteString("Value", "y");
        bool expected = readWrite == 5 && create == 5 && readOnly == 0 && read == 0 &&
                        text == "x" && write == 5;
        _exit(expected ? 0 : 1);
    }
    EXPECT_EQ(WaitForProcess(child), 0);
}

// What one reader makes of the numbered keys below Software\Test: every
// value of every key, each written by the helper as letter + key count.
std::vector<std::string> ReadKeySet() {
    std::vector<std::string> seen;
    RegistryKey key;
    // Opens Set0, Set1 and so on until one fails.
    for (int n = 0; key.Open(kHkeyLocalMachine, "Software\\Test\\Set" + std::to_string(n)) == 0;
         ++n) {
        for (const char* name : {"First", "Second", "Third"}) {
            std::string text;
            // The read's code is ignored; the caller checks every entry.
            key.ReadString(name, text);
            seen.push_back(text);
        }
    }
    return seen;
}

// A reader that holds a snapshot sees whole sets only, while another process
// rewrites them in one change each: never a mix of two sets, never none.
TEST_F(RegistryStoreTest, ASnapshotSeesOnlyWholeSetsWrittenInOneChange) {
    // The destructor kills and reaps the helper even when an ASSERT leaves the test early.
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
        // All reads in one pass come from the snapshot's single state.
        platform::RegSnapshot snapshot;
        std::vector<std::string> seen = ReadKeySet();
        if (seen.empty()) {
            continue;  // the writer has not written yet
        }
        // Nine strings are three sets of A3 and six are two sets of B2; anything else mixes two
        // states.
        const std::string expected = seen.size() == 9 ? "A3" : "B2";
        ASSERT_TRUE(seen.size() == 9 || seen.size() == 6) << seen.size();
        for (const std::string& text : seen) {
            ASSERT_EQ(text, expected);
        }
        ++wholeSets;
    }
    // More than 10 whole states in 1.5 s shows the loop read real data.
    EXPECT_GT(wholeSets, 10);
}

TEST_F(RegistryStoreTest, AnEditThatFailsChangesNothing) {
    RegistryKey test;
    ASSERT_EQ(test.Create(kHkeyLocalMachine, "Software\\Test\\Keep"), 0);
    ASSERT_EQ(test.Open(kHkeyLocalMachine, "Software\\Test"), 0);
    // The lambda's nonzero return becomes the result, and both of its edits are dropped.
    long code = platform::RegEditInOneChange(test.Handle(), [](platform::RegEdit& edit) {
        EXPECT_EQ(edit.DeleteKey("Keep"), 0);
        edit.SetValue("New", {"Value", platform::kRegDword, std::string(4, '\1')});
        return static_cast<long>(platform::kRegAccessDenied);
    });
    EXPECT_EQ(code, platform::kRegAccessDenied);
    RegistryKey probe;
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\Test\\Keep"), 0);
    EXPECT_EQ(probe.Open(kHkeyLocalMachine, "Software\\Test\\New"), platform::kRegNotFound);
    // Seeded with a stale entry to prove the vector is replaced, not appended to.
    std::vector<platform::RegValue> values{{"stale", 0, ""}};
    ASSERT_EQ(platform::RegQueryValues(test.Handle(), &values), 0);
    EXPECT_TRUE(values.empty());
}

}  // namespace
