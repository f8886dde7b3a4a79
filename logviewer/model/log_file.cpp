#include "logviewer/model/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
    lastWasCr_ = false;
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
        const char* start = block_.data();
        const char* end = start + count;
        for (const char* at = start; at < end;) {
            const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            if (found == nullptr) {
                lastWasCr_ = end[-1] == '\r';
                break;
            }
            const char* feed = static_cast<const char*>(found);
            const std::uint64_t feedOffset = scanned_ + static_cast<std::uint64_t>(feed - start);
            const bool cr = feed > start ? feed[-1] == '\r' : lastWasCr_;
            const std::uint64_t length = feedOffset - lineStart_ - (cr ? 1 : 0);
            index_.Append(lineStart_);
            longest_ = std::max<std::uint64_t>(longest_, length);
            lineStart_ = feedOffset + 1;
            lastWasCr_ = false;
            at = feed + 1;
        }
        scanned_ += static_cast<std::uint64_t>(count);
    }
    return index_.Count() - before;
}

std::uint64_t LogFile::NextStart(std::size_t line) const {
    return line + 1 < index_.Count() ? index_.Offset(line + 1) : lineStart_;
}

std::uint64_t LogFile::LineEnd(std::size_t line) const {
    std::uint64_t next = NextStart(line);
    std::uint64_t end = next - 1;  // the line feed
    if (end > index_.Offset(line) && ReadAt(descriptor_, end - 1, 1) == "\r") {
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
