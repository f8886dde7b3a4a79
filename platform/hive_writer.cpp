// Writing a hive file: the lines it was read from, with only the lines of
// what changed written anew, and new keys among the others.
#include <map>
#include <set>
#include <utility>

#include "platform/hive_format.h"
#include "platform/hive_syntax.h"

namespace platform {

namespace {

constexpr const char* kHeader = "REGEDIT4";

bool EndsWithNewline(const std::string& out) {
    return !out.empty() && out.back() == '\n';
}

// Whether the text ends with an empty line (two line ends in a row).
bool EndsWithBlankLine(const std::string& out) {
    std::string_view text = out;
    if (!EndsWithNewline(out)) {
        return false;
    }
    // Steps back over one line end, CR LF or LF, and looks for another. "x\n\n" and "x\r\n\r\n"
    // qualify, "x\n" does not, and a lone line end counts.
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    return text.empty() || text.back() == '\n';
}

// Covers only lines the reader gave no kind. A raw text spanning several physical lines is judged
// by its first line.
bool IsBlankOrComment(const HiveLine& line) {
    std::string_view text = TrimLeft(line.text);
    return line.kind == HiveLine::Kind::kOther &&
           (TrimRight(text.substr(0, text.find('\n'))).empty() || text.front() == ';');
}

// Names compare exactly, so a change only in a name's case rewrites the line.
bool SameValue(const HiveValue& a, const HiveValue& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

// Rebuilds the file from the read layout. Lines of this root's sections are copied or rewritten
// according to the model, foreign sections pass through, and keys that no section holds are added
// as new sections. Write is meant for a single call, since it fills the indexes the other methods
// read.
class HiveWriter {
  public:
    HiveWriter(const HiveModel& model, const HiveLayout& layout, std::string_view rootName)
        : model_(model), layout_(layout), rootName_(rootName) {}

    std::string Write() {
        IndexLayout();
        for (const auto& [folded, key] : model_.Keys()) {
            if (key.origin) {
                // Indexing by origin, the folded path a key was read under, lets a moved key still
                // claim its old section.
                byOrigin_.emplace(*key.origin, &key);
            }
        }
        std::vector<Chunk> chunks;
        chunks.push_back({Preamble(), std::nullopt});
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            chunks.push_back(WriteSection(s));
        }
        return layout_.byteOrderMark + Merge(chunks);
    }

  private:
    // Lines [begin, end) of the layout, starting with the section line. own marks this root's
    // sections.
    struct Section {
        std::size_t begin;
        std::size_t end;
        bool own;
    };
    struct Chunk {
        std::string text;
        std::optional<std::string> ownPath;  // the folded path of this root's section
    };

    void IndexLayout() {
        const std::vector<HiveLine>& lines = layout_.lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const HiveLine& line = lines[i];
            bool own = line.kind == HiveLine::Kind::kOwnSection;
            // Any other line starting with "[" after the header begins a foreign section, so the
            // section before it ends there.
            bool other = line.kind == HiveLine::Kind::kOther && i > HeaderIndex() &&
                         TrimLeft(line.text).substr(0, 1) == "[";
            if (own || other) {
                if (!sections_.empty()) {
                    sections_.back().end = i;
                }
                sections_.push_back({i, lines.size(), own});
                if (own) {
                    // A key may appear in several sections. The last one receives its new values.
                    lastSectionOf_[line.key] = sections_.size() - 1;
                }
            } else if (line.kind == HiveLine::Kind::kValue) {
                // The last line for each key and folded name is the one whose value the reader
                // kept.
                lastLineOf_[{line.key, line.name}] = i;
            }
        }
    }

    std::size_t HeaderIndex() const {
        return layout_.header == HiveLayout::kNoHeader ? 0 : layout_.header;
    }

    std::string Preamble() {
        std::string out;
        // A file read without a header gets one.
        if (layout_.header == HiveLayout::kNoHeader) {
            out = std::string(kHeader) + layout_.newline;
        }
        std::size_t end = sections_.empty() ? layout_.lines.size() : sections_.front().begin;
        for (std::size_t i = 0; i < end; ++i) {
            const std::string& text = layout_.lines[i].text;
            // The header of a Unicode file becomes REGEDIT4 with its own line end kept, so a CR LF
            // ending stays CR LF, because its values are written back as 8-bit text.
            if (i == layout_.header && !layout_.valuesAsTheyStood) {
                std::size_t ending = text.find_first_of("\r\n");
                out += kHeader;
                out += ending == std::string::npos ? std::string() : text.substr(ending);
            } else {
                out += text;
            }
        }
        return out;
    }

    Chunk WriteSection(std::size_t s) {
        const Section& section = sections_[s];
        const HiveLine& header = layout_.lines[section.begin];
        Chunk chunk;
        // Foreign sections are copied, except that values parsed from a Unicode file are written
        // again in 8-bit form.
        if (!section.own) {
            for (std::size_t i = section.begin; i < section.end; ++i) {
                const HiveLine& line = layout_.lines[i];
                if (line.kind == HiveLine::Kind::kForeignValue && !layout_.valuesAsTheyStood) {
                    AppendValue(chunk.text, line.value);
                } else {
                    chunk.text += line.text;
                }
            }
            return chunk;
        }
        // Blank lines and comments at the end of a section lead into the next.
        std::size_t tail = section.end;
        // tail never passes the section line, so a section with nothing but comments keeps its
        // header.
        while (tail > section.begin + 1 && IsBlankOrComment(layout_.lines[tail - 1])) {
            --tail;
        }
        auto found = byOrigin_.find(header.key);
        if (found == byOrigin_.end()) {  // the key is gone, with its lines
            for (std::size_t i = tail; i < section.end; ++i) {
                chunk.text += layout_.lines[i].text;
            }
            return chunk;
        }
        const HiveKey& key = *found->second;
        const std::string current = FoldCase(key.path);
        written_.insert(current);
        chunk.ownPath = current;
        // Folded paths are compared, so a rename that only changes case keeps the old section
        // line.
        if (current == header.key) {
            chunk.text += header.text;
        } else {
            AppendSectionLine(chunk.text, rootName_, key.path, layout_.newline);
        }
        for (std::size_t i = section.begin + 1; i < section.end; ++i) {
            // New values go before the trailing blanks and comments, and only in the key's last
            // section.
            if (i == tail && lastSectionOf_[header.key] == s) {
                AppendNewValues(chunk.text, key, header.key);
            }
            WriteBodyLine(chunk.text, key, i);
        }
        // With no trailing lines, the new values close the section.
        if (tail == section.end && lastSectionOf_[header.key] == s) {
            AppendNewValues(chunk.text, key, header.key);
        }
        return chunk;
    }

    void WriteBodyLine(std::string& out, const HiveKey& key, std::size_t i) {
        const HiveLine& line = layout_.lines[i];
        // Blanks, comments and lines the reader did not understand are copied.
        if (line.kind != HiveLine::Kind::kValue) {
            out += line.text;
            return;
        }
        const HiveValue* value = key.FindValue(line.name);
        if (value == nullptr) {
            return;  // deleted
        }
        // If "a"="1" is followed by "a"="2", the model holds "2". The first line is therefore
        // checked against its own value and, in a REGEDIT4 file, copied unchanged.
        if (lastLineOf_[{line.key, line.name}] != i) {
            value = &line.value;  // a value given again further on: that line holds
        }
        // A line is copied only when its value is unchanged and the file's values may stand as
        // read. Otherwise it is written anew.
        if (layout_.valuesAsTheyStood && SameValue(*value, line.value)) {
            out += line.text;
        } else {
            AppendValue(out, *value);
        }
    }

    // The values of the key that no line of its sections holds yet.
    void AppendNewValues(std::string& out, const HiveKey& key, const std::string& origin) {
        for (const HiveValue& value : key.values) {
            // Keyed by origin, since lastLineOf_ holds paths as they were read.
            if (lastLineOf_.count({origin, FoldCase(value.name)}) == 0) {
                AppendValue(out, value);
            }
        }
    }

    void AppendValue(std::string& out, const HiveValue& value) const {
        EndLine(out);
        AppendValueLine(out, value, layout_.newline);
    }

    // Ends the text's last line, so that what follows starts a line of its
    // own. After the file's open last line, a comment line takes up the
    // continuation it asks for, so that the line means what it meant.
    void EndLine(std::string& out) const {
        // Judged before the line end is added, because afterwards the text no longer ends with
        // openEnd.
        const std::string& open = layout_.openEnd;
        const bool endsOpen = !open.empty() && out.size() >= open.size() &&
                              out.compare(out.size() - open.size(), open.size(), open) == 0;
        if (!out.empty() && !EndsWithNewline(out)) {
            out += layout_.newline;
        }
        if (endsOpen) {
            out += ";";
            out += layout_.newline;
        }
    }

    Chunk NewSection(const HiveKey& key) const {
        Chunk chunk;
        AppendSectionLine(chunk.text, rootName_, key.path, layout_.newline);
        for (const HiveValue& value : key.values) {
            AppendValueLine(chunk.text, value, layout_.newline);
        }
        return chunk;
    }

    // The keys that no section of the file holds: those with values, and
    // those without values or subkeys (which no other section implies).
    std::vector<std::pair<std::string, Chunk>> NewSections() const {
        std::vector<std::pair<std::string, Chunk>> sections;
        for (const auto& [folded, key] : model_.Keys()) {
            // A key without values is implied by its subkeys' sections, and the root needs no
            // section of its own. A new key "a\b" with values gets a section, while its valueless
            // parent "a" gets none.
            bool implied = key.values.empty() && (folded.empty() || model_.HasSubkeys(key.path));
            if (written_.count(folded) == 0 && !implied) {
                sections.emplace_back(folded, NewSection(key));
            }
        }
        return sections;
    }

    void AppendBlankLine(std::string& out) const {
        EndLine(out);
        // Adds a line end only when the text does not already end in an empty line, so blank lines
        // never double up. Empty output gets none.
        if (!out.empty() && !EndsWithBlankLine(out)) {
            out += layout_.newline;
        }
    }

    // The file's chunks in their order, each new key before the first of
    // this root's sections that sorts after it, or after the last of them.
    std::string Merge(const std::vector<Chunk>& chunks) const {
        // fresh arrives in folded-path order from the map, and the "<" test against each own
        // chunk's path relies on that order.
        std::vector<std::pair<std::string, Chunk>> fresh = NewSections();
        // Stays past the end when the file has no section of this root, so every new section goes
        // in the call after the loop.
        std::size_t lastOwn = chunks.size();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (chunks[i].ownPath) {
                lastOwn = i;
            }
        }
        std::string out;
        std::size_t next = 0;
        // Writes the new sections that sort before the given bound, each after a blank line, then
        // one more blank line to part them from the section that follows. With no bound it writes
        // all that remain. For own sections "a" and "c" and new keys "b" and "d", "b" goes before
        // "c" and "d" right after "c", ahead of any foreign sections that follow.
        auto appendFresh = [&](const std::optional<std::string>& before) {
            bool any = false;
            while (next < fresh.size() && (!before || fresh[next].first < *before)) {
                AppendBlankLine(out);
                out += fresh[next++].second.text;
                any = true;
            }
            if (any && before) {
                AppendBlankLine(out);
            }
        };
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (chunks[i].ownPath) {
                appendFresh(chunks[i].ownPath);
            }
            // Each chunk starts on a line of its own.
            if (!chunks[i].text.empty()) {
                EndLine(out);
            }
            out += chunks[i].text;
            if (i == lastOwn) {
                appendFresh(std::nullopt);
            }
        }
        appendFresh(std::nullopt);
        return out;
    }

    const HiveModel& model_;
    const HiveLayout& layout_;
    std::string_view rootName_;
    std::vector<Section> sections_;
    // The folded path as read, mapped to the key that now holds it.
    std::map<std::string, const HiveKey*> byOrigin_;
    std::map<std::string, std::size_t> lastSectionOf_;
    std::map<std::pair<std::string, std::string>, std::size_t> lastLineOf_;
    // Folded current paths already written in a section of the file. Every other key that is not
    // implied becomes a new section.
    std::set<std::string> written_;
};

}  // namespace

// Matches the layout's sections to the model's keys through the origin that ParseHive gave each
// key.
std::string SerializeHive(const HiveModel& model, const HiveLayout& layout,
                          std::string_view rootName) {
    return HiveWriter(model, layout, rootName).Write();
}

}  // namespace platform
