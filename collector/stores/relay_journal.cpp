#include "collector/stores/relay_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/event_log.h"
#include "platform/atomic_file.h"

namespace {

constexpr mode_t kJournalMode = 0644;

// A decimal number at text[*at] followed by a blank or the end; *at then
// stands past that blank.
bool TakeNumber(const std::string& text, std::size_t* at, std::uint64_t* number) {
    const char* start = text.c_str() + *at;
    char* end = nullptr;
    if (*start < '0' || *start > '9') {
        return false;
    }
    *number = std::strtoull(start, &end, 10);
    if (*end != ' ' && *end != '\0') {
        return false;
    }
    *at = static_cast<std::size_t>(end - text.c_str()) + (*end == ' ' ? 1 : 0);
    return true;
}

// One complete line:
//   "R time size unique-id message-id" a relayed message as listed (its
//                                      Message-Id may be missing),
//   "M time message-id"                a relayed message without a usable
//                                      listing,
//   "U time unique-id"                 a relayed message as journals before
//                                      sizes were kept recorded it: it can
//                                      no longer be proven the same message,
//                                      so it is not taken, and the message
//                                      is collected again if it is there.
void TakeLine(std::string line, RelayJournal::Entries& entries) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::size_t at = 2;
    std::uint64_t time = 0;
    if (line.size() < 5 || line[1] != ' ' || !TakeNumber(line, &at, &time)) {
        return;
    }
    const std::uint32_t relayTime = static_cast<std::uint32_t>(time);
    if (line[0] == 'M' && at < line.size()) {
        entries.messageIds[line.substr(at)] = relayTime;
        return;
    }
    std::uint64_t size = 0;
    if (line[0] != 'R' || !TakeNumber(line, &at, &size) || at >= line.size()) {
        return;
    }
    const std::size_t blank = std::min(line.find(' ', at), line.size());
    RelayJournal::Relayed relayed{relayTime, size, line.substr(std::min(blank + 1, line.size()))};
    if (!relayed.messageId.empty()) {
        entries.messageIds[relayed.messageId] = relayTime;
    }
    entries.relayed[line.substr(at, blank - at)] = std::move(relayed);
}

}  // namespace

RelayJournal::~RelayJournal() {
    if (sync_.valid()) {
        sync_.wait();
    }
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

RelayJournal::Entries RelayJournal::Recover() const {
    Entries entries;
    std::ifstream file(path_, std::ios::binary);
    std::string line;
    // A line cut short by a crash in the middle of its write has no line end
    // and is not taken: only whole lines were synced.
    while (std::getline(file, line) && !file.eof()) {
        TakeLine(line, entries);
    }
    return entries;
}

bool RelayJournal::Open() {
    if (descriptor_ >= 0 || failed_) {
        return descriptor_ >= 0;
    }
    descriptor_ = platform::OpenForAppending(path_, kJournalMode);
    return descriptor_ >= 0;
}

void RelayJournal::Record(const std::string& uniqueId, std::optional<std::uint64_t> size,
                          const std::string& messageId, std::uint32_t time, EventLog& log) {
    std::ostringstream lines;
    if (!uniqueId.empty() && size) {
        lines << "R " << time << ' ' << *size << ' ' << uniqueId << (messageId.empty() ? "" : " ")
              << messageId << "\r\n";
    } else if (!messageId.empty()) {
        lines << "M " << time << ' ' << messageId << "\r\n";
    }
    WaitForSync(log);
    if (lines.tellp() == 0 || failed_) {
        return;
    }
    if (!Open() || !platform::WriteAll(descriptor_, lines.str())) {
        Fail(log);
        return;
    }
    const int descriptor = descriptor_;
    try {
        sync_ = std::async(std::launch::async, [descriptor] { return fdatasync(descriptor) == 0; });
    } catch (const std::system_error&) {
        // No thread to be had (a task limit): the sync is done here, before
        // the DELE, at the cost of the overlap with the next message.
        if (fdatasync(descriptor) != 0) {
            Fail(log);
        }
    }
}

void RelayJournal::WaitForSync(EventLog& log) {
    if (sync_.valid() && !sync_.get()) {
        Fail(log);
    }
}

void RelayJournal::Fail(EventLog& log) {
    if (!failed_) {
        LogFormat(log, kLogError, "Unable to write %s", path_.c_str());
    }
    failed_ = true;
}

void RelayJournal::Remove() {
    if (sync_.valid()) {
        sync_.wait();
    }
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
    if (unlink(path_.c_str()) == 0) {
        platform::SyncDirectory(platform::DirectoryOf(path_));
    }
}

std::string RelayJournalPath(const std::string& uidlStorePath) {
    const std::string extension = ".dat";
    if (uidlStorePath.size() >= extension.size() &&
        uidlStorePath.compare(uidlStorePath.size() - extension.size(), extension.size(),
                              extension) == 0) {
        return uidlStorePath.substr(0, uidlStorePath.size() - extension.size()) + ".jnl";
    }
    return uidlStorePath + ".jnl";
}
