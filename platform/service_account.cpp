#include "platform/service_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/install_layout.h"

namespace platform {

namespace {

// As named_object.cpp makes it: every account may hold an object there.
constexpr mode_t kObjectsDirectoryMode = 01777;

void MakeObjectsDirectory(const std::string& directory, const struct passwd& service) {
    if (mkdir(directory.c_str(), kObjectsDirectoryMode) == 0) {
        chmod(directory.c_str(), kObjectsDirectoryMode);  // the umask must not narrow it
        if (chown(directory.c_str(), service.pw_uid, service.pw_gid) != 0) {
            // root's then, which changes nothing for the objects inside
        }
    }
}

}  // namespace

bool BecomeServiceUser() {
    if (geteuid() != 0) {
        return true;
    }
    InstallLayout layout = CurrentLayout();
    if (!layout.system) {
        return true;
    }
    struct passwd entry {};
    struct passwd* service = nullptr;
    char buffer[4096];
    if (getpwnam_r(kServiceUser, &entry, buffer, sizeof buffer, &service) != 0 ||
        service == nullptr) {
        return true;
    }
    MakeObjectsDirectory(layout.objectsDirectory, *service);
    if (initgroups(service->pw_name, service->pw_gid) != 0 || setgid(service->pw_gid) != 0 ||
        setuid(service->pw_uid) != 0) {
        return false;
    }
    return true;
}

void HandToDirectoryOwner(int descriptor, const std::string& directory) {
    struct stat file {};
    struct stat parent {};
    if (geteuid() != 0 || fstat(descriptor, &file) != 0 || file.st_uid != 0 ||
        stat(directory.c_str(), &parent) != 0 || parent.st_uid == 0) {
        return;
    }
    if (fchown(descriptor, parent.st_uid, parent.st_gid) != 0) {
        // stays root's: the line is written all the same
    }
}

}  // namespace platform
