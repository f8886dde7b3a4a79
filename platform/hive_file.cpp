#include "platform/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/config_directory.h"

namespace platform {

namespace {

constexpr long kAccessDenied = 5;
// Hives hold scrambled credentials: only their owner may read them.
constexpr mode_t kNewHiveMode = 0600;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kLockFileMode = 0644;

class ScopedDescriptor {
  public:
    explicit ScopedDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~ScopedDescriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

bool ReadWhole(int descriptor, std::string* text) {
    char block[65536];
    text->clear();
    for (;;) {
        ssize_t count = read(descriptor, block, sizeof block);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        text->append(block, static_cast<std::size_t>(count));
    }
}

bool MayWrite(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The nearest directory on the way to path that already exists.
std::string NearestExisting(std::string directory) {
    struct stat info {};
    while (stat(directory.c_str(), &info) != 0 && directory != "/" && directory != ".") {
        directory = DirectoryOf(directory);
    }
    return directory;
}

}  // namespace

bool HiveFile::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

HiveFile::HiveFile(std::string path, std::string rootName)
    : path_(std::move(path)), rootName_(std::move(rootName)), directory_(DirectoryOf(path_)) {}

bool HiveFile::Writable() const {
    if (faccessat(AT_FDCWD, path_.c_str(), F_OK, AT_EACCESS) == 0) {
        return MayWrite(path_) && faccessat(AT_FDCWD, path_.c_str(), R_OK, AT_EACCESS) == 0 &&
               MayWrite(directory_);
    }
    return MayWrite(NearestExisting(directory_));
}

int HiveFile::OpenLock(bool exclusive) const {
    std::string lockPath = path_ + ".lock";
    // A link planted in the lock's place must not make a writer create or
    // open some other file.
    int descriptor =
        open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (descriptor < 0 && !exclusive) {
        descriptor = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (descriptor >= 0) {
        while (flock(descriptor, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    return descriptor;
}

long HiveFile::Refresh() {
    ScopedDescriptor file(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT) {
            return kAccessDenied;
        }
        identity_ = Identity{};
        model_ = HiveModel();
        return 0;
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) {
        return kAccessDenied;
    }
    Identity now{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (now == identity_) {
        return 0;
    }
    std::string text;
    if (!ReadWhole(file.get(), &text)) {
        return kAccessDenied;
    }
    model_ = ParseHive(text, rootName_);
    identity_ = now;
    return 0;
}

long HiveFile::Read(const HiveModel** model) {
    *model = &model_;
    if (frozen_ && snapshotTaken_) {
        return snapshotCode_;
    }
    ScopedDescriptor lock(OpenLock(false));
    long code = Refresh();
    if (frozen_) {
        snapshotTaken_ = true;
        snapshotCode_ = code;
    }
    return code;
}

void HiveFile::Freeze(bool frozen) {
    frozen_ = frozen;
    snapshotTaken_ = false;
}

long HiveFile::Modify(const std::function<Change(HiveModel&)>& change) {
    if (!MakeDirectories(directory_, kDirectoryMode)) {
        return kAccessDenied;
    }
    ScopedDescriptor lock(OpenLock(true));
    if (lock.get() < 0) {
        return kAccessDenied;
    }
    long code = Refresh();
    if (code != 0) {
        return code;
    }
    HiveModel updated = model_;
    Change result = change(updated);
    if (result.code != 0 || !result.modified) {
        return result.code;
    }
    if (!WriteReplacement(SerializeHive(updated, rootName_))) {
        return kAccessDenied;
    }
    model_ = std::move(updated);
    snapshotCode_ = 0;
    struct stat info {};
    identity_ = stat(path_.c_str(), &info) == 0
                    ? Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim}
                    : Identity{};
    return 0;
}

bool HiveFile::WriteReplacement(const std::string& text) {
    mode_t mode = kNewHiveMode;
    struct stat current {};
    if (stat(path_.c_str(), &current) == 0) {
        mode = current.st_mode & 07777;
    }
    return ReplaceFileAtomically(path_, text, mode);
}

}  // namespace platform
