#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The settings store: registry keys and values kept in REGEDIT4 hive files in
// the configuration directory (machine.reg for the local-machine root,
// user.reg for the current user). Every call returns a registry error code.
using RegHandle = std::uintptr_t;

inline constexpr RegHandle kHkeyCurrentUser = 0x80000001;
inline constexpr RegHandle kHkeyLocalMachine = 0x80000002;

inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyReadWrite = kKeyRead | kKeyWrite;

enum RegError : long {
    kRegSuccess = 0,
    kRegNotFound = 2,
    kRegAccessDenied = 5,
    kRegInvalidHandle = 6,
    kRegInvalidParameter = 87,
    kRegMoreData = 234,
    kRegAlreadyExists = 183,
    kRegBadDb = 1009,  // the hive file is not one the store can read
    kRegKeyDeleted = 1018,
};

enum RegType : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

// Opens an existing key below parent (a root or an open key). A hive this
// process may read but not write opens all the same, whatever access is
// asked for; each write that would change it then gives kRegAccessDenied.
long RegOpenKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                RegHandle* result);
// Opens the key, creating it and its missing parents first
// (kRegInvalidParameter for a path beyond the depth or name limits).
long RegCreateKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                  RegHandle* result);
long RegCloseKey(RegHandle key);
// The value's type and all of its bytes.
long RegQueryValue(RegHandle key, const std::string& name, std::uint32_t* type, std::string* data);
// kRegInvalidParameter for a name with a line break, which the file could
// not hold.
long RegSetValue(RegHandle key, const std::string& name, std::uint32_t type,
                 const std::string& data);
long RegDeleteValue(RegHandle key, const std::string& name);
// Deletes a key that has no subkeys (kRegAccessDenied when it has some).
long RegDeleteKey(RegHandle parent, const std::string& subkey);
// Deletes a key with every key below it.
long RegDeleteTree(RegHandle parent, const std::string& subkey);

struct RegValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};
// Every value of the key, in the order they were created, from one reading
// of the hive.
long RegQueryValues(RegHandle key, std::vector<RegValue>* values);

// Whether the hive of root can be used: 0; kRegAccessDenied when its file
// cannot be read ("<path>: the file cannot be read"); kRegBadDb when the file
// is not a hive this store can read, and then problem names the file, the
// line and the reason ("/home/ann/.config/gannet/machine.reg, line 1: ...").
// Such a file is never written over: every open and every write of that
// hive fails with kRegBadDb until the file is mended.
long RegHiveProblem(RegHandle root, std::string* problem);

// Whether this process may write the hive of root: 0, or kRegAccessDenied.
long RegHiveWriteAccess(RegHandle root);

// A mark of a hive's contents as this process reads them: any change of the
// file, by any process, gives another stamp. Cheap: it looks at the file's
// identity, not at its contents.
struct RegStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const RegStamp& other) const = default;
};
// The stamp of the hive of root as the next read would see it (under a
// RegSnapshot: as the snapshot holds it). Compare a stamp taken along with a
// set of reads with RegEdit::Stamp() to find whether the hive changed since.
long RegHiveStamp(RegHandle root, RegStamp* stamp);

// The keys below one parent as an edit sees them while it holds the hive.
// Subkey paths are relative to that parent; every call returns an error code.
class RegEdit {
  public:
    virtual ~RegEdit() = default;
    virtual bool KeyExists(const std::string& subkey) const = 0;
    // Every value of the key as the edit sees it; kRegNotFound without the key.
    virtual long QueryValues(const std::string& subkey, std::vector<RegValue>* values) const = 0;
    // Only a key without subkeys, as RegDeleteKey.
    virtual long DeleteKey(const std::string& subkey) = 0;
    // The key and every key below it.
    virtual long DeleteTree(const std::string& subkey) = 0;
    // Gives the key, its values and every key below it the name to:
    // kRegNotFound without from, kRegAlreadyExists when to exists,
    // kRegInvalidParameter when to lies below from or beyond the limits.
    virtual long MoveKey(const std::string& from, const std::string& to) = 0;
    // Creates the key and its missing parents first.
    virtual long SetValue(const std::string& subkey, const RegValue& value) = 0;
    // kRegNotFound without the key or the value.
    virtual long DeleteValue(const std::string& subkey, const std::string& name) = 0;
    // The hive's stamp as it stood when the edit began, for an edit that
    // must not overwrite a change it has not seen.
    virtual RegStamp Stamp() const = 0;
};
// Applies edit to the hive of parent as one change: another process (or a
// crash) sees the hive as it was before or after the whole edit, never in
// between. An edit that returns an error code changes nothing.
long RegEditInOneChange(RegHandle parent, const std::function<long(RegEdit&)>& edit);

// While one of these lives, this process reads each hive as it stood at its
// first read after the first was made, so a series of reads sees one
// consistent set of keys however another process rewrites them meanwhile. A
// write of this process brings its hive up to date again.
class RegSnapshot {
  public:
    RegSnapshot();
    ~RegSnapshot();
    RegSnapshot(const RegSnapshot&) = delete;
    RegSnapshot& operator=(const RegSnapshot&) = delete;
};

}  // namespace platform
