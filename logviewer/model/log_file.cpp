/*
 * Reads one growing file, or several files chained as one, straight from disk, keeping only an
 * index of line starts in memory. IndexNewLines walks the parts in order and hands each to
 * IndexPart, which reads fixed blocks and appends the start of every line whose line end it finds.
 * Between parts it closes an unterminated last line with a virtual LF one byte past the part.
 * ReadAt serves every read: it maps the running offsets back onto each part and fills in those
 * virtual LFs, so LineEnd, LineText, RawLine and Bytes all see one continuous text. The indexing
 * state (reading_, lineStart_, scanned_, pendingCr_) carries over between calls, so each call
 * resumes where the last one stopped.
 */
#include "logviewer/model/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "logviewer/model/line_ends.h"

namespace {

// Indexing reads at most this many bytes per pread, so a stop asked through going is heard at
// least once per mebibyte.
constexpr std::size_t kIndexBlock = 1 << 20;
// Stands for an unbounded end: the last part's data and next offset run on as its file grows.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// Reads as much of [offset, offset + length) of one file as there is.
std::size_t ReadInto(int descriptor, std::uint64_t offset, char* into, std::size_t length) {
    // A short pread is retried from where it stopped, and a zero or failed read ends the loop, so
    // the count returned can be below length.
    std::size_t done = 0;
    while (done < length) {
        ssize_t count =
            pread(descriptor, into + done, length - done, static_cast<off_t>(offset + done));
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int descriptor) {
    struct stat info {};
    if (descriptor < 0 || fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string& path) {
    return OpenSeries({path});
}

bool LogFile::OpenSeries(const std::vector<std::string>& paths) {
    Close();
    for (const std::string& path : paths) {
        Part part;
        // A failed open or fstat closes this descriptor and, through Close, every part opened
        // before it, leaving the object empty.
        part.descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (part.descriptor < 0 || fstat(part.descriptor, &info) != 0) {
            if (part.descriptor >= 0) {
                close(part.descriptor);
            }
            Close();
            return false;
        }
        part.path = path;
        // The size is fixed here; IndexPart and ReadAt treat only the last part as unbounded, so
        // only that part is ever read past this size.
        part.size = static_cast<std::uint64_t>(info.st_size);
        parts_.push_back(std::move(part));
    }
    if (!parts_.empty()) {
        path_ = parts_.back().path;
    }
    return !parts_.empty();
}

void LogFile::Close() {
    // All indexing positions go back to zero, so the next OpenSeries counts offsets from the first
    // part's first byte.
    for (const Part& part : parts_) {
        close(part.descriptor);
    }
    parts_.clear();
    reading_ = 0;
    path_.clear();
    index_.Clear();
    lineStart_ = 0;
    scanned_ = 0;
    pendingCr_ = false;
    longest_ = 0;
}

std::optional<FileIdentity> LogFile::Identity() const {
    return parts_.empty() ? std::nullopt : IdentityOf(parts_.back().descriptor);
}

std::uint64_t LogFile::Read() const {
    // Until indexing reaches the last part this is 0; after that it is how far scanning got, less
    // that part's start offset.
    return parts_.empty() || reading_ + 1 < parts_.size() ? 0 : scanned_ - parts_.back().start;
}

std::size_t LogFile::IndexNewLines(const std::function<bool(std::uint64_t)>& going) {
    const std::size_t before = index_.Count();
    // An earlier part is left only once IndexPart has run to its size; a stop from going, or
    // reaching the last part, ends the loop, so the next call resumes in the same part.
    while (reading_ < parts_.size()) {
        const bool last = reading_ + 1 == parts_.size();
        Part& part = parts_[reading_];
        if (!IndexPart(part, last, going) || last) {
            break;
        }
        // The part is done: a last line without its line end is closed by
        // the part's end, as if an LF stood there.
        part.next = scanned_;
        // Example: a part of 10 bytes ending in "abc" has lineStart_ 7 and scanned_ 10; the line
        // is indexed at 7 and next becomes 11, so offset 10 is the virtual LF. A part that ends
        // with its line end keeps next at 10.
        if (lineStart_ < scanned_) {
            index_.Append(lineStart_);
            longest_ = std::max<std::uint64_t>(longest_, scanned_ - lineStart_);
            part.next = scanned_ + 1;
        }
        // A CR at the end of a part cannot pair with an LF from the next file, so the pending
        // state is dropped.
        pendingCr_ = false;
        scanned_ = lineStart_ = part.next;
        Part& following = parts_[++reading_];
        following.start = part.next;
        // Recording where the next part's lines begin lets PartOf place a line by comparing line
        // numbers alone.
        following.firstLine = index_.Count();
    }
    return index_.Count() - before;
}

bool LogFile::IndexPart(Part& part, bool last, const std::function<bool(std::uint64_t)>& going) {
    block_.resize(kIndexBlock);
    // Each pread is capped so that an earlier part is never read past the size it had when opened.
    const std::uint64_t end = last ? kNoEnd : part.start + part.size;
    while (scanned_ < end) {
        // going is asked before every block with the offset reached, so a stop leaves scanned_ at
        // a block boundary for the next call.
        if (going && !going(scanned_)) {
            return false;
        }
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), end - scanned_));
        ssize_t count = pread(part.descriptor, block_.data(), wanted,
                              static_cast<off_t>(scanned_ - part.start));
        if (count <= 0) {
            break;  // the end for now; an earlier part that shrank ends here
        }
        const std::string_view text(block_.data(), static_cast<std::size_t>(count));
        std::size_t at = 0;
        // A CR that ended the previous block was already taken as a one-byte line end; an LF
        // opening this block makes the pair CR LF, so it is skipped and the next line starts after
        // it.
        if (pendingCr_) {
            pendingCr_ = false;
            if (text.front() == '\n') {
                at = 1;
                lineStart_ = scanned_ + 1;
            }
        }
        LineEnds ends(text);
        for (;;) {
            const LineEnds::End lineEnd = ends.Next(at);
            if (lineEnd.at == std::string_view::npos) {
                break;
            }
            const std::uint64_t endOffset = scanned_ + lineEnd.at;
            index_.Append(lineStart_);
            longest_ = std::max<std::uint64_t>(longest_, endOffset - lineStart_);
            at = lineEnd.at + lineEnd.length;
            lineStart_ = scanned_ + at;
            // Set only when a lone CR is the last byte read, since only then can its LF still be
            // unread.
            pendingCr_ = at == text.size() && text[lineEnd.at] == '\r' && lineEnd.length == 1;
        }
        // Bytes after the last line end stay unindexed: lineStart_ keeps their start, and the next
        // call scans on from scanned_ instead of rescanning them.
        scanned_ += static_cast<std::uint64_t>(count);
    }
    return true;
}

std::size_t LogFile::PartOf(std::size_t line) const {
    std::size_t part = 0;
    // Only parts up to reading_ have firstLine set, so later parts are never considered.
    while (part + 1 <= reading_ && parts_[part + 1].firstLine <= line) {
        ++part;
    }
    return part;
}

std::uint64_t LogFile::NextStart(std::size_t line) const {
    // For the last indexed line, the next start is lineStart_, the first byte of the line not yet
    // indexed.
    return line + 1 < index_.Count() ? index_.Offset(line + 1) : lineStart_;
}

std::string LogFile::ReadAt(std::uint64_t offset, std::size_t length) const {
    std::string text(length, '\0');
    std::size_t done = 0;
    // Parts past reading_ have no start offset yet and are not read.
    for (std::size_t part = 0; part <= reading_ && part < parts_.size() && done < length; ++part) {
        const Part& at = parts_[part];
        const bool last = part == reading_;
        const std::uint64_t dataEnd = last ? kNoEnd : at.start + at.size;
        const std::uint64_t next = last ? kNoEnd : at.next;
        std::uint64_t position = offset + done;
        if (position >= next) {
            continue;
        }
        // Real bytes come from the file at the position relative to the part; any remainder up to
        // next is the virtual LF written below.
        if (position < dataEnd) {
            const std::size_t wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(length - done, dataEnd - position));
            const std::size_t got =
                ReadInto(at.descriptor, position - at.start, text.data() + done, wanted);
            done += got;
            if (got < wanted) {
                break;  // the file is shorter now than it was
            }
            position += got;
        }
        while (done < length && position < next) {  // the closing line end
            text[done++] = '\n';
            ++position;
        }
    }
    text.resize(done);
    return text;
}

std::uint64_t LogFile::LineEnd(std::size_t line) const {
    const std::uint64_t start = index_.Offset(line);
    std::uint64_t end = NextStart(line) - 1;  // the last byte of the line end
    // Example: "ab\r\n" at 0 has its next start at 4, so end is 3; the bytes at 2 and 3 are CR LF,
    // so end becomes 2 and the length is 2. A line of just "\n" gives end 0, equal to start, and
    // nothing is read.
    if (end > start && ReadAt(end - 1, 2) == "\r\n") {
        --end;
    }
    return end;
}

std::size_t LogFile::LineLength(std::size_t line) const {
    return static_cast<std::size_t>(LineEnd(line) - LineStart(line));
}

std::string LogFile::LineText(std::size_t line, std::size_t column, std::size_t limit) const {
    const std::uint64_t start = LineStart(line);
    const std::uint64_t end = LineEnd(line);
    // A column at or past the line end gives an empty string instead of a negative length.
    if (start + column >= end) {
        return std::string();
    }
    const std::uint64_t available = end - start - column;
    return ReadAt(start + column,
                  static_cast<std::size_t>(std::min<std::uint64_t>(available, limit)));
}

std::string LogFile::RawLine(std::size_t line) const {
    return Bytes(LineStart(line), NextStart(line));
}

std::string LogFile::Bytes(std::uint64_t from, std::uint64_t to) const {
    // An empty or reversed range reads nothing.
    return to > from ? ReadAt(from, static_cast<std::size_t>(to - from)) : std::string();
}
