/*
 * Saves the message IDs stamped with the current time; the journal is removed only when both
 * stores are saved.
 */
#include "collector/session_stores.h"

void CloseSessionStores(SessionStores& stores, const std::string& messageIdPath, EventLog& log) {
    const bool messageIdsSaved =
        SaveMessageIds(messageIdPath, stores.messageIds, std::time(nullptr), log);
    if (stores.journal && stores.uidlStoreSaved && messageIdsSaved) {
        stores.journal->Remove();
    }
}
