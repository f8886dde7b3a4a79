#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

#include "platform/hive_format.h"

namespace platform {

// One hive file shared by several processes. Reads take a shared flock on
// "<hive>.lock" and re-read the file only when its identity changed; writes
// are read-modify-write under the exclusive lock, written to a temporary file,
// synced and renamed over the hive, so a crash leaves the old or the new file.
// Not thread-safe: the registry store serialises the calls of one process.
class HiveFile {
  public:
    HiveFile(std::string path, std::string rootName);

    // Registry error code: 0; 5 when the file exists but cannot be read;
    // 1009 when it is not a hive this store can read (Problem says why).
    long Read(const HiveModel** model);

    // Why the file as last read could not be used, with the file's name:
    // "<path>, line 3: <reason>" for a file that is not a hive, "<path>: the
    // file cannot be read" for one that could not be read at all.
    const std::string& Problem() const { return problem_; }

    // The identity (device, inode, size, modification time) of the file as
    // the last Read saw it; any rewrite changes it.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        bool operator==(const Identity& other) const;
    };
    const Identity& ReadIdentity() const { return identity_; }

    // While frozen, Read gives the contents as they were at the first Read
    // of the freeze; Modify still works on the file and updates them.
    void Freeze(bool frozen);

    // What a change did: an error code, and whether the model must be written.
    struct Change {
        long code;
        bool modified;
    };
    // Applies change to the current contents under the exclusive lock and
    // writes the result when the change modified it. 5 when the file cannot
    // be written; a change that leaves the contents as they were succeeds
    // then. A file that is not a hive is never written over (1009). When the
    // hive file is a symbolic link, the link's target is replaced.
    long Modify(const std::function<Change(HiveModel&)>& change);

    // Whether the file (or, while it does not exist, its directory) may be
    // written by this process: every key open asks for write access.
    bool Writable() const;

  private:
    long Refresh();
    void Adopt(ParsedHive parsed);
    bool WriteReplacement(const std::string& target, const std::string& text);
    int OpenLock(const std::string& target, bool exclusive) const;
    bool WritableAt(const std::string& target) const;

    std::string path_;
    std::string rootName_;
    Identity identity_;
    HiveModel model_;
    HiveLayout layout_;
    std::string bytes_;  // the file as last read or written
    std::string problem_;
    long code_ = 0;
    bool frozen_ = false;
    bool snapshotTaken_ = false;
    long snapshotCode_ = 0;
};

}  // namespace platform
