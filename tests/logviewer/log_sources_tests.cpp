// Where each product's day files are, from the registry, and the first
// source a viewer shows.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/log_sources.h"
#include "platform/install_path.h"
#include "tests/support/temp_home.h"

namespace {

// An ASSERT failure in a void helper returns only from the helper. The calling test keeps running
// and is marked failed.
void WriteString(const std::string& key, const std::string& name, const std::string& value) {
    RegistryKey opened;
    ASSERT_EQ(opened.Create(platform::kHkeyLocalMachine, key), 0);
    ASSERT_EQ(opened.WriteString(name, value), 0);
}

void WriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
    RegistryKey opened;
    ASSERT_EQ(opened.Create(platform::kHkeyLocalMachine, key), 0);
    ASSERT_EQ(opened.WriteDword(name, value), 0);
}

// With no product keys written, no product has a directory.
TEST(LogSources, EachProductsDirectoryComesFromItsKey) {
    TempHome home;
    EXPECT_EQ(ResolveDirectory(SourceKind::kHarbor), std::nullopt);
    EXPECT_EQ(ResolveDirectory(SourceKind::kGannet), std::nullopt);
    EXPECT_EQ(ResolveDirectory(SourceKind::kThresherPro), std::nullopt);

    // The directory is the install path with "/log" appended.
    WriteString(kHarborKeyPath, "InstallPath", "/opt/harbor");
    EXPECT_EQ(ResolveDirectory(SourceKind::kHarbor), "/opt/harbor/log");

    WriteString(kGannetKeyPath, "InstallPath", "/opt/gannet");
    EXPECT_EQ(ResolveDirectory(SourceKind::kGannet), "/opt/gannet/log");
    // A LogPath value in the parameters key takes over from Gannet's install path.
    WriteString(kParametersKeyPath, "LogPath", "/var/log/gannet/");  // one separator goes
    EXPECT_EQ(ResolveDirectory(SourceKind::kGannet), "/var/log/gannet");

    // With no MultiUser value, Thresher Pro's directory is under XDG_DATA_HOME, not its install
    // path.
    setenv("XDG_DATA_HOME", "/home/ann/.data", 1);
    WriteString(kThresherProKeyPath, "InstallPath", "/opt/thresher");
    EXPECT_EQ(ResolveDirectory(SourceKind::kThresherPro),
              "/home/ann/.data/Harbor Ltd/Thresher Pro/Log");
    // MultiUser set to 0 switches it to the install path plus "/log".
    WriteDword(kThresherProKeyPath, "MultiUser", 0);
    EXPECT_EQ(ResolveDirectory(SourceKind::kThresherPro), "/opt/thresher/log");
    // Unset so the variable does not carry into later tests in this process.
    unsetenv("XDG_DATA_HOME");
}

TEST(LogSources, TheFirstSourceIsTheGatewayUnlessGannetIsAskedFor) {
    TempHome home;
    WriteString(kGannetKeyPath, "InstallPath", "/opt/gannet");
    // Only Gannet's key exists at this point, so Harbor is reported as not installed.
    InstalledProducts installed = DetectInstalledProducts(true);
    EXPECT_FALSE(installed.harbor);
    EXPECT_TRUE(installed.gannet);
    EXPECT_TRUE(installed.remoteOffered);  // no gateway key: the viewer's own setting
    // With Harbor absent, Gannet is the first source.
    EXPECT_EQ(InitialSource(installed, false, false).kind, SourceKind::kGannet);

    WriteString(kHarborKeyPath, "InstallPath", "/opt/harbor");
    installed = DetectInstalledProducts(true);
    EXPECT_FALSE(installed.remoteOffered);  // the gateway's RemoteViewer, 0 when absent
    EXPECT_EQ(InitialSource(installed, false, false).kind, SourceKind::kHarbor);
    // The second argument asks for Gannet, and it wins over the Harbor gateway.
    EXPECT_EQ(InitialSource(installed, true, false).kind, SourceKind::kGannet);
    EXPECT_EQ(InitialSource(installed, false, false).directory, "/opt/harbor/log");

    // With nothing installed, the source is local, in the "log" directory under the viewer's own
    // install directory. A true third argument picks remote instead.
    const LogSource fallback = InitialSource(InstalledProducts{}, false, false);
    EXPECT_EQ(fallback.kind, SourceKind::kLocal);
    EXPECT_EQ(fallback.directory, platform::InstallDirectory() + "/log");
    EXPECT_EQ(InitialSource(InstalledProducts{}, false, true).kind, SourceKind::kRemote);
}

TEST(LogSources, TitlesNameTheSourceAndTheDay) {
    // Products give their name, a space and the day. A local source joins its directory and the
    // day with a slash. A remote one puts the third argument in front of the day.
    EXPECT_EQ(SourceTitle({SourceKind::kGannet, "/x"}, "Today"), "Gannet Today");
    EXPECT_EQ(SourceTitle({SourceKind::kHarbor, "/x"}, "Yesterday"), "Harbor Yesterday");
    EXPECT_EQ(SourceTitle({SourceKind::kThresherPro, "/x"}, "Today"), "Thresher Pro Today");
    EXPECT_EQ(SourceTitle({SourceKind::kLocal, "/srv/logs"}, "Today"), "/srv/logs/Today");
    EXPECT_EQ(SourceTitle({SourceKind::kRemote, ""}, "Today", "192.0.2.7"), "192.0.2.7 Today");
}

}  // namespace
