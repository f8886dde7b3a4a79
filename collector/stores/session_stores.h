#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/stores/message_id_store.h"
#include "collector/stores/relay_journal.h"
#include "collector/stores/seen_stores.h"

class EventLog;

// What a session knows about the messages of its mailbox.
struct SessionStores {
    // The run's Message-Ids (a store of its own unless the session is given
    // the run's), and the ones this session added.
    std::shared_ptr<MessageIdStore> messageIds = std::make_shared<MessageIdStore>();
    std::vector<MessageIdStore::Entry> addedMessageIds;
    SeenTable uidls;
    std::vector<std::string> uniqueIds;  // index i is message i + 1
    // LIST's size of message i + 1, with a usable listing; -1 when unknown.
    std::vector<long long> sizes;
    std::time_t runStart = 0;
    std::unique_ptr<RelayJournal> journal;  // once the account's stores are known
    bool quitConfirmed = false;             // the server has applied the deletions

    // What the journal needs to know the message at position again.
    std::optional<std::uint64_t> SizeOf(std::size_t position) const;

    // The message is handled: its id known to every session from now on,
    // and kept on the disk when this session ends.
    void RememberMessageId(const std::string& messageId, std::uint32_t time);
};

// The last step of a session: its Message-Ids kept on the disk and, once the
// server has confirmed the QUIT, the journal removed, whatever else failed:
// a journal that outlived its session would be taken for an interrupted one
// by the next, and a message that took a deleted one's unique id since would
// be taken for the deleted one.
void CloseSessionStores(SessionStores& stores, EventLog& log);
