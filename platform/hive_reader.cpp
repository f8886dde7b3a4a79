// Reading a hive file: its text into keys and values, and its lines kept as
// they stood for the next rewrite.
#include <algorithm>

#include "platform/hive_encoding.h"
#include "platform/hive_format.h"
#include "platform/hive_syntax.h"

namespace platform {

namespace {

constexpr const char* kHeaderMissing =
    "the file does not begin with \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"";

// Turns logical lines into model keys and values while recording every line in the layout. State
// carries from line to line: whether the header was seen, whether the file uses the 16-bit text
// form, and which key or foreign section the following value lines belong to.
class HiveReader {
  public:
    HiveReader(ParsedHive& parsed, std::string_view rootName)
        : parsed_(parsed), rootName_(rootName) {}

    // Reads one logical line (continued hex lines joined); false when the
    // file is not a hive.
    bool Read(std::string_view logical, std::string raw, std::size_t lineNumber) {
        HiveLine line;
        line.text = std::move(raw);
        std::string_view whole = TrimLeft(logical);
        // Blank lines may come before the header. The first non-blank line must be a header, and
        // it fixes the text form and the line ending the writer uses, taken from that line's own
        // raw end.
        if (!headerSeen_) {
            if (!whole.empty()) {
                if (!IsHeaderLine(whole)) {
                    return Fail(lineNumber, kHeaderMissing);
                }
                headerSeen_ = true;
                parsed_.layout.header = parsed_.layout.lines.size();
                unicode_ = IsUnicodeHeaderLine(whole);
                // In a Unicode file the string data is turned into 8-bit text on reading, so no
                // value line can be copied back as it stood.
                parsed_.layout.valuesAsTheyStood = !unicode_;
                const std::string& text = line.text;
                parsed_.layout.newline =
                    text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n'
                        ? "\r\n"
                        : "\n";
            }
        } else if (!whole.empty() && whole.front() == '[') {
            if (!ReadSection(whole, line, lineNumber)) {
                return false;
            }
        } else if (!whole.empty() && whole.front() != ';') {
            ReadValue(whole, line);
        }
        // A line is stored whether or not it was understood, so the writer can reproduce it. Only
        // a failure returns before storing.
        parsed_.layout.lines.push_back(std::move(line));
        return true;
    }

    bool Fail(std::size_t lineNumber, std::string reason) {
        parsed_.problem = HiveProblem{lineNumber, std::move(reason)};
        return false;
    }

  private:
    bool ReadSection(std::string_view whole, HiveLine& line, std::size_t lineNumber) {
        SectionLine section = ParseSectionLine(whole, rootName_);
        // Each section line closes the one before it, so values after a foreign or unknown section
        // never attach to the previous own key.
        current_ = nullptr;
        foreign_ = false;
        switch (section.kind) {
            case SectionLine::Kind::kUnended:
                return Fail(lineNumber, "the key's name has no closing \"]\"");
            case SectionLine::Kind::kOther:
                foreign_ = true;
                return true;
            case SectionLine::Kind::kOwn:
                break;
        }
        if (std::optional<std::string> problem = KeyPathProblem(section.path)) {
            return Fail(lineNumber, *problem);
        }
        current_ = &parsed_.model.Create(section.path);
        line.kind = HiveLine::Kind::kOwnSection;
        // The folded path as read is what the writer matches against each key's origin.
        line.key = FoldCase(section.path);
        return true;
    }

    void ReadValue(std::string_view whole, HiveLine& line) {
        if (current_ == nullptr && !(foreign_ && unicode_)) {
            return;  // before any section, or another root's value kept as it stands
        }
        std::optional<HiveValue> value = ParseValueLine(whole, unicode_);
        if (!value) {
            return;  // not understood: kept as it stands, not read
        }
        line.name = FoldCase(value->name);
        // Keeps a copy of what this very line said, before the value is moved into the model.
        line.value = *value;
        if (current_ == nullptr) {
            line.kind = HiveLine::Kind::kForeignValue;
            return;
        }
        line.kind = HiveLine::Kind::kValue;
        line.key = FoldCase(current_->path);
        HiveValue* existing = current_->FindValue(value->name);
        // A name given again in the same key replaces the earlier value, so the last line wins.
        // The writer mirrors this through its last-line index.
        if (existing != nullptr) {
            *existing = std::move(*value);
        } else {
            current_->values.push_back(std::move(*value));
        }
    }

    ParsedHive& parsed_;
    std::string_view rootName_;
    HiveKey* current_ = nullptr;
    bool foreign_ = false;
    bool headerSeen_ = false;
    bool unicode_ = false;
};

}  // namespace

// Splits the decoded text at line feeds and right-trims each physical line. A hex value line
// ending in a backslash is joined, without the backslash, with the left-trimmed lines that follow.
// raw keeps the exact text of all the joined physical lines, line ends included, and logicalStart
// is the line reported on failure.
ParsedHive ParseHive(std::string_view bytes, std::string_view rootName) {
    ParsedHive parsed;
    DecodedHive decoded = DecodeHiveBytes(bytes);
    parsed.layout.byteOrderMark = decoded.byteOrderMark;
    std::string_view text = decoded.text;
    HiveReader reader(parsed, rootName);
    std::string logical;
    std::size_t rawStart = 0;
    std::size_t offset = 0;
    std::size_t lineNumber = 0;
    std::size_t logicalStart = 0;
    while (offset < text.size()) {
        std::size_t newline = text.find('\n', offset);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view line = TrimRight(text.substr(offset, newline - offset));
        offset = end;
        ++lineNumber;
        if (logical.empty()) {
            logicalStart = lineNumber;
        } else {
            line = TrimLeft(line);
        }
        logical += line;
        // A backslash on the file's last line has nothing to join, so the line is read with it
        // still attached.
        if (ContinuesOnNextLine(logical) && offset < text.size()) {
            logical.pop_back();
            continue;
        }
        std::string raw(text.substr(rawStart, offset - rawStart));
        rawStart = offset;
        if (ContinuesOnNextLine(logical)) {
            parsed.layout.openEnd = raw;  // the file ended where the line wanted to go on
        }
        if (!reader.Read(logical, std::move(raw), logicalStart)) {
            return parsed;
        }
        logical.clear();
    }
    if (decoded.oddLength) {
        reader.Fail(std::max<std::size_t>(lineNumber, 1), "the file ends in half a character");
        return parsed;
    }
    // Each key's origin is its folded path as read, so a key moved later can still be matched with
    // the section it came from.
    for (auto& [folded, key] : parsed.model.Keys()) {
        key.origin = folded;
    }
    return parsed;
}

}  // namespace platform
