#include "collector/stores/store_sharing.h"

#include <sys/stat.h>

#include <cstdio>

#include "collector/run/session_settings.h"
#include "collector/stores/relay_journal.h"
#include "collector/stores/seen_stores.h"
#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "net/endpoints.h"
#include "platform/atomic_file.h"
#include "settings/settings_schema.h"

namespace {

constexpr int kPopPort = 110;
constexpr int kPopsPort = 995;  // POP3 over implicit TLS

// The Server setting cut into host and port; a value that is not valid (its
// session refuses it, saying why) counts as a host name as it stands.
ServerAddress Parsed(const std::string& value) {
    std::string reason;
    return ParseServer(value, &reason).value_or(ServerAddress{value, std::nullopt});
}

std::string EarlierStorePath(const std::string& installDirectory, const AccountSettings& account) {
    return UidlStorePath(installDirectory, account.Account, Parsed(account.Server).host);
}

bool Exists(const std::string& path) {
    // With lstat, a symbolic link counts as present even when what it points to does not exist.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

int DefaultPopPort(const AccountSettings& account) {
    return account.PopSecurity == kPopImplicitTls ? kPopsPort : kPopPort;
}

int StorePortOf(const AccountSettings& account) {
    const ServerAddress server = Parsed(account.Server);
    // Example: Server "mail:995" on implicit TLS gives 995, which equals the default, so 0; the
    // same Server on plain POP3 gives 995.
    const int port = server.port.value_or(DefaultPopPort(account));
    return port == DefaultPopPort(account) ? 0 : port;
}

std::string AccountStorePath(const std::string& installDirectory, const AccountSettings& account) {
    return UidlStorePath(installDirectory, account.Account, Parsed(account.Server).host,
                         StorePortOf(account));
}

void StoreSharing::Survey(const std::string& installDirectory) {
    accounts_.clear();
    accountHosts_.clear();
    // Indexes run until the first key that cannot be opened; a disabled account is skipped without
    // ending the loop.
    for (int index = 0;; ++index) {
        char path[128];
        std::snprintf(path, sizeof path, kCollectionKeyPathFormat, index);
        RegistryKey key;
        if (key.Open(platform::kHkeyLocalMachine, path) != 0) {
            return;
        }
        AccountSettings account;
        key.ReadDword(settings::kEnabled.name, account.Enabled);
        if (account.Enabled == 0) {
            continue;
        }
        LoadAccountSettings(key, account);
        account.Account = Encrypter(kCredentialKey).Decrypt(account.Account);
        ++accounts_[AccountStorePath(installDirectory, account)];
        ++accountHosts_[EarlierStorePath(installDirectory, account)];
    }
}

bool StoreSharing::Shared(const std::string& storePath) const {
    auto found = accounts_.find(storePath);
    return found != accounts_.end() && found->second > 1;
}

void StoreSharing::AdoptEarlierStore(const std::string& installDirectory,
                                     const AccountSettings& account) const {
    const std::string earlier = EarlierStorePath(installDirectory, account);
    auto found = accountHosts_.find(earlier);
    if (StorePortOf(account) == 0 || found == accountHosts_.end() || found->second != 1) {
        return;
    }
    const std::string storePath = AccountStorePath(installDirectory, account);
    bool moved = false;
    for (const auto& [from, to] :
         {std::pair{earlier, storePath},
          std::pair{RelayJournalPath(earlier), RelayJournalPath(storePath)}}) {
        if (Exists(from) && !Exists(to)) {
            // The rename comes before the || so that the journal is still renamed after the store
            // has moved. Each file moves only to a free name, and the directory is synced once so
            // that the renames reach the disk.
            moved = rename(from.c_str(), to.c_str()) == 0 || moved;
        }
    }
    if (moved) {
        platform::SyncDirectory(installDirectory);
    }
}

StoreSharing& RunStoreSharing() {
    static StoreSharing sharing;
    return sharing;
}
