/*
 * Reads and writes single lines of the registry export text: the header, section lines naming a
 * key under one root, and value lines holding a quoted string, a dword or a hex byte list. Parsing
 * goes through ParseValueLine and ParseValueData into a HiveValue of type and raw bytes, where a
 * quoted string carries a terminating zero byte. Writing through AppendValueLine uses the quoted
 * or dword form when it reads back to the same bytes, and hex otherwise. Text comparisons fold
 * case with FoldCase, and quoting escapes only backslash and double quote in both directions.
 */
#include "platform/hive_syntax.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/hive_encoding.h"

namespace platform {

namespace {

constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeExpandString = 2;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
constexpr std::uint32_t kTypeMultiString = 7;
// Bytes written on one hex line before a continuation backslash.
constexpr std::size_t kHexBytesPerLine = 24;

bool IsStringType(std::uint32_t type) {
    return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString;
}

bool EqualFolded(std::string_view a, std::string_view b) {
    return FoldCase(a) == FoldCase(b);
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
    // An unclosed quote fails and leaves text untouched.
    return std::nullopt;
}

// Accepts 1 to maxDigits hex digits with no prefix or sign; with at most 8 digits the result fits
// in 32 bits. "1F" gives 31.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                            ? c - '0'
                                                            : std::tolower(c) - 'a' + 10);
    }
    return value;
}

// Items between commas are trimmed and empty ones skipped, so "01, ff,,2" gives the bytes 01 ff 02
// and an empty list gives no bytes. Any item longer than two digits fails the whole list.
std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = TrimRight(TrimLeft(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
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

std::optional<HiveValue> ParseValueData(std::string_view data, bool unicodeStrings) {
    HiveValue value;
    // Only blanks may follow the closing quote. The zero byte added here is what IsPlainString
    // later expects to find last.
    if (!data.empty() && data.front() == '"') {
        std::optional<std::string> text = ReadQuoted(data);
        if (!text || !TrimLeft(data).empty()) {
            return std::nullopt;
        }
        value.type = kTypeString;
        value.data = *text + '\0';
        return value;
    }
    // Takes up to 8 hex digits and stores them low byte first: dword:00000102 gives the bytes 02
    // 01 00 00.
    if (StartsWithFolded(data, "dword:")) {
        std::optional<std::uint32_t> number = ParseHexNumber(data.substr(6), 8);
        if (!number) {
            return std::nullopt;
        }
        value.type = kTypeDword;
        for (int shift = 0; shift < 32; shift += 8) {
            value.data.push_back(static_cast<char>((*number >> shift) & 0xff));
        }
        return value;
    }
    // Anything else, including the deletion marker "-", is not a value.
    if (!StartsWithFolded(data, "hex")) {
        return std::nullopt;
    }
    data.remove_prefix(3);
    value.type = kTypeBinary;
    // hex(<n>): gives type n read in hex, so hex(7): has type kTypeMultiString; plain hex: stays
    // binary.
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
    if (data.empty() || data.front() != ':') {
        return std::nullopt;
    }
    std::optional<std::string> bytes = ParseHexBytes(data.substr(1));
    if (!bytes) {
        return std::nullopt;
    }
    // In a Unicode file, string types hold 16-bit text in their bytes and are stored as 8-bit
    // text. Other types keep the bytes as listed.
    value.data =
        unicodeStrings && IsStringType(value.type) ? Utf16ToUtf8(*bytes, false) : std::move(*bytes);
    return value;
}

// The inverse of ReadQuoted: backslash and quote each get a backslash before them.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// "ab\0" qualifies. "a\0b\0" does not, because find_first_of lands on position 1 rather than the
// last position, 3.
bool IsPlainString(const HiveValue& value) {
    const std::string& data = value.data;
    if (value.type != kTypeString || data.empty() || data.back() != '\0') {
        return false;
    }
    // A zero inside, or a line break, could not survive the one-line text form.
    return data.find_first_of(std::string_view("\0\r\n", 3)) == data.size() - 1;
}

// Writes hex: for binary and hex(<type in lowercase hex>): otherwise, then two-digit bytes
// separated by commas. After every 24th byte that is not the last, the line ends with ",\" and the
// next starts with two spaces, so 30 bytes take 24 on one line and 6 on the next. The value line
// holds "=hex", so ContinuesOnNextLine joins these lines again on reading.
void AppendHex(std::string& out, const HiveValue& value, std::string_view newline) {
    char prefix[32];
    if (value.type == kTypeBinary) {
        std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    }
    out += prefix;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
        out += byte;
        if (i + 1 < value.data.size()) {
            if ((i + 1) % kHexBytesPerLine == 0) {
                out += ",\\";
                out += newline;
                out += "  ";
            } else {
                out += ",";
            }
        }
    }
}

}  // namespace

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole line is compared without case, so the caller trims it first.
bool IsHeaderLine(std::string_view line) {
    return EqualFolded(line, "REGEDIT4") || IsUnicodeHeaderLine(line);
}

bool IsUnicodeHeaderLine(std::string_view line) {
    return EqualFolded(line, "Windows Registry Editor Version 5.00");
}

// Requiring "=hex" keeps other lines that end in a backslash, such as a comment, from being joined
// with the next line.
bool ContinuesOnNextLine(std::string_view line) {
    return !line.empty() && line.back() == '\\' && line.find("=hex") != std::string_view::npos;
}

// Takes the name up to the last "]" and ignores anything after it. The name counts as this root's
// only when it is the root name itself or continues with a backslash. For root R, "[R\A\\B]" gives
// kOwn "A\B", while "[RX]" and "[-R\A]" give kOther.
SectionLine ParseSectionLine(std::string_view line, std::string_view rootName) {
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) {
        return {SectionLine::Kind::kUnended, {}};
    }
    std::string_view name = line.substr(1, close - 1);
    if (!StartsWithFolded(name, rootName)) {
        return {SectionLine::Kind::kOther, {}};  // another root, or a deletion
    }
    std::string_view rest = name.substr(rootName.size());
    if (!rest.empty() && rest.front() != '\\') {
        return {SectionLine::Kind::kOther, {}};
    }
    return {SectionLine::Kind::kOwn, NormaliseKeyPath(rest)};
}

// The default value, written @, gets the empty name. Everything after the = is trimmed and handed
// to ParseValueData.
std::optional<HiveValue> ParseValueLine(std::string_view line, bool unicodeStrings) {
    std::string name;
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
    std::optional<HiveValue> value =
        ParseValueData(TrimRight(TrimLeft(line.substr(1))), unicodeStrings);
    if (value) {
        value->name = std::move(name);
    }
    return value;
}

void AppendSectionLine(std::string& out, std::string_view rootName, std::string_view path,
                       std::string_view newline) {
    out.push_back('[');
    out += rootName;
    if (!path.empty()) {
        out.push_back('\\');
        out += path;
    }
    out.push_back(']');
    out += newline;
}

void AppendValueLine(std::string& out, const HiveValue& value, std::string_view newline) {
    // An empty name is written as @, so it reads back as the default value.
    if (value.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, value.name);
    }
    out.push_back('=');
    if (IsPlainString(value)) {
        AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
    } else if (value.type == kTypeDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
            number =
                (number << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        }
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out += text;
    } else {
        AppendHex(out, value, newline);
    }
    out += newline;
}

}  // namespace platform
