// Named objects live in a directory every account may write: what is planted
// there must not redirect them, and the directories above stay private.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/named_object.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(NamedObjectTest, OnlyTheObjectsDirectoryItselfIsOpenToAll) {
    TempHome home;
    const std::string settings = home.File("deeper/settings");
    setenv("GANNET_HOME", settings.c_str(), 1);
    std::unique_ptr<platform::NamedObject> held;
    const mode_t previous = umask(0);  // the mode asked for is the mode made
    EXPECT_EQ(platform::NamedObject::Create("Gannet is running flag", &held),
              platform::NamedObject::Outcome::kCreated);
    umask(previous);
    EXPECT_EQ(ModeOf(settings + "/objects"), 01777u);
    EXPECT_EQ(ModeOf(settings) & 0022, 0u);
    EXPECT_EQ(ModeOf(home.File("deeper")) & 0022, 0u);
    setenv("GANNET_HOME", home.Path().c_str(), 1);
}

// A link planted in place of a lock file: the holder refuses it rather than
// create or open the file it points at.
TEST(NamedObjectTest, ALinkInPlaceOfALockFileIsNotFollowed) {
    TempHome home;
    const std::string victim = home.File("victim");
    fs::create_directory(home.File("objects"));
    fs::create_symlink(victim, home.File("objects/Gannet is running flag.lock"));
    std::unique_ptr<platform::NamedObject> held;
    EXPECT_EQ(platform::NamedObject::Create("Gannet is running flag", &held),
              platform::NamedObject::Outcome::kFailed);
    EXPECT_FALSE(fs::exists(victim));

    fs::create_symlink(victim, home.File("machine.reg.lock"));
    RegistryKey key;
    EXPECT_NE(key.Create(platform::kHkeyLocalMachine, kParametersKeyPath), 0);
    EXPECT_FALSE(fs::exists(victim));
}

}  // namespace
