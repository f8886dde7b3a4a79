#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "collector/relay_journal.h"
#include "collector/seen_stores.h"

class EventLog;

// What a session knows about the messages of its mailbox.
struct SessionStores {
    SeenTable messageIds;
    SeenTable uidls;
    std::vector<std::string> uniqueIds;  // index i is message i + 1
    std::time_t runStart = 0;
    std::unique_ptr<RelayJournal> journal;  // once the account's stores are known
    bool uidlStoreSaved = false;            // after a confirmed QUIT
};

// The last step of a session: msgids.dat saved and, once the server has
// applied the deletions and both stores hold what the journal protected,
// the journal removed.
void CloseSessionStores(SessionStores& stores, const std::string& messageIdPath, EventLog& log);
