#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One registry hive in memory, as read from or written to its REGEDIT4 text
// file. Key paths are below the hive's root, separated by backslashes, and
// compare without case, as do value names.
struct HiveValue {
    std::string name;  // empty for the key's default value
    std::uint32_t type = 0;
    std::string data;  // the raw bytes
};

struct HiveKey {
    std::string path;               // as first spelt; empty for the root
    std::vector<HiveValue> values;  // in the order they were created

    HiveValue* FindValue(std::string_view name);
    const HiveValue* FindValue(std::string_view name) const;
};

class HiveModel {
  public:
    HiveModel();

    HiveKey* Find(std::string_view path);
    const HiveKey* Find(std::string_view path) const;
    // Creates the key and every missing parent; returns the key.
    HiveKey& Create(std::string_view path);
    bool HasSubkeys(std::string_view path) const;
    void Erase(std::string_view path);

    // Keys ordered by their folded path, which puts each parent before its children.
    const std::map<std::string, HiveKey>& Keys() const { return keys_; }

  private:
    std::map<std::string, HiveKey> keys_;
};

std::string FoldCase(std::string_view text);

// Drops empty components ("\\a\\\\b\\" becomes "a\\b").
std::string NormaliseKeyPath(std::string_view path);

// Reads REGEDIT4 text. Lines that cannot be understood are skipped, and
// sections of another root are ignored, so a damaged line costs that line only.
HiveModel ParseHive(std::string_view text, std::string_view rootName);

std::string SerializeHive(const HiveModel& model, std::string_view rootName);

}  // namespace platform
