#include "platform/named_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/config_directory.h"
#include "platform/install_layout.h"

namespace platform {

namespace {

// Every account on the machine must be able to see (and hold) the objects.
constexpr mode_t kObjectsDirectoryMode = 01777;
constexpr mode_t kObjectFileMode = 0666;
// A directory above that is made here (the user's settings directory) holds
// the hives: it is never opened to all.
constexpr mode_t kParentDirectoryMode = 0700;

std::string ObjectsDirectory() {
    std::string directory = CurrentLayout().objectsDirectory;
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 &&
        MakeDirectories(DirectoryOf(directory), kParentDirectoryMode) &&
        mkdir(directory.c_str(), kObjectsDirectoryMode) == 0) {
        chmod(directory.c_str(), kObjectsDirectoryMode);  // the umask must not narrow it
    }
    return directory;
}

// Object names are free text; a separator in one must not reach another directory.
std::string FileNameFor(const std::string& name) {
    std::string file = name;
    for (char& c : file) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    return file + ".lock";
}

// The object's lock file, open; -1 when it cannot be made.
int OpenObject(const std::string& name) {
    std::string path = ObjectsDirectory() + "/" + FileNameFor(name);
    // The directory is open to every account: a link planted there must not
    // make this process create or open another file.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kObjectFileMode);
    if (descriptor >= 0) {
        fchmod(descriptor, kObjectFileMode);
    }
    return descriptor;
}

}  // namespace

NamedObject::Outcome NamedObject::Create(const std::string& name,
                                         std::unique_ptr<NamedObject>* held) {
    int descriptor = OpenObject(name);
    if (descriptor < 0) {
        return Outcome::kFailed;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return error == EWOULDBLOCK ? Outcome::kAlreadyExists : Outcome::kFailed;
    }
    held->reset(new NamedObject(descriptor));
    return Outcome::kCreated;
}

NamedObject::Outcome NamedObject::Acquire(const std::string& name,
                                          std::unique_ptr<NamedObject>* held) {
    int descriptor = OpenObject(name);
    if (descriptor < 0) {
        return Outcome::kFailed;
    }
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            close(descriptor);
            errno = error;
            return Outcome::kFailed;
        }
    }
    held->reset(new NamedObject(descriptor));
    return Outcome::kCreated;
}

NamedObject::~NamedObject() {
    close(descriptor_);
}

}  // namespace platform
