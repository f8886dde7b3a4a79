#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
    // Erases the key with every key below it.
    void EraseTree(std::string_view path);
    // Renames the key and every key below it to lie below to instead, creating
    // the parents of to; to must not exist and must not lie below from.
    void Move(std::string_view from, std::string_view to);

    // Keys ordered by their folded path, which puts each parent before its children.
    const std::map<std::string, HiveKey>& Keys() const { return keys_; }

  private:
    std::map<std::string, HiveKey> keys_;
};

std::string FoldCase(std::string_view text);

// Drops empty components ("\\a\\\\b\\" becomes "a\\b").
std::string NormaliseKeyPath(std::string_view path);

// The limits of a key, as the registry editors that make exports keep them.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameLength = 255;

// Why a normalised key path could not be stored, or nothing when it can.
std::optional<std::string> KeyPathProblem(std::string_view path);

// Where and why a file is not a hive this store can read.
struct HiveProblem {
    std::size_t line = 0;
    std::string reason;
};

struct ParsedHive {
    HiveModel model;
    std::optional<HiveProblem> problem;  // when set, the model is not to be used
};

// Reads REGEDIT4 text. Lines that cannot be understood are skipped, and
// sections of another root are ignored, so a damaged line costs that line
// only. A file without the registry editor's first line, or with a key
// beyond the limits above, is not read at all.
ParsedHive ParseHive(std::string_view text, std::string_view rootName);

std::string SerializeHive(const HiveModel& model, std::string_view rootName);

}  // namespace platform
