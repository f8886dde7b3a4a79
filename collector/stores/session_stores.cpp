#include "collector/stores/session_stores.h"

void SessionStores::RememberMessageId(const std::string& messageId, std::uint32_t time) {
    if (messageIds->Add(messageId, time)) {
        addedMessageIds.emplace_back(messageId, time);
    }
}

std::optional<std::uint64_t> SessionStores::SizeOf(std::size_t position) const {
    if (position >= sizes.size() || sizes[position] < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(sizes[position]);
}

void CloseSessionStores(SessionStores& stores, EventLog& log) {
    // Should this fail (reported), the ids are still in the run's table,
    // which the end of the run tries to write.
    stores.messageIds->Persist(stores.addedMessageIds, log);
    stores.addedMessageIds.clear();
    if (stores.journal && stores.quitConfirmed) {
        stores.journal->Remove();
    }
}
