#include "setup/model/collection_store.h"

#include <string>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "settings/settings_schema.h"

namespace {

std::string CollectionKeyName(int number) {
    return "Collection" + std::to_string(number);
}

// Where an account's key waits while the keys are renumbered in one change;
// no name of this form is ever stored.
std::string RenumberingKeyName(int number) {
    return "Collection" + std::to_string(number) + " (renumbering)";
}

// The old single routing field becomes the six envelope fields, the field
// itself and the two general rules switched off, as it routed before. The
// value leaves the key at once, or with the next store of the accounts.
void MigrateLegacyField(RegistryKey& key, CCollectionEntry& entry, LegacyField legacy) {
    std::string field;
    if (key.ReadString(settings::kField.name, field) != platform::kRegSuccess) {
        return;
    }
    if (legacy == LegacyField::kRemoveAtOnce) {
        platform::RegDeleteValue(key.Handle(), settings::kField.name);
    } else {
        entry.legacyFieldStored = true;
    }
    const std::vector<std::string>& defaults = DefaultRoutingFields();
    entry.routing.insert(entry.routing.end(), defaults.begin(), defaults.begin() + 6);
    if (!field.empty()) {
        entry.routing.push_back(field.back() == ':' ? field : field + ":");
    }
    entry.routing.push_back("!Received: * for *");
    entry.routing.push_back("!To/Cc:");
}

void KeepOtherValues(RegistryKey& key, CCollectionEntry& entry) {
    std::vector<platform::RegValue> values;
    platform::RegQueryValues(key.Handle(), &values);
    for (platform::RegValue& value : values) {
        if (!IsEditedValue(value.name)) {
            entry.otherValues.push_back(std::move(value));
        }
    }
}

CCollectionEntry LoadEntry(RegistryKey& key, int number, LegacyField legacy) {
    Encrypter scrambler(kCredentialKey);
    CCollectionEntry entry;
    entry.registryIndex = number;
    std::string text;
    if (key.ReadString(settings::kAccountName.name, text) == platform::kRegSuccess) {
        entry.account = scrambler.Decrypt(text);
    }
    key.ReadString(settings::kServer.name, entry.server);
    if (key.ReadString(settings::kPassword.name, text) == platform::kRegSuccess) {
        entry.password = scrambler.Decrypt(text);
    }
    key.ReadString(settings::kRemoveString.name, entry.removeString);
    key.ReadString(settings::kMapping.name, entry.mapping);
    key.ReadStringList(settings::kRouting.name, entry.routing);
    key.ReadStringList(settings::kFilter.name, entry.filter);
    if (entry.filter.empty()) {
        entry.filter = CCollectionEntry().filter;
    }
    MigrateLegacyField(key, entry, legacy);
    auto days = static_cast<std::uint32_t>(entry.leaveDays);
    key.ReadDword(settings::kLeaveDays.name, days);
    entry.leaveDays = static_cast<std::int32_t>(days);
    key.ReadDword(settings::kEnabled.name, entry.enabled);
    key.ReadDword(settings::kLoginMethod.name, entry.loginMethod);
    key.ReadDword(settings::kPopSecurity.name, entry.popSecurity);
    if (key.ReadString(settings::kTokenCommand.name, text) == platform::kRegSuccess) {
        entry.tokenCommand = text;
    }
    KeepOtherValues(key, entry);
    return entry;
}

// Opens the suite's key for a change of its subkeys.
long OpenSuiteKey(RegistryKey& suite) {
    return suite.Create(platform::kHkeyLocalMachine, kGannetKeyPath);
}

}  // namespace

std::vector<CCollectionEntry> LoadCollectionEntries(
    std::vector<std::vector<platform::RegValue>>* asRead, LegacyField legacy) {
    // One consistent picture, whatever another process writes meanwhile.
    platform::RegSnapshot snapshot;
    std::vector<CCollectionEntry> entries;
    for (int number = 0;; ++number) {
        const std::string path = std::string(kGannetKeyPath) + "\\" + CollectionKeyName(number);
        RegistryKey key;
        if (key.Open(platform::kHkeyLocalMachine, path) != platform::kRegSuccess) {
            break;
        }
        entries.push_back(LoadEntry(key, number, legacy));
        if (asRead != nullptr) {
            asRead->emplace_back();
            platform::RegQueryValues(key.Handle(), &asRead->back());
        }
    }
    return entries;
}

long WriteCollectionEntries(platform::RegEdit& edit, const std::vector<CCollectionEntry>& entries,
                            bool keysAsRead) {
    // Each stored account's key moves, with any keys below it, to its new
    // number; the keys of deleted accounts go with everything below. Keys
    // that may hold other accounts than were read move nowhere: they go.
    int stored = 0;
    while (edit.KeyExists(CollectionKeyName(stored))) {
        long code = edit.MoveKey(CollectionKeyName(stored), RenumberingKeyName(stored));
        if (code != platform::kRegSuccess) {
            return code;
        }
        ++stored;
    }
    for (std::size_t row = 0; keysAsRead && row < entries.size(); ++row) {
        const int from = entries[row].registryIndex;
        if (from >= 0 && from < stored && edit.KeyExists(RenumberingKeyName(from))) {
            edit.MoveKey(RenumberingKeyName(from), CollectionKeyName(static_cast<int>(row)));
        }
    }
    for (int number = 0; number < stored; ++number) {
        edit.DeleteTree(RenumberingKeyName(number));
    }
    // Values that already hold what the entry stores stay untouched.
    for (std::size_t row = 0; row < entries.size(); ++row) {
        for (const platform::RegValue& value : StoredValues(entries[row])) {
            edit.SetValue(CollectionKeyName(static_cast<int>(row)), value);
        }
        if (entries[row].legacyFieldStored) {
            edit.DeleteValue(CollectionKeyName(static_cast<int>(row)), settings::kField.name);
        }
    }
    return platform::kRegSuccess;
}

long SaveCollectionEntries(const std::vector<CCollectionEntry>& entries) {
    RegistryKey suite;
    long code = OpenSuiteKey(suite);
    if (code != platform::kRegSuccess) {
        return code;
    }
    return platform::RegEditInOneChange(suite.Handle(), [&](platform::RegEdit& edit) {
        return WriteCollectionEntries(edit, entries, true);
    });
}
