#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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
//
// It may also be several files shown as one, in the order given (several
// days): the lines of each follow those of the one before, every file but
// the last is taken at the size it had when opened, and a last line that
// ends without a line end is closed by the end of its file. Offsets run on
// across the files, as if they were one.
class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Open(const std::string& path);
    // Every file must open, or none is.
    bool OpenSeries(const std::vector<std::string>& paths);
    void Close();
    bool IsOpen() const { return !parts_.empty(); }
    // The last file's name and identity: the one that may grow.
    const std::string& Path() const { return path_; }
    std::optional<FileIdentity> Identity() const;
    // How much of the last file indexing has read (its size when last
    // looked at).
    std::uint64_t Read() const;

    // Indexes the lines completed since the last call; how many there were.
    // going, when given, hears how far indexing has got (an offset) after
    // every block read, and stops it by answering false: the next call goes
    // on from there.
    std::size_t IndexNewLines(const std::function<bool(std::uint64_t)>& going = {});

    // How many files are shown, and which one a line is in.
    std::size_t PartCount() const { return parts_.size(); }
    std::size_t PartOf(std::size_t line) const;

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
    struct Part {
        int descriptor = -1;
        std::string path;
        std::uint64_t size = 0;   // as opened; the last part's grows
        std::uint64_t start = 0;  // its first byte's offset, once indexing reached it
        // Where the next part starts: after its size, and after the line end
        // that closes a last line without one.
        std::uint64_t next = 0;
        std::size_t firstLine = 0;
    };

    // Where the line after this one starts (the end of what is indexed for
    // the last line).
    std::uint64_t NextStart(std::size_t line) const;
    // Reads as much of [offset, offset + length) as there is, a closing
    // line end between two parts as an LF.
    std::string ReadAt(std::uint64_t offset, std::size_t length) const;
    // Indexes the part being read up to its size (or to the end for the
    // last); false when going stopped it.
    bool IndexPart(Part& part, bool last, const std::function<bool(std::uint64_t)>& going);

    std::string path_;
    std::vector<Part> parts_;
    std::size_t reading_ = 0;  // the part indexing has got to
    LineIndex index_;
    std::uint64_t lineStart_ = 0;  // of the first line not yet indexed
    std::uint64_t scanned_ = 0;    // how far the search for its line end got
    // The last line indexed ended with a CR that was the last byte read: an
    // LF coming next is the rest of its line end.
    bool pendingCr_ = false;
    std::size_t longest_ = 0;
    std::vector<char> block_;  // the read buffer of indexing, kept between ticks
};
