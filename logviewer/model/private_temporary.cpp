/*
 * Each PrivateTemporary creates a file with a unique name in TMPDIR or /tmp and holds an exclusive
 * flock on it while the object lives. Its path is recorded in a fixed table of 16 slots, so the
 * atexit hook and the handlers for ending signals can unlink it without allocating. The destructor
 * unlinks the file and frees the slot. RemoveStaleTemporaries clears leftovers of earlier runs,
 * skipping any file still locked by its owner.
 */
#include "logviewer/model/private_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr const char* kPrefix = "hbl";
constexpr std::size_t kNameLength = 9;  // the prefix and six characters of mkostemp
// Files younger than this are left alone, since a file just made by mkostemp may not yet hold its
// flock.
constexpr std::time_t kYoungSeconds = 60;
constexpr std::array<int, 5> kEndingSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT};

// The paths the handlers remove, in storage that needs no allocation there.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kPathBytes = 4096;
// Fixed arrays keep RemoveAll free of allocation; the path is copied before slotUsed is set, so a
// set flag means the path is complete.
char slotPaths[kSlots][kPathBytes];
std::atomic<bool> slotUsed[kSlots];
std::mutex slotMutex;  // between threads making and removing files

void RemoveAll() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slotUsed[i].load()) {
            unlink(slotPaths[i]);  // safe in a signal handler
        }
    }
}

void OnEndingSignal(int signal) {
    RemoveAll();
    // Restoring the default and raising again lets the process end with the same signal once the
    // files are gone.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Once: the handlers, for each signal only where it would end the program
// (a signal ignored, as under nohup, stays ignored).
void InstallHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // atexit covers a normal exit; the handlers cover the listed signals.
        std::atexit(RemoveAll);
        for (int signal : kEndingSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction handler {};
                handler.sa_handler = OnEndingSignal;
                sigemptyset(&handler.sa_mask);
                sigaction(signal, &handler, nullptr);
            }
        }
    });
}

std::string TemporaryDirectory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

}  // namespace

PrivateTemporary::PrivateTemporary() {
    InstallHandlers();
    std::string pattern = TemporaryDirectory() + "/" + kPrefix + "XXXXXX";
    // The path must fit in a slot together with its terminating NUL.
    if (pattern.size() >= kPathBytes) {
        return;
    }
    std::lock_guard<std::mutex> lock(slotMutex);
    std::size_t slot = 0;
    while (slot < kSlots && slotUsed[slot].load()) {
        ++slot;
    }
    if (slot == kSlots) {
        return;
    }
    // mkostemp replaces the six X characters in place and creates and opens the file exclusively;
    // on failure the constructor returns without a file.
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        return;
    }
    // This lock, held for the object's whole life, makes the non-blocking flock in
    // RemoveStaleTemporaries fail in other processes.
    flock(descriptor_, LOCK_EX);
    path_ = pattern;
    std::memcpy(slotPaths[slot], path_.c_str(), path_.size() + 1);
    slotUsed[slot] = true;
    slot_ = static_cast<int>(slot);
}

PrivateTemporary::~PrivateTemporary() {
    if (descriptor_ < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(slotMutex);
    // Under the mutex the slot is freed only after the name is gone, and closing last keeps the
    // lock until then.
    unlink(path_.c_str());
    slotUsed[slot_] = false;
    close(descriptor_);
}

void RemoveStaleTemporaries() {
    const std::string directory = TemporaryDirectory();
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != kNameLength || name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const std::string path = directory + "/" + name;
        // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps the open from
        // waiting on a special file.
        const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        struct stat info {};
        struct stat named {};
        // Removed only when it is a regular file of this effective user, at least a minute old,
        // not locked by a living owner, and still the same file at that name according to lstat.
        if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            now - info.st_mtime >= kYoungSeconds && flock(file, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev) {
            unlink(path.c_str());
        }
        close(file);
    }
    closedir(listing);
}
