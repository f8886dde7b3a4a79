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
constexpr long kNotAHive = 1009;  // the original platform's "registry database is corrupt"
// Links followed at most, as the kernel does, so that a loop ends.
constexpr int kMaxLinks = 40;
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

// The file a write must replace: path itself, or the end of the chain of
// symbolic links it starts, which need not exist yet.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return path;  // changed meanwhile: the write fails on the link itself
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

}  // namespace

bool HiveFile::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

HiveFile::HiveFile(std::string path, std::string rootName)
    : path_(std::move(path)), rootName_(std::move(rootName)) {}

bool HiveFile::Writable() const {
    return WritableAt(ResolveLinks(path_));
}

bool HiveFile::WritableAt(const std::string& target) const {
    std::string directory = DirectoryOf(target);
    if (faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0) {
        return MayWrite(target) && faccessat(AT_FDCWD, target.c_str(), R_OK, AT_EACCESS) == 0 &&
               MayWrite(directory);
    }
    return MayWrite(NearestExisting(directory));
}

int HiveFile::OpenLock(const std::string& target, bool exclusive) const {
    // The lock lies beside the file that is replaced, so that every writer of
    // it, through whichever link, takes the same lock.
    std::string lockPath = target + ".lock";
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
            problem_ = path_ + ": the file cannot be read";
            return kAccessDenied;
        }
        identity_ = Identity{};
        Adopt(ParsedHive{});
        bytes_.clear();
        return 0;
    }
    struct stat info {};
    std::string text;
    if (fstat(file.get(), &info) != 0) {
        problem_ = path_ + ": the file cannot be read";
        return kAccessDenied;
    }
    Identity now{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    if (now == identity_) {
        return code_;
    }
    if (!ReadWhole(file.get(), &text)) {
        problem_ = path_ + ": the file cannot be read";
        return kAccessDenied;
    }
    identity_ = now;
    Adopt(ParseHive(text, rootName_));
    bytes_ = std::move(text);
    return code_;
}

void HiveFile::Adopt(ParsedHive parsed) {
    if (parsed.problem) {
        model_ = HiveModel();
        layout_ = HiveLayout();
        problem_ = path_ + ", line " + std::to_string(parsed.problem->line) + ": " +
                   parsed.problem->reason;
        code_ = kNotAHive;
    } else {
        model_ = std::move(parsed.model);
        layout_ = std::move(parsed.layout);
        problem_.clear();
        code_ = 0;
    }
}

long HiveFile::Read(const HiveModel** model) {
    *model = &model_;
    if (frozen_ && snapshotTaken_) {
        return snapshotCode_;
    }
    ScopedDescriptor lock(OpenLock(ResolveLinks(path_), false));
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
    const std::string target = ResolveLinks(path_);
    const bool writable = WritableAt(target);
    if (writable && !MakeDirectories(DirectoryOf(target), kDirectoryMode)) {
        return kAccessDenied;
    }
    // A hive this process may only read is still looked at, so that a change
    // that would change nothing succeeds.
    ScopedDescriptor lock(OpenLock(target, writable));
    if (writable && lock.get() < 0) {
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
    if (!writable) {
        return kAccessDenied;
    }
    std::string text = SerializeHive(updated, layout_, rootName_);
    if (text == bytes_ && identity_.size >= 0) {
        return result.code;  // changed and changed back: the file stays as it is
    }
    if (!WriteReplacement(target, text)) {
        return kAccessDenied;
    }
    // Read back as the next process will, so that the lines kept for the
    // next rewrite are those of this file.
    Adopt(ParseHive(text, rootName_));
    bytes_ = std::move(text);
    snapshotCode_ = code_;
    struct stat info {};
    identity_ = stat(path_.c_str(), &info) == 0
                    ? Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim}
                    : Identity{};
    return code_;
}

bool HiveFile::WriteReplacement(const std::string& target, const std::string& text) {
    mode_t mode = kNewHiveMode;
    struct stat current {};
    if (stat(target.c_str(), &current) == 0) {
        mode = current.st_mode & 07777;
    }
    return ReplaceFileAtomically(target, text, mode);
}

}  // namespace platform
