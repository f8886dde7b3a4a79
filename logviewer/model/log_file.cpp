#include "logviewer/model/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "logviewer/model/line_ends.h"

namespace {

constexpr std::size_t kIndexBlock = 1 << 20;

// Reads as much of [offset, offset + length) as there is.
std::string ReadAt(int descriptor, std::uint64_t offset, std::size_t length) {
    std::string text(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t count =
            pread(descriptor, text.data() + done, length - done, static_cast<off_t>(offset + done));
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    text.resize(done);
    return text;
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
    Close();
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        return false;
    }
    path_ = path;
    return true;
}

void LogFile::Close() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
    descriptor_ = -1;
    path_.clear();
    index_.Clear();
    lineStart_ = 0;
    scanned_ = 0;
    pendingCr_ = false;
    longest_ = 0;
}

std::size_t LogFile::IndexNewLines() {
    if (descriptor_ < 0) {
        return 0;
    }
    const std::size_t before = index_.Count();
    block_.resize(kIndexBlock);
    for (;;) {
        ssize_t count =
            pread(descriptor_, block_.data(), block_.size(), static_cast<off_t>(scanned_));
        if (count <= 0) {
            break;
        }
        const std::string_view text(block_.data(), static_cast<std::size_t>(count));
        std::size_t at = 0;
        if (pendingCr_) {
            pendingCr_ = false;
            if (text.front() == '\n') {
                at = 1;
                lineStart_ = scanned_ + 1;
            }
        }
        LineEnds ends(text);
        for (;;) {
            const LineEnds::End end = ends.Next(at);
            if (end.at == std::string_view::npos) {
                break;
            }
            const std::uint64_t endOffset = scanned_ + end.at;
            index_.Append(lineStart_);
            longest_ = std::max<std::uint64_t>(longest_, endOffset - lineStart_);
            at = end.at + end.length;
            lineStart_ = scanned_ + at;
            pendingCr_ = at == text.size() && text[end.at] == '\r' && end.length == 1;
        }
        scanned_ += static_cast<std::uint64_t>(count);
    }
    return index_.Count() - before;
}

std::uint64_t LogFile::NextStart(std::size_t line) const {
    return line + 1 < index_.Count() ? index_.Offset(line + 1) : lineStart_;
}

std::uint64_t LogFile::LineEnd(std::size_t line) const {
    const std::uint64_t start = index_.Offset(line);
    std::uint64_t end = NextStart(line) - 1;  // the last byte of the line end
    if (end > start && ReadAt(descriptor_, end - 1, 2) == "\r\n") {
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
    if (start + column >= end) {
        return std::string();
    }
    const std::uint64_t available = end - start - column;
    return ReadAt(descriptor_, start + column,
                  static_cast<std::size_t>(std::min<std::uint64_t>(available, limit)));
}

std::string LogFile::RawLine(std::size_t line) const {
    return Bytes(LineStart(line), NextStart(line));
}

std::string LogFile::Bytes(std::uint64_t from, std::uint64_t to) const {
    return to > from ? ReadAt(descriptor_, from, static_cast<std::size_t>(to - from))
                     : std::string();
}
