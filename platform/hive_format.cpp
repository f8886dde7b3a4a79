/*
 * Reads and writes the REGEDIT4-style text of one hive, holding its keys in a map keyed by
 * case-folded path. ParseHive walks the text line by line and joins hex lines continued with a
 * backslash. It requires the editor's header before anything else, turns each section below
 * rootName into a key through HiveModel::Create, and attaches the value lines that follow. A
 * section of another root switches value reading off until the next section. SerializeHive writes
 * the model back in folded-path order under a REGEDIT4 header, picking a quoted, dword or hex form
 * for each value. HasSubkeys, EraseTree and Move lean on the map sorting a key's children after
 * it.
 */
#include "platform/hive_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace platform {

namespace {

// Value types that have a text form of their own; any other type is read and written as hex(type).
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
// After this many bytes AppendHex breaks the line with a comma, backslash and indent, which
// ParseHive joins again.
constexpr std::size_t kHexBytesPerLine = 24;

bool EqualFolded(std::string_view a, std::string_view b) {
    return FoldCase(a) == FoldCase(b);
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimRight(std::string_view text) {
    // Unlike TrimLeft this also drops '\r', so a file with CRLF endings parses like one with LF
    // endings.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualFolded(text.substr(0, prefix.size()), prefix);
}

// Reads a quoted text with \\ and \" escapes from the start of text; on
// success text is left after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') {
        return std::nullopt;
    }
    std::string result;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            c = text[++i];
        }
        result.push_back(c);
    }
    // No closing quote: nothing is returned and text is left as it was.
    return std::nullopt;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view digits, std::size_t maxDigits) {
    // maxDigits keeps the value within 32 bits: 8 digits at most for a dword or type, 2 for a
    // byte.
    if (digits.empty() || digits.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Each digit shifts the value up by 16, e.g. "1F" gives 1*16 + 15 = 31.
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                            ? c - '0'
                                                            : std::tolower(c) - 'a' + 10);
    }
    return value;
}

std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = TrimRight(TrimLeft(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // Empty items are skipped, so "01,,02," gives two bytes and a trailing comma does no harm.
        if (item.empty()) {
            continue;
        }
        std::optional<std::uint32_t> byte = ParseHexNumber(item, 2);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

std::optional<HiveValue> ParseValueData(std::string_view data) {
    HiveValue value;
    if (!data.empty() && data.front() == '"') {
        std::optional<std::string> text = ReadQuoted(data);
        // Anything other than spaces or tabs after the closing quote makes the whole line
        // unreadable.
        if (!text || !TrimLeft(data).empty()) {
            return std::nullopt;
        }
        value.type = kTypeString;
        // Stored with a terminating zero, e.g. "ab" becomes the three bytes 'a', 'b', 0, which
        // IsPlainString expects on the way out.
        value.data = *text + '\0';
        return value;
    }
    if (StartsWithFolded(data, "dword:")) {
        // The digits must follow the colon directly: "dword: 1" fails on the space.
        std::optional<std::uint32_t> number = ParseHexNumber(data.substr(6), 8);
        if (!number) {
            return std::nullopt;
        }
        value.type = kTypeDword;
        // Stored least significant byte first: 0x12345678 becomes 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) {
            value.data.push_back(static_cast<char>((*number >> shift) & 0xff));
        }
        return value;
    }
    if (!StartsWithFolded(data, "hex")) {
        return std::nullopt;
    }
    data.remove_prefix(3);
    value.type = kTypeBinary;
    // "hex(7):" gives type 7; plain "hex:" keeps the binary type.
    if (!data.empty() && data.front() == '(') {
        std::size_t close = data.find(')');
        std::optional<std::uint32_t> type = close == std::string_view::npos
                                                ? std::nullopt
                                                : ParseHexNumber(data.substr(1, close - 1), 8);
        if (!type) {
            return std::nullopt;
        }
        value.type = *type;
        data.remove_prefix(close + 1);
    }
    // After "hex" or "hex(n)" a colon must follow, so "hexx:" is not a value.
    if (data.empty() || data.front() != ':') {
        return std::nullopt;
    }
    std::optional<std::string> bytes = ParseHexBytes(data.substr(1));
    if (!bytes) {
        return std::nullopt;
    }
    value.data = std::move(*bytes);
    return value;
}

// A value line: "Name"=data or @=data. A deletion ("Name"=-) is not a value.
std::optional<HiveValue> ParseValueLine(std::string_view line) {
    std::string name;
    // '@' stands for the default value, whose name is empty.
    if (!line.empty() && line.front() == '@') {
        line.remove_prefix(1);
    } else {
        std::optional<std::string> quoted = ReadQuoted(line);
        if (!quoted) {
            return std::nullopt;
        }
        name = std::move(*quoted);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') {
        return std::nullopt;
    }
    // Data such as "-" for a deletion matches no form, so the line yields nothing and is ignored.
    std::optional<HiveValue> value = ParseValueData(TrimRight(TrimLeft(line.substr(1))));
    if (value) {
        value->name = std::move(name);
    }
    return value;
}

// The key path of a section line below rootName, or nothing for a section of
// another root or a deletion section.
std::optional<std::string> ParseSection(std::string_view line, std::string_view rootName) {
    // The last ']' closes the name, so a ']' inside a key name survives and text after the last
    // one is ignored.
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view name = line.substr(1, close - 1);
    if (!StartsWithFolded(name, rootName)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(rootName.size());
    // The root must end at a backslash or at the ']', so a root "HKEY_X" does not claim
    // "[HKEY_X2]"; a deletion section "[-..." fails the root check and is ignored.
    if (!rest.empty() && rest.front() != '\\') {
        return std::nullopt;
    }
    // E.g. "[Root\\\\A\\]" gives the path "A", and "[Root]" gives the empty path of the root key.
    return NormaliseKeyPath(rest);
}

bool IsHeaderLine(std::string_view line) {
    return EqualFolded(line, "REGEDIT4") ||
           EqualFolded(line, "Windows Registry Editor Version 5.00");
}

bool ContinuesOnNextLine(std::string_view line) {
    // Only lines holding "=hex" are joined, so a string value that ends in a backslash is not.
    return !line.empty() && line.back() == '\\' && line.find("=hex") != std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        // Escapes exactly the two characters ReadQuoted undoes, so a name or string reads back as
        // written.
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

bool IsPlainString(const HiveValue& value) {
    const std::string& data = value.data;
    if (value.type != kTypeString || data.empty() || data.back() != '\0') {
        return false;
    }
    // A zero inside, or a line break, could not survive the one-line text form.
    return data.find_first_of(std::string_view("\0\r\n", 3)) == data.size() - 1;
}

void AppendHex(std::string& out, const HiveValue& value) {
    char prefix[32];
    if (value.type == kTypeBinary) {
        std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
        // E.g. type 7 is written "hex(7):"; a type-1 string that is not plain lands here too, as
        // "hex(1):".
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    }
    out += prefix;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
        out += byte;
        if (i + 1 < value.data.size()) {
            // After every 24th byte but the last, e.g. a 30-byte value breaks once, after byte 24.
            out += (i + 1) % kHexBytesPerLine == 0 ? ",\\\n  " : ",";
        }
    }
}

void AppendValue(std::string& out, const HiveValue& value) {
    if (value.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, value.name);
    }
    out.push_back('=');
    if (IsPlainString(value)) {
        // Written without its terminating zero, which ParseValueData adds back.
        AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
    } else if (value.type == kTypeDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        // Rebuilds the number from the last byte down, the reverse of ParseValueData's order: 78
        // 56 34 12 gives 0x12345678.
        for (int i = 3; i >= 0; --i) {
            number =
                (number << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        }
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out += text;
    } else {
        AppendHex(out, value);
    }
    out.push_back('\n');
}

}  // namespace

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        // Byte by byte with std::tolower, so only what the current C locale folds is folded.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

std::string NormaliseKeyPath(std::string_view path) {
    std::string result;
    while (!path.empty()) {
        std::size_t slash = path.find('\\');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            if (!result.empty()) {
                result.push_back('\\');
            }
            result += part;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return result;
}

HiveValue* HiveKey::FindValue(std::string_view name) {
    for (HiveValue& value : values) {
        // Linear search; the first name that matches without case wins.
        if (EqualFolded(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

const HiveValue* HiveKey::FindValue(std::string_view name) const {
    // Shares the non-const search; nothing is changed through the pointer.
    return const_cast<HiveKey*>(this)->FindValue(name);
}

HiveModel::HiveModel() {
    // The root key, with the empty path, is always present: Create starts from it, and Erase and
    // EraseTree refuse the empty path.
    keys_.emplace(std::string(), HiveKey{});
}

HiveKey* HiveModel::Find(std::string_view path) {
    auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const HiveKey* HiveModel::Find(std::string_view path) const {
    auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

HiveKey& HiveModel::Create(std::string_view path) {
    std::size_t end = 0;
    HiveKey* key = &keys_.at(std::string());
    while (end < path.size()) {
        // Steps from one backslash to the next, so "A\\B\\C" makes "a", "a\\b" and "a\\b\\c" in
        // turn; an empty path returns the root.
        end = path.find('\\', end + 1);
        end = end == std::string_view::npos ? path.size() : end;
        std::string_view prefix = path.substr(0, end);
        auto [it, inserted] = keys_.try_emplace(FoldCase(prefix), HiveKey{});
        if (inserted) {
            // A key that already exists keeps its first spelling, whatever case path uses.
            it->second.path = std::string(prefix);
        }
        key = &it->second;
    }
    return *key;
}

bool HiveModel::HasSubkeys(std::string_view path) const {
    if (path.empty()) {
        // The root holds every other key, so it has subkeys when any other entry exists.
        return keys_.size() > 1;
    }
    std::string prefix = FoldCase(path) + '\\';
    // The first key not below "path\\" in order decides: it starts with the prefix only when a
    // subkey exists.
    auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void HiveModel::Erase(std::string_view path) {
    if (!path.empty()) {
        // Only that key goes; keys below it stay.
        keys_.erase(FoldCase(path));
    }
}

void HiveModel::EraseTree(std::string_view path) {
    if (path.empty()) {
        return;
    }
    std::string folded = FoldCase(path);
    auto it = keys_.find(folded);
    if (it == keys_.end()) {
        return;
    }
    folded.push_back('\\');
    it = keys_.erase(it);
    while (it != keys_.end() && it->first.compare(0, folded.size(), folded) == 0) {
        it = keys_.erase(it);
    }
}

void HiveModel::Move(std::string_view from, std::string_view to) {
    std::string folded = FoldCase(from);
    std::string below = folded + '\\';
    std::vector<HiveKey> moving;
    for (auto it = keys_.lower_bound(folded); it != keys_.end();) {
        if (it->first != folded && it->first.compare(0, below.size(), below) != 0) {
            // Keys that merely share the name's beginning ("a b" after "a")
            // sort between a key and its children, so look on.
            if (it->first.compare(0, folded.size(), folded) == 0) {
                ++it;
                continue;
            }
            break;
        }
        // The key and its subtree are taken out first, so reinserting under to cannot collide with
        // their old entries.
        moving.push_back(std::move(it->second));
        it = keys_.erase(it);
    }
    if (moving.empty()) {
        return;
    }
    // Makes every parent of to; the entry made for to itself is then replaced by the moved key.
    Create(to);
    for (HiveKey& key : moving) {
        // Swaps the first from.size() characters for to, e.g. moving "A\\B" to "X" turns "A\\B\\C"
        // into "X\\C".
        key.path = std::string(to) + key.path.substr(from.size());
        keys_[FoldCase(key.path)] = std::move(key);
    }
}

std::optional<std::string> KeyPathProblem(std::string_view path) {
    std::size_t depth = 0;
    while (!path.empty()) {
        std::size_t slash = path.find('\\');
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        // Limits count bytes per component: 256 bytes fail, as do 513 components; the empty path
        // passes.
        if (slash > kMaxKeyNameLength) {
            return "a key name is longer than " + std::to_string(kMaxKeyNameLength) + " characters";
        }
        if (++depth > kMaxKeyDepth) {
            return "the key lies more than " + std::to_string(kMaxKeyDepth) + " levels deep";
        }
        path.remove_prefix(std::min(path.size(), slash + 1));
    }
    return std::nullopt;
}

ParsedHive ParseHive(std::string_view text, std::string_view rootName) {
    ParsedHive parsed;
    HiveModel& model = parsed.model;
    HiveKey* current = nullptr;
    std::string logical;
    std::size_t lineNumber = 0;
    std::size_t logicalStart = 0;
    bool headerSeen = false;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = TrimRight(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        ++lineNumber;
        if (logical.empty()) {
            // Problems are reported at the first physical line of a joined logical line.
            logicalStart = lineNumber;
        } else {
            // The indent of a continued hex line is dropped before joining.
            line = TrimLeft(line);
        }
        logical += line;
        // The trailing backslash is removed before joining; on the file's last line it stays, and
        // the hex data then fails to parse.
        if (ContinuesOnNextLine(logical) && !text.empty()) {
            logical.pop_back();
            continue;
        }
        std::string_view whole = TrimLeft(logical);
        if (!headerSeen) {
            // Blank lines before the header are skipped; the first other line must be the header.
            if (whole.empty()) {
                logical.clear();
                continue;
            }
            if (!IsHeaderLine(whole)) {
                parsed.problem = HiveProblem{
                    logicalStart,
                    "the file does not begin with \"REGEDIT4\" or \"Windows Registry Editor "
                    "Version 5.00\""};
                return parsed;
            }
            headerSeen = true;
        } else if (!whole.empty() && whole.front() == '[') {
            std::optional<std::string> path = ParseSection(whole, rootName);
            // A section of another root has no path, so nothing is checked and current becomes
            // null, which ignores its values.
            std::optional<std::string> problem = path ? KeyPathProblem(*path) : std::nullopt;
            if (problem) {
                parsed.problem = HiveProblem{logicalStart, std::move(*problem)};
                return parsed;
            }
            current = path ? &model.Create(*path) : nullptr;
        } else if (current != nullptr && !whole.empty() && whole.front() != ';') {
            std::optional<HiveValue> value = ParseValueLine(whole);
            if (value) {
                HiveValue* existing = current->FindValue(value->name);
                // A name repeated in one section replaces the earlier value in place, keeping its
                // position.
                if (existing != nullptr) {
                    *existing = std::move(*value);
                } else {
                    current->values.push_back(std::move(*value));
                }
            }
        }
        logical.clear();
    }
    return parsed;
}

std::string SerializeHive(const HiveModel& model, std::string_view rootName) {
    std::string out = "REGEDIT4\n";
    for (const auto& [folded, key] : model.Keys()) {
        // The root gets a section only when it has values; every other key gets one even when
        // empty, so empty keys survive a rewrite.
        if (key.path.empty() && key.values.empty()) {
            continue;
        }
        out += "\n[";
        out += rootName;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += "]\n";
        for (const HiveValue& value : key.values) {
            AppendValue(out, value);
        }
    }
    return out;
}

}  // namespace platform
