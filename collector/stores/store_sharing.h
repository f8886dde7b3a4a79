#pragma once

#include <string>
#include <unordered_map>

struct AccountSettings;

// The POP3 port an account uses when its Server names none: 110, or 995 for
// POP3 over implicit TLS.
int DefaultPopPort(const AccountSettings& account);

// The port part of the account's store name: its Server's port when that is
// not the default one, else 0 (no port part: the name stores have always had).
int StorePortOf(const AccountSettings& account);

// The account's UIDL store (its journal is named after it), from its Server
// as configured.
std::string AccountStorePath(const std::string& installDirectory, const AccountSettings& account);

// Which UIDL stores the run's enabled accounts would share. Two sessions on
// one store overwrite each other's store and may remove each other's live
// journal, so such accounts are not collected.
class StoreSharing {
  public:
    // Reads every account key of the run, Collection0 up to the first gap.
    void Survey(const std::string& installDirectory);

    // Whether more than one enabled account of the run names this store.
    bool Shared(const std::string& storePath) const;

    // Before ports took part in the names, an account on a port other than
    // its default one kept its store (and journal) under account@host.dat.
    // When no other enabled account of the run names the same account and
    // host, this account takes those files over, so that what it left on
    // the server is not collected again; nothing when its own exist.
    void AdoptEarlierStore(const std::string& installDirectory,
                           const AccountSettings& account) const;

  private:
    std::unordered_map<std::string, int> accounts_;      // enabled accounts by store
    std::unordered_map<std::string, int> accountHosts_;  // and by account@host.dat
};

// The run's survey, made before its sessions are queued and only read after.
StoreSharing& RunStoreSharing();
