// Where each file lies follows where the executable lies: installed among the
// system's programs, the places of an installed system; anywhere else, beside
// the executable; $GANNET_HOME moves only the settings and named objects.
#include "platform/install_layout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
    const char* executableDirectory;
    const char* gannetHome;
    platform::InstallLayout expected;
};

const LayoutCase kCases[] = {
    {"/usr/sbin",
     "",
     {true, "/etc/gannet/machine.reg", "/home/ann/.config/gannet/user.reg", "/run/gannet",
      "/var/lib/gannet", "/var/log/gannet", "/usr/lib/gannet"}},
    {"/usr/bin",
     "",
     {true, "/etc/gannet/machine.reg", "/home/ann/.config/gannet/user.reg", "/run/gannet",
      "/var/lib/gannet", "/var/log/gannet", "/usr/lib/gannet"}},
    {"/usr/local/sbin",
     "",
     {true, "/etc/gannet/machine.reg", "/home/ann/.config/gannet/user.reg", "/run/gannet",
      "/var/lib/gannet", "/var/log/gannet", "/usr/local/lib/gannet"}},
    {"/sbin",
     "",
     {true, "/etc/gannet/machine.reg", "/home/ann/.config/gannet/user.reg", "/run/gannet",
      "/var/lib/gannet", "/var/log/gannet", "/usr/lib/gannet"}},
    // A tree of its own, and the build tree: everything beside the executable.
    {"/opt/gannet",
     "",
     {false, "/home/ann/.config/gannet/machine.reg", "/home/ann/.config/gannet/user.reg",
      "/home/ann/.config/gannet/objects", "/opt/gannet", "/opt/gannet/log", "/opt/gannet"}},
    {"/opt/gannet/usr/sbin",
     "",
     {false, "/home/ann/.config/gannet/machine.reg", "/home/ann/.config/gannet/user.reg",
      "/home/ann/.config/gannet/objects", "/opt/gannet/usr/sbin", "/opt/gannet/usr/sbin/log",
      "/opt/gannet/usr/sbin"}},
    {"/usr/sbin/gannet",
     "",
     {false, "/home/ann/.config/gannet/machine.reg", "/home/ann/.config/gannet/user.reg",
      "/home/ann/.config/gannet/objects", "/usr/sbin/gannet", "/usr/sbin/gannet/log",
      "/usr/sbin/gannet"}},
    // A machine of its own for a test: settings and objects there, the rest
    // where the executable says.
    {"/srv/build/collector",
     "/tmp/home",
     {false, "/tmp/home/machine.reg", "/tmp/home/user.reg", "/tmp/home/objects",
      "/srv/build/collector", "/srv/build/collector/log", "/srv/build/collector"}},
    {"/usr/sbin",
     "/tmp/home",
     {true, "/tmp/home/machine.reg", "/tmp/home/user.reg", "/tmp/home/objects", "/var/lib/gannet",
      "/var/log/gannet", "/usr/lib/gannet"}},
};

TEST(InstallLayoutTest, PlacesFollowTheExecutablesDirectory) {
    for (const LayoutCase& test : kCases) {
        SCOPED_TRACE(std::string(test.executableDirectory) + " home=" + test.gannetHome);
        platform::InstallLayout layout = platform::LayoutFor(
            test.executableDirectory, test.gannetHome, "/home/ann/.config/gannet");
        EXPECT_EQ(layout.system, test.expected.system);
        EXPECT_EQ(layout.machineHive, test.expected.machineHive);
        EXPECT_EQ(layout.userHive, test.expected.userHive);
        EXPECT_EQ(layout.objectsDirectory, test.expected.objectsDirectory);
        EXPECT_EQ(layout.stateDirectory, test.expected.stateDirectory);
        EXPECT_EQ(layout.logDirectory, test.expected.logDirectory);
        EXPECT_EQ(layout.libraryDirectory, test.expected.libraryDirectory);
    }
}

TEST(InstallLayoutTest, TheViewerFindsTheInstalledCollectorsLogsFromItsInstallPath) {
    EXPECT_EQ(platform::LogDirectoryBeside("/usr/sbin"), "/var/log/gannet");
    EXPECT_EQ(platform::LogDirectoryBeside("/opt/gannet"), "/opt/gannet/log");
}

}  // namespace
