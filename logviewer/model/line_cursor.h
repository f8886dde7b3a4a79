#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class LogFile;

// The text of the lines of a file, one after another in either direction,
// read in large runs of lines rather than a read a line: a search through
// millions of lines costs a few hundred reads. A run holds at most a few
// megabytes (a line longer than that is read alone, so whoever reads long
// lines reads them in pieces instead).
class LineCursor {
  public:
    explicit LineCursor(const LogFile& file) : file_(file) {}

    // The line without its line end; valid until the next call.
    std::string_view Text(std::size_t line);

  private:
    void Load(std::size_t line);

    const LogFile& file_;
    std::string bytes_;
    std::uint64_t base_ = 0;  // the file offset of bytes_[0]
    std::size_t first_ = 0;   // the lines held: [first_, end_)
    std::size_t end_ = 0;
};
