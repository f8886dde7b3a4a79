/*
 * Keeps the run's table of seen Message-Ids behind mutex_, while journalMutex_ serializes appends
 * to the journal. Open loads the stored file and merges any journal left behind. Reserve and
 * EndReservation use a condition variable so that two sessions never handle the same id at once.
 * Persist appends entries to the journal and syncs it, and Close rewrites the compacted file and
 * removes the journal. MessageIdReservation ties one reservation to the scope that holds it.
 */
#include "collector/stores/message_id_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/event_log.h"
#include "platform/atomic_file.h"

namespace {

constexpr mode_t kJournalMode = 0644;

}  // namespace

MessageIdStore::~MessageIdStore() {
    CloseJournal();
}

void MessageIdStore::Open(const std::string& installDirectory, std::time_t now, EventLog& log) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is released before Close, because Close takes mutex_ itself and a std::mutex
        // locked twice by one thread deadlocks.
        if (directory_ == installDirectory) {
            return;
        }
    }
    Close(log);
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = LoadMessageIds(MessageIdStorePath(installDirectory), now);
    const std::string journalPath = MessageIdJournalPath(installDirectory);
    struct stat info {};
    // A journal that still exists means the last run never reached Close, so the compacted file is
    // written at once below.
    const bool interrupted = lstat(journalPath.c_str(), &info) == 0;
    // The journal's lines are newer than the file's.
    for (auto& [messageId, time] : LoadMessageIds(journalPath, now)) {
        table_[messageId] = time;
    }
    directory_ = installDirectory;
    // The journal is removed only after the compacted file is written, and the directory is synced
    // so the removal lasts. If the write fails, the journal stays and is merged again next time.
    if (interrupted && WriteMessageIds(MessageIdStorePath(directory_), table_, log) &&
        unlink(journalPath.c_str()) == 0) {
        platform::SyncDirectory(directory_);
    }
}

void MessageIdStore::Close(EventLog& log) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (directory_.empty()) {
        return;
    }
    CloseJournal();
    const std::string journalPath = MessageIdJournalPath(directory_);
    if (WriteMessageIds(MessageIdStorePath(directory_), table_, log) &&
        unlink(journalPath.c_str()) == 0) {
        platform::SyncDirectory(directory_);
    }
    table_.clear();
    directory_.clear();
    // Cleared so that a store opened again may try the journal afresh.
    journalFailed_ = false;
}

bool MessageIdStore::Contains(const std::string& messageId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.count(messageId) != 0;
}

bool MessageIdStore::Add(const std::string& messageId, std::uint32_t time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace never overwrites an existing entry, so a known id keeps its first time and the call
    // returns false.
    return table_.emplace(messageId, time).second;
}

bool MessageIdStore::Reserve(const std::string& messageId) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits while another session holds this id. The table is checked after the wait, so when the
    // holder has added the id this caller gets false.
    reservationEnded_.wait(lock, [&] { return reserved_.count(messageId) == 0; });
    if (table_.count(messageId) != 0) {
        return false;
    }
    reserved_.insert(messageId);
    return true;
}

void MessageIdStore::EndReservation(const std::string& messageId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reserved_.erase(messageId);
    }
    // All waiters wake, and each one re-checks its own id under the lock.
    reservationEnded_.notify_all();
}

bool MessageIdStore::Persist(const std::vector<Entry>& entries, EventLog& log) {
    std::string directory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        directory = directory_;
    }
    if (entries.empty() || directory.empty()) {
        return true;
    }
    std::string text;
    for (const auto& [messageId, time] : entries) {
        text += MessageIdLine(messageId, time);
    }
    // Held through the sync: a session that finds nothing of its own left to
    // write may count on what another one is writing being on the disk.
    std::lock_guard<std::mutex> lock(journalMutex_);
    const std::string path = MessageIdJournalPath(directory);
    // After one failure no further attempt is made, and later calls return false without logging
    // again.
    if (!journalFailed_) {
        if (journal_ < 0) {
            // Opened on first use and kept open across calls until CloseJournal runs.
            journal_ = platform::OpenForAppending(path, kJournalMode);
        }
        journalFailed_ =
            journal_ < 0 || !platform::WriteAll(journal_, text) || fdatasync(journal_) != 0;
        if (journalFailed_) {
            LogFormat(log, kLogError, "Unable to write %s", path.c_str());
        }
    }
    return !journalFailed_;
}

std::size_t MessageIdStore::Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.size();
}

void MessageIdStore::CloseJournal() {
    std::lock_guard<std::mutex> lock(journalMutex_);
    if (journal_ >= 0) {
        close(journal_);
        journal_ = -1;
    }
}

std::shared_ptr<MessageIdStore> RunMessageIds() {
    // Created once, on the first call, with thread-safe static initialization, so every session
    // shares the same store.
    static const std::shared_ptr<MessageIdStore> store = std::make_shared<MessageIdStore>();
    return store;
}

MessageIdReservation::~MessageIdReservation() {
    // store_ stays null when Take failed or was never called, and then there is nothing to end.
    if (store_ != nullptr) {
        store_->EndReservation(messageId_);
    }
}

bool MessageIdReservation::Take(MessageIdStore& store, const std::string& messageId) {
    if (!store.Reserve(messageId)) {
        return false;
    }
    store_ = &store;
    messageId_ = messageId;
    return true;
}
