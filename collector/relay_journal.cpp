/*
 * Keeps an append-only journal of the unique-ids and message-ids of relayed messages, one "U time
 * id" or "M time id" line each, ended by "\r\n". Recover reads the complete lines back into two
 * seen tables. Record appends one message's lines and then starts an fdatasync on another thread;
 * the next Record, Remove or the destructor waits for that sync, so it overlaps the next message's
 * work. A failed write or sync logs once and marks the journal failed, which stops all later
 * writes. The journal's path is the UIDL store's path with ".dat" swapped for ".jnl".
 */
#include "collector/relay_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/event_log.h"
#include "platform/atomic_file.h"

namespace {

constexpr mode_t kJournalMode = 0644;

// One complete line: "U time unique-id" or "M time message-id".
void TakeLine(std::string line, RelayJournal::Entries& entries) {
    // Lines are written ending in "\r\n", but getline splits on '\n' only, so the '\r' is stripped
    // here.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // The shortest accepted line is "U 1 x", five characters.
    if (line.size() < 5 || (line[0] != 'U' && line[0] != 'M') || line[1] != ' ') {
        return;
    }
    std::size_t blank = line.find(' ', 2);
    if (blank == std::string::npos || blank + 1 >= line.size()) {
        return;
    }
    char* end = nullptr;
    unsigned long time = std::strtoul(line.c_str() + 2, &end, 10);
    // The number must end exactly at the second blank, so "U 12x id" is dropped.
    if (end != line.c_str() + blank) {
        return;
    }
    SeenTable& table = line[0] == 'U' ? entries.uniqueIds : entries.messageIds;
    // A repeated id keeps the time from its last line.
    table[line.substr(blank + 1)] = static_cast<std::uint32_t>(time);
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
    // Once the journal has failed, Open never tries again.
    if (descriptor_ >= 0 || failed_) {
        return descriptor_ >= 0;
    }
    struct stat info {};
    // The lstat shows whether O_CREAT is about to create the file. Only a new file needs its
    // directory synced so that its entry survives a crash.
    const bool existed = lstat(path_.c_str(), &info) == 0;
    descriptor_ =
        open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kJournalMode);
    if (descriptor_ >= 0 && !existed) {
        platform::SyncDirectory(platform::DirectoryOf(path_));
    }
    return descriptor_ >= 0;
}

void RelayJournal::Record(const std::string& uniqueId, const std::string& messageId,
                          std::uint32_t time, EventLog& log) {
    std::ostringstream lines;
    if (!uniqueId.empty()) {
        lines << "U " << time << ' ' << uniqueId << "\r\n";
    }
    if (!messageId.empty()) {
        lines << "M " << time << ' ' << messageId << "\r\n";
    }
    // Waiting first settles the previous message's sync, and a failure there fails the journal
    // before anything new is written.
    WaitForSync(log);
    // With neither id given there is nothing to write.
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
    // get() consumes the future, so valid() turns false and each sync result is checked only once.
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
    // The pending sync uses the descriptor, so the code waits for it before closing the file.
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

// "seen.dat" gives "seen.jnl"; "seen" gives "seen.jnl".
std::string RelayJournalPath(const std::string& uidlStorePath) {
    const std::string extension = ".dat";
    if (uidlStorePath.size() >= extension.size() &&
        uidlStorePath.compare(uidlStorePath.size() - extension.size(), extension.size(),
                              extension) == 0) {
        return uidlStorePath.substr(0, uidlStorePath.size() - extension.size()) + ".jnl";
    }
    return uidlStorePath + ".jnl";
}
