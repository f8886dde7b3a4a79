#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "collector/stores/seen_stores.h"

class EventLog;

// The Message-Ids of a run, shared by all its sessions: msgids.dat is read
// once when the run starts and written once, compacted, when it ends. A
// session's new ids count for the other sessions at once; at its end they
// are appended to msgids.jnl and synced, so that a run that never reaches its
// final write (killed, or the file not writable) loses none of them: the
// next run takes the journal in and writes the compacted file first.
class MessageIdStore {
  public:
    // One id with the time it was handled.
    using Entry = std::pair<std::string, std::uint32_t>;

    // An empty store without files, until Open.
    MessageIdStore() = default;
    ~MessageIdStore();
    MessageIdStore(const MessageIdStore&) = delete;
    MessageIdStore& operator=(const MessageIdStore&) = delete;

    // Loads msgids.dat of the install directory and the journal of a run
    // that did not write it; with such a journal the compacted file is
    // written at once and the journal removed. Nothing when the store is
    // already open on that directory.
    void Open(const std::string& installDirectory, std::time_t now, EventLog& log);

    // The end of the run: the compacted msgids.dat written and the journal
    // removed (kept when the file cannot be written); the store is then
    // empty and without files again.
    void Close(EventLog& log);

    bool Contains(const std::string& messageId);

    // Remembers the id from now on; true when it was not known.
    bool Add(const std::string& messageId, std::uint32_t time);

    // Before a message with this id is relayed: false when the id is known.
    // Otherwise the id is reserved for the caller, and another session that
    // asks for the same id waits until the reservation ends, so that a copy
    // arriving through two accounts at once is relayed once.
    bool Reserve(const std::string& messageId);
    // Ends a reservation (after Add when the message was handled).
    void EndReservation(const std::string& messageId);

    // Appends the entries to msgids.jnl and syncs it. False (logged once)
    // when that fails; true at once for a store without files.
    bool Persist(const std::vector<Entry>& entries, EventLog& log);

    std::size_t Size();

  private:
    void CloseJournal();

    std::mutex mutex_;  // the table and the reservations
    std::condition_variable reservationEnded_;
    SeenTable table_;
    std::unordered_set<std::string> reserved_;
    std::string directory_;  // empty: no files

    std::mutex journalMutex_;  // one append and sync at a time
    int journal_ = -1;
    bool journalFailed_ = false;
};

// The run's store, shared by its sessions.
std::shared_ptr<MessageIdStore> RunMessageIds();

// A reservation held for the relay of one message, ended however the relay
// ends (a socket error included).
class MessageIdReservation {
  public:
    MessageIdReservation() = default;
    ~MessageIdReservation();
    MessageIdReservation(const MessageIdReservation&) = delete;
    MessageIdReservation& operator=(const MessageIdReservation&) = delete;

    // False when the id is known (the message is a copy).
    bool Take(MessageIdStore& store, const std::string& messageId);

  private:
    MessageIdStore* store_ = nullptr;
    std::string messageId_;
};
