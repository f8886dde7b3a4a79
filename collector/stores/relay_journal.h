#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>

#include "collector/stores/seen_stores.h"

class EventLog;

// The messages a session has handed to the SMTP server, on disk before their
// DELE is sent. The POP3 server applies deletions only at a confirmed QUIT,
// and the stores are saved only then, so without it a run killed in the
// middle would relay again everything it had relayed. Each account and
// server has its own journal beside its UIDL store; a session that ends
// cleanly removes it, so a journal found at the start of a session is what
// an interrupted one left.
class RelayJournal {
  public:
    explicit RelayJournal(std::string path) : path_(std::move(path)) {}
    ~RelayJournal();
    RelayJournal(const RelayJournal&) = delete;
    RelayJournal& operator=(const RelayJournal&) = delete;

    // One message an interrupted session relayed, as the server listed it
    // then: a server may give its unique id to a new message once this one
    // is deleted, so the id alone does not say it is the same message.
    struct Relayed {
        std::uint32_t time = 0;  // when it was relayed
        std::uint64_t size = 0;  // in octets, as LIST gave it
        std::string messageId;   // empty when it had none
        bool operator==(const Relayed&) const = default;
    };
    // What an interrupted session recorded. Empty when there is no journal.
    struct Entries {
        std::unordered_map<std::string, Relayed> relayed;  // by unique id
        SeenTable messageIds;                              // with the relay times
    };
    Entries Recover() const;

    // Appends one relayed message and starts its sync to the disk, which
    // runs while the session goes on with the next message. The message is
    // recorded by its unique id only with its size (without one, nothing
    // could prove it the same later); its Message-Id, if any, in any case.
    // A journal that cannot be written is reported once; the session goes
    // on as it would without one.
    void Record(const std::string& uniqueId, std::optional<std::uint64_t> size,
                const std::string& messageId, std::uint32_t time, EventLog& log);

    // Waits for the sync of the last message recorded. Called before the
    // next message can be taken by the SMTP server, so that at any moment at
    // most one relayed message is not yet safe on the disk.
    void WaitForSync(EventLog& log);

    // After a confirmed QUIT and saved stores nothing in it is needed.
    void Remove();

  private:
    bool Open();
    void Fail(EventLog& log);

    std::string path_;
    int descriptor_ = -1;
    bool failed_ = false;
    std::future<bool> sync_;  // the sync of the last record, while it runs
};

// account@host.jnl beside account@host.dat.
std::string RelayJournalPath(const std::string& uidlStorePath);
