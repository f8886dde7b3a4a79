#pragma once

#include <vector>

#include "setup/model/collection_entry.h"

// The accounts in the registry: keys Collection0, Collection1, ... below the
// suite's key, read up to the first missing number.

// What a load does with an account's old single routing Field, which it
// always moves into the routing list: the applet removes the value from the
// key at once (where the settings may be written); a tool that may only be
// reading leaves it, for the next store of the accounts to remove together
// with the routing that replaces it.
enum class LegacyField { kRemoveAtOnce, kRemoveWithNextStore };

// Loads every account, and, when asked for, each key's values as they
// stood.
std::vector<CCollectionEntry> LoadCollectionEntries(
    std::vector<std::vector<platform::RegValue>>* asRead = nullptr,
    LegacyField legacy = LegacyField::kRemoveAtOnce);

// Within an edit of the suite's key: the list becomes Collection0,
// Collection1, ..., numbered by list position, and the keys after it up to
// the first missing one go. When keysAsRead, the keys still hold what the
// list was loaded from, so a stored account keeps its key, with any keys
// below it, under its new number and gets only the values that differ;
// otherwise (the keys changed meanwhile and are overwritten) every key is
// made afresh. A registry error code.
long WriteCollectionEntries(platform::RegEdit& edit, const std::vector<CCollectionEntry>& entries,
                            bool keysAsRead);

// Replaces the numbered keys with the list, numbered by list position, as
// one change of the registry: a collector reading meanwhile, or a crash,
// finds the old accounts or the new ones, never a mixture. A stored account
// (registryIndex) keeps its key, with any keys below it, under its new
// number; the keys of accounts no longer listed are deleted with everything
// below them; keys behind the first gap stay. A registry error code.
long SaveCollectionEntries(const std::vector<CCollectionEntry>& entries);
