// The SMTP server's address from the dial-up connection: the real collector
// with the Remote Access Service stand-in, and point-to-point interfaces made
// in a private network namespace.
#include <stdlib.h>

#include <filesystem>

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
using Lines = std::vector<std::string>;

enum class Library { kNone, kWhole, kWithoutRasDial };

class DialUpTest : public ::testing::Test {
  protected:
    // Installs the collector with the chosen library and `accounts` accounts
    // on an empty mailbox, sending to a local SMTP server.
    void Install(Library library, int accounts, std::uint32_t useDunAddress = 1) {
        fs::create_directory(install);
        fs::copy_file(GANNET_BINARY, install + "/gannet");
        if (library != Library::kNone) {
            fs::copy_file(
                library == Library::kWhole ? GANNET_RAS_LIBRARY : GANNET_RAS_PARTIAL_LIBRARY,
                install + "/librasapi32.so");
        }
        pop = std::make_unique<FakePop3>(std::vector<FakePop3::Message>{}, FakePop3::Faults{},
                                         accounts);
        smtp = std::make_unique<FakeSmtp>(FakeSmtp::Replies{}, accounts, true);
        RegistryKey parameters;
        ASSERT_EQ(parameters.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
        parameters.WriteString("SmtpServer", "127.0.0.1");
        parameters.WriteDword("SmtpPort", static_cast<std::uint32_t>(smtp->Port()));
        parameters.WriteDword("SmtpUseDunAddress", useDunAddress);
        parameters.WriteDword("PoolThreads", 1);
        for (int n = 0; n < accounts; ++n) {
            RegistryKey account;
            ASSERT_EQ(
                account.Create(platform::kHkeyLocalMachine,
                               std::string(kGannetKeyPath) + "\\Collection" + std::to_string(n)),
                0);
            account.WriteString("Server", "127.0.0.1:" + std::to_string(pop->Port()));
            // An account of its own: accounts sharing a store are not collected.
            account.WriteString("Account",
                                Encrypter(kCredentialKey).Encrypt("user" + std::to_string(n)));
        }
    }

    // Runs the collector, which ends with the status given; the entries of
    // its day log as "letter text".
    Lines Run(int status = 0) {
        EXPECT_EQ(RunProcess({install + "/gannet"}), status);
        smtp->Finish();
        pop->Finish();
        Lines entries;
        for (const auto& file : fs::directory_iterator(install + "/log")) {
            for (const std::string& line : SplitCrLfLines(ReadFile(file.path().string()))) {
                std::optional<DayLogLine> parsed = ParseDayLogLine(line);
                if (parsed) {
                    entries.push_back(std::string(1, parsed->letter) + " " + parsed->text);
                }
            }
        }
        return entries;
    }

    std::string Connecting(const std::string& address) {
        return "I Connecting to smtp server " + address + ":" + std::to_string(smtp->Port());
    }

    static long Count(const Lines& entries, const std::string& entry) {
        return std::count(entries.begin(), entries.end(), entry);
    }

    TempHome home;
    std::string install = home.File("install");
    std::unique_ptr<FakePop3> pop;
    std::unique_ptr<FakeSmtp> smtp;
};

TEST_F(DialUpTest, SwitchedOffTheLibraryIsNeverLoaded) {
    Install(Library::kNone, 1, 0);
    Lines entries = Run();
    EXPECT_EQ(Count(entries, "E Unable to load RASAPI32.DLL, system error 2"), 0);
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 1);
}

TEST_F(DialUpTest, AMissingLibraryIsReportedOnceAndTheConfiguredServerUsed) {
    Install(Library::kNone, 2);
    Lines entries = Run(1);  // the error counts against the account that met it
    EXPECT_EQ(Count(entries, "E Unable to load RASAPI32.DLL, system error 2"), 1);
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 2);
}

TEST_F(DialUpTest, AMissingEntryPointIsReportedByName) {
    Install(Library::kWithoutRasDial, 1);
    Lines entries = Run();
    EXPECT_EQ(Count(entries, "! Unable to locate RasDialA in RASAPI32.DLL"), 1);
    EXPECT_EQ(Count(entries, "! Unable to locate RasHangUpA in RASAPI32.DLL"), 0);
}

// These need point-to-point interfaces of their own: ctest runs them in a
// private network namespace (unshare -n) with GANNET_PRIVATE_NETWORK set.
class DialUpNetworkTest : public DialUpTest {
  protected:
    void SetUp() override {
        if (getenv("GANNET_PRIVATE_NETWORK") == nullptr) {
            GTEST_SKIP() << "runs only inside a private network namespace";
        }
        ASSERT_EQ(system("ip link set lo up"), 0);
    }

    void TearDown() override {
        for (const std::string& link : links) {
            system(("ip link delete " + link).c_str());
        }
    }

    // A point-to-point interface, up, with the given addresses ("local peer
    // PEER", or a bare "local"; none at all when empty).
    void AddLink(const std::string& name, const std::vector<std::string>& addresses) {
        links.push_back(name);
        std::string commands = "ip tuntap add dev " + name + " mode tun";
        for (const std::string& address : addresses) {
            commands += " && ip addr add " + address + " dev " + name;
        }
        commands += " && ip link set " + name + " up";
        ASSERT_EQ(system(commands.c_str()), 0) << commands;
    }
    void AddLink(const std::string& name, const std::string& local, const std::string& peer) {
        AddLink(name, std::vector<std::string>{local + " peer " + peer});
    }

    Lines links;
};

TEST_F(DialUpNetworkTest, WithoutADialUpLinkTheConfiguredServerIsUsed) {
    Install(Library::kWhole, 1);
    Lines entries = Run();
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 1);
}

TEST_F(DialUpNetworkTest, OneLinkGivesItsLocalAddress) {
    AddLink("gntun0", "10.9.0.1", "10.9.0.2");
    Install(Library::kWhole, 1);
    Lines entries = Run();
    EXPECT_EQ(Count(entries, Connecting("10.9.0.1")), 1);
    Lines commands = smtp->Commands();
    EXPECT_FALSE(commands.empty());  // the server was reached at that address
}

// One interface is one connection, however many addresses it carries.
TEST_F(DialUpNetworkTest, OneLinkWithTwoAddressesGivesItsFirst) {
    AddLink("gntun0", {"10.9.0.1 peer 10.9.0.2", "10.9.5.1 peer 10.9.5.2"});
    Install(Library::kWhole, 1);
    Lines entries = Run();
    EXPECT_EQ(Count(entries, Connecting("10.9.0.1")), 1);
    EXPECT_EQ(Count(entries, "E RasEnumConnections returned 603"), 0);
}

// A link whose IP projection is refused, or reports an error of its own:
// the configured server is used, and only the refusal is logged.
TEST_F(DialUpNetworkTest, AFailedOrIncompleteProjectionFallsBackToTheConfiguredServer) {
    AddLink("gntun0", std::vector<std::string>{});  // IP never negotiated
    Install(Library::kWhole, 1);
    Lines entries = Run(2);  // an error line: its only account failed
    EXPECT_EQ(Count(entries, "E RasGetProjectionInfo returned 731"), 1);
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 1);

    TearDown();  // a fresh installation and link
    links.clear();
    fs::remove_all(install);
    AddLink("gntun1", std::vector<std::string>{"10.9.1.1"});  // no address at the other end
    Install(Library::kWhole, 1);
    entries = Run();
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 1);
    for (const std::string& entry : entries) {
        EXPECT_NE(entry[0], 'E') << entry;
    }
}

TEST_F(DialUpNetworkTest, TwoLinksAreAnEnumerationErrorAndTheConfiguredServerIsUsed) {
    AddLink("gntun0", "10.9.0.1", "10.9.0.2");
    AddLink("gntun1", "10.9.1.1", "10.9.1.2");
    Install(Library::kWhole, 1);
    Lines entries = Run(2);
    EXPECT_EQ(Count(entries, "E RasEnumConnections returned 603"), 1);
    EXPECT_EQ(Count(entries, Connecting("127.0.0.1")), 1);
}

}  // namespace
