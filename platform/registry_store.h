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
    kRegMoreData = 234,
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

// Opens an existing key below parent (a root or an open key). Asking for
// write access on a hive that cannot be written gives kRegAccessDenied.
long RegOpenKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                RegHandle* result);
// Opens the key, creating it and its missing parents first.
long RegCreateKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                  RegHandle* result);
long RegCloseKey(RegHandle key);
// The value's type and all of its bytes.
long RegQueryValue(RegHandle key, const std::string& name, std::uint32_t* type, std::string* data);
long RegSetValue(RegHandle key, const std::string& name, std::uint32_t type,
                 const std::string& data);
long RegDeleteValue(RegHandle key, const std::string& name);
// Deletes a key that has no subkeys (kRegAccessDenied when it has some).
long RegDeleteKey(RegHandle parent, const std::string& subkey);

struct RegValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};
// Every value of the key, in the order they were created, from one reading
// of the hive.
long RegQueryValues(RegHandle key, std::vector<RegValue>* values);

// The keys below one parent as an edit sees them while it holds the hive.
// Subkey paths are relative to that parent; every call returns an error code.
class RegEdit {
  public:
    virtual ~RegEdit() = default;
    virtual bool KeyExists(const std::string& subkey) const = 0;
    // Only a key without subkeys, as RegDeleteKey.
    virtual long DeleteKey(const std::string& subkey) = 0;
    // Creates the key and its missing parents first.
    virtual long SetValue(const std::string& subkey, const RegValue& value) = 0;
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
