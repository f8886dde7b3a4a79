// Settings typed in by hand, wrong in every way: the collector logs, goes on,
// and writes nothing outside its install directory.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "tests/support/day_log.h"
#include "tests/support/fake_mail_servers.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Collects the full path of every entry below directory, subdirectories included, so the sets
// taken before and after a run can be compared.
std::set<std::string> FilesBelow(const std::string& directory) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        files.insert(entry.path().string());
    }
    return files;
}

TEST(BadSettings, WrongTypesHugeTextsAndPathsInNamesChangeNothingOutside) {
    TempHome home;
    const std::string install = home.File("install");
    fs::create_directory(install);
    // The copy makes install the collector's own directory, the only place it may create files
    // besides its named objects.
    fs::copy_file(GANNET_BINARY, install + "/gannet");
    FakePop3 pop({{"u1", "To: ann@example.com\r\n\r\nHi.\r\n"}}, {}, 2);
    FakeSmtp smtp({}, 2);
    // The huge text goes into the text settings, the account name, the removal string, the
    // mapping, routing and filter, to overflow any fixed field or log line.
    const std::string huge(100000, 'h');
    Encrypter scrambler(kCredentialKey);
    {
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp.Port()));
        parameters.WriteString("SmtpUseDunAddress", "no");  // a text where a number belongs
        parameters.WriteString("DefaultMailbox", huge);
        parameters.WriteDword("DefaultSender", 7);  // a number where a text belongs
        parameters.WriteString("PopRxTimeout", huge);
        parameters.WriteDword("PoolThreads", 1);
        RegistryKey first;
        ASSERT_EQ(first.Create(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection0"),
                  0);
        first.WriteString("Server", "127.0.0.1:" + std::to_string(pop.Port()));
        // A scrambled account name that climbs out of the install directory. It is checked below
        // to create no escape directory.
        first.WriteString("Account", scrambler.Encrypt("../../escape/../ann"));
        first.WriteDword("Password", 5);
        first.WriteString("LeaveDays", "five");
        first.WriteString("Filter", "*");  // a text where a list belongs
        first.WriteDword("Routing", 3);
        first.WriteString("LoginMethod", "APOP");
        RegistryKey second;
        ASSERT_EQ(second.Create(platform::kHkeyLocalMachine,
                                std::string(kGannetKeyPath) + "\\Collection1"),
                  0);
        second.WriteString("Server", "127.0.0.1:" + std::to_string(pop.Port()));
        // Account and the other huge texts in this key are stored unscrambled.
        second.WriteString("Account", huge);  // never scrambled: unscrambles to other bytes
        second.WriteString("RemoveString", huge);
        second.WriteString("Mapping", huge);
        second.WriteStringList("Routing", {"To/Cc:", huge});
        second.WriteStringList("Filter", {huge, "*"});
    }
    // Snapshot taken after the settings are written, so the hive files already count as known.
    std::set<std::string> before = FilesBelow(home.Path());

    EXPECT_EQ(RunProcess({install + "/gannet"}), 2);  // every account failed
    pop.Finish();
    smtp.Finish();

    for (const std::string& file : FilesBelow(home.Path())) {
        // rfind with position 0 is a prefix test. A path is accepted if it existed before or
        // starts with the install directory or the objects path.
        bool known = before.count(file) != 0 || file.rfind(install + "/", 0) == 0 ||
                     file.rfind(home.File("objects"), 0) == 0;
        EXPECT_TRUE(known) << "written outside the install directory: " << file;
    }
    EXPECT_FALSE(fs::exists(home.File("escape")));
    std::string log;
    for (const auto& file : fs::directory_iterator(install + "/log")) {
        log += ReadFile(file.path().string());
    }
    for (const std::string& line : SplitCrLfLines(log)) {
        ASSERT_TRUE(ParseDayLogLine(line)) << line.substr(0, 200);
        // Each line must keep the day log layout and stay within 542 characters, so no
        // 100000-character value is logged whole.
        EXPECT_LE(line.size(), 9u + 22u + 511u) << line.substr(0, 200);
    }
    EXPECT_NE(log.find("Gannet terminating"), std::string::npos);
    EXPECT_TRUE(fs::exists(install + "/..#..#escape#..#ann@127.0.0.1#" +
                           std::to_string(pop.Port()) + ".dat"));
}

}  // namespace
