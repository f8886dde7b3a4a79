// POP3 status lines and the UIDL listing from any server.
#include <sys/socket.h>

#include "collector/pop3/pop_connection.h"
#include "collector/pop3/pop_mailbox.h"
#include "collector/stores/session_stores.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLargestInput) {
        return 0;
    }
    SocketFeed feed(data, size);
    WinSocket pop(feed.Reader());
    EventLog log;
    AccountSettings account;
    account.Server = "pop.example.com";
    SessionStores stores;
    // The greeting, then the listing.
    PopConnection connection(pop, account.Server, log);
    std::string reply;
    // The first reply is read as the greeting, and its text must stay within 253 bytes.
    connection.ReadPopStatus(reply);
    if (reply.size() > 253) {
        __builtin_trap();
    }
    // With an empty journal, the mailbox starts with no interrupted entries.
    const RelayJournal::Entries interrupted;
    PopMailbox mailbox(connection, account, stores, interrupted, log);
    // The rest of the input is taken as the listing, and each unique id kept in stores.uniqueIds
    // must be non-empty and no longer than 76 bytes.
    mailbox.ListUniqueIds();
    for (const std::string& id : stores.uniqueIds) {
        if (id.empty() || id.size() > 76) {
            __builtin_trap();
        }
    }
    return 0;
}
