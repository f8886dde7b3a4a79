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
    // The folded path this key had in the file it was read from; nothing
    // for a key made since. A key that moves keeps it, so that its lines
    // move with it.
    std::optional<std::string> origin;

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
    std::map<std::string, HiveKey>& Keys() { return keys_; }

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

// The file's lines as they stood, so that a rewrite changes only the lines
// of what changed: comments, lines it cannot understand and sections of
// other roots stay as they were.
struct HiveLine {
    enum class Kind {
        kOther,         // header, blank, comment, not understood, another root's
        kOwnSection,    // a section of this root: key
        kValue,         // a value of key (folded path) named name (folded)
        kForeignValue,  // a value of another root's key, kept for its meaning
    };
    Kind kind = Kind::kOther;
    std::string text;  // exactly as read, line ends and continued lines included
    std::string key;
    std::string name;
    HiveValue value;  // what a value line says
};

struct HiveLayout {
    std::vector<HiveLine> lines;
    std::size_t header = kNoHeader;  // the index of the first line, once read
    static constexpr std::size_t kNoHeader = static_cast<std::size_t>(-1);
    std::string newline = "\n";  // the ending of the file's first line, for new lines
    std::string byteOrderMark;   // a UTF-8 file's mark, written again
    // Whether value lines may be written again as they stood: not after a
    // "Windows Registry Editor Version 5.00" file, whose string data is
    // 16-bit and is written as REGEDIT4 8-bit text instead.
    bool valuesAsTheyStood = true;
    // The file's last line when it ends in the "\" of a continued hex line:
    // whatever a rewrite adds after it must not become part of it.
    std::string openEnd;
};

// Where and why a file is not a hive this store can read.
struct HiveProblem {
    std::size_t line = 0;
    std::string reason;
};

struct ParsedHive {
    HiveModel model;
    HiveLayout layout;
    std::optional<HiveProblem> problem;  // when set, nothing else is to be used
};

// Reads a hive file's bytes: REGEDIT4 or "Windows Registry Editor Version
// 5.00" text, 8-bit or UTF-16 with a byte-order mark (either order). Lines
// that cannot be understood are kept but not read, and sections of another
// root are kept but ignored, so a damaged line costs that line only. A file
// without the registry editor's first line, with a section name that does
// not end, or with a key beyond the limits above, is not read at all.
ParsedHive ParseHive(std::string_view bytes, std::string_view rootName);

// The REGEDIT4 text of model, keeping every line of layout (the file the
// model was read from) that the model does not change. New keys come in
// folded-path order among the others, values in the order they were created.
std::string SerializeHive(const HiveModel& model, const HiveLayout& layout,
                          std::string_view rootName);

}  // namespace platform
