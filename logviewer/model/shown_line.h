#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LogFile;

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// A line as the view shows it: one grid column per character. A line that
// is valid UTF-8 is read as UTF-8, any other as Latin-1, each line on its
// own. A line longer than kWholeLineLimit bytes is taken byte for byte as
// Latin-1, so that drawing it reads only the columns in view, however long
// it is.
class ShownLine {
  public:
    static constexpr std::size_t kWholeLineLimit = 64 * 1024;

    ShownLine(const LogFile& file, std::size_t line);

    bool Utf8() const { return utf8_; }
    // Characters, without the line end.
    std::size_t Length() const { return length_; }
    // At most count characters from a column on.
    std::u32string Characters(std::size_t column, std::size_t count) const;
    // The offset in the line of a column's first byte (the line's byte
    // length for a column at or past its end), and the column of a byte.
    std::size_t ByteOf(std::size_t column) const;
    std::size_t ColumnOf(std::size_t byte) const;
    // The characters between two columns as UTF-8.
    std::string Utf8Text(std::size_t from, std::size_t to) const;

  private:
    const LogFile& file_;
    std::size_t line_;
    bool whole_ = false;  // the line was read (it is not longer than the limit)
    bool utf8_ = false;
    std::size_t length_ = 0;
    std::size_t bytes_ = 0;
    std::u32string characters_;          // of a line read whole
    std::vector<std::uint32_t> starts_;  // the byte each character starts at (UTF-8 only)
};

// A character as UTF-8.
void AppendUtf8(std::string& out, char32_t character);
