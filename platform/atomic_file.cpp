/*
 * Writes files so that a crash leaves whole contents. ReplaceFileAtomically fills and syncs a
 * fresh temporary, renames it over the path and syncs the directory, while OpenForAppending syncs
 * the directory only for a file it has just made.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool WriteAll(int descriptor, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

void SyncDirectory(const std::string& directory) {
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

int OpenForAppending(const std::string& path, mode_t mode) {
    struct stat info {};
    // lstat before open tells whether open creates the file, the only case that needs a directory
    // sync.
    const bool existed = lstat(path.c_str(), &info) == 0;
    int descriptor =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (descriptor >= 0 && !existed) {
        SyncDirectory(DirectoryOf(path));
    }
    return descriptor;
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b" gives "/a", "/b" gives "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReplaceFileAtomically(const std::string& path, std::string_view text, mode_t mode, uid_t owner,
                           gid_t group) {
    // Two writers of one file (two sessions of one account) each get a
    // temporary file of their own.
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // fchown with -1 for both changes nothing.
    bool written = fchown(descriptor, owner, group) == 0 && fchmod(descriptor, mode) == 0 &&
                   WriteAll(descriptor, text) && fsync(descriptor) == 0;
    // close runs even after an earlier failure, and its own failure counts too, since a deferred
    // write error may first show there.
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncDirectory(DirectoryOf(path));
    return true;
}

}  // namespace platform
