#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logviewer/model/line_index.h"

// Which file a name or an open file is: a file replaced under the same name
// is another one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(int descriptor);

// The file the view shows (a day file or the filtered copy), read straight
// from the disk: only the line index is held in memory. The file is opened
// for reading only, so its writer goes on appending; every line that has
// its line end (LF, CR LF or CR alone) is indexed, and a last line without
// one waits until it has.
class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return descriptor_ >= 0; }
    const std::string& Path() const { return path_; }
    std::optional<FileIdentity> Identity() const { return IdentityOf(descriptor_); }
    // How much of the file indexing has read (its size when last looked at).
    std::uint64_t Read() const { return scanned_; }

    // Indexes the lines completed since the last call; how many there were.
    std::size_t IndexNewLines();

    std::size_t LineCount() const { return index_.Count(); }
    // The longest line, in characters without its line end.
    std::size_t LongestLine() const { return longest_; }
    std::size_t IndexBytes() const { return index_.BytesUsed(); }

    // Where a line starts, and where it ends without its line end.
    std::uint64_t LineStart(std::size_t line) const { return index_.Offset(line); }
    std::uint64_t LineEnd(std::size_t line) const;
    std::size_t LineLength(std::size_t line) const;
    // The bytes of a line with its line end, from the index alone.
    std::uint64_t LineSpan(std::size_t line) const { return NextStart(line) - LineStart(line); }

    // At most limit bytes of a line from a column on, without its line end.
    std::string LineText(std::size_t line, std::size_t column = 0,
                         std::size_t limit = static_cast<std::size_t>(-1)) const;
    // The whole line with its line end.
    std::string RawLine(std::size_t line) const;
    // The bytes between two offsets.
    std::string Bytes(std::uint64_t from, std::uint64_t to) const;

  private:
    // Where the line after this one starts (the end of what is indexed for
    // the last line).
    std::uint64_t NextStart(std::size_t line) const;

    std::string path_;
    int descriptor_ = -1;
    LineIndex index_;
    std::uint64_t lineStart_ = 0;  // of the first line not yet indexed
    std::uint64_t scanned_ = 0;    // how far the search for its line end got
    // The last line indexed ended with a CR that was the last byte read: an
    // LF coming next is the rest of its line end.
    bool pendingCr_ = false;
    std::size_t longest_ = 0;
    std::vector<char> block_;  // the read buffer of indexing, kept between ticks
};
