#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "settings/settings_schema.h"

// One POP3 account as the setup applet lists and edits it.
struct CCollectionEntry {
    std::uint32_t enabled = settings::kEnabled.Dword(settings::Reader::kApplet);
    std::string account;  // plain here, scrambled in the registry
    std::string server;
    std::string password;  // plain here, scrambled in the registry
    std::vector<std::string> filter;
    std::string removeString;
    std::string mapping;
    std::vector<std::string> routing;  // a leading "!" switches a field off
    int registryIndex = -1;            // the key it was loaded from; -1 when added in this run
    std::int32_t leaveDays = settings::kLeaveDays.SignedDword(settings::Reader::kApplet);
    std::uint32_t loginMethod = settings::kLoginMethod.Dword(settings::Reader::kApplet);
    std::uint32_t popSecurity = settings::kPopSecurity.Dword(settings::Reader::kApplet);
    // The OAuth 2.0 token command; absent until one is given, so that an
    // account that never used one gains no value when it is stored.
    std::optional<std::string> tokenCommand;
    // Values of the account's key that the applet does not show (the tickle
    // and command settings, anything added by hand), carried along unchanged
    // so that a save does not lose them.
    std::vector<platform::RegValue> otherValues;
    // The key still holds the old single routing Field, converted into
    // routing above but not yet removed: the store that writes the routing
    // removes it in the same change.
    bool legacyFieldStored = false;

    CCollectionEntry();
};

// The header fields a new account is routed by, in the order they are tried.
const std::vector<std::string>& DefaultRoutingFields();

// The account's registry values in the order they are written: the ones the
// applet shows, then the ones it carries along.
std::vector<platform::RegValue> StoredValues(const CCollectionEntry& entry);

// Whether two accounts would be stored alike.
bool SameStoredValues(const CCollectionEntry& one, const CCollectionEntry& other);

// How the account list names a PopSecurity value.
std::string PopSecurityName(std::uint32_t popSecurity);

// Whether a value name is one the applet reads into its own members (or
// migrates away), rather than carrying it along.
bool IsEditedValue(const std::string& name);
