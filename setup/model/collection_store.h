#pragma once

#include <vector>

#include "setup/model/collection_entry.h"

// The accounts in the registry: keys Collection0, Collection1, ... below the
// suite's key, read up to the first missing number.

// Loads every account. An account still carrying the old single routing
// Field has it moved into its routing list, and the value is removed from
// the key at once.
std::vector<CCollectionEntry> LoadCollectionEntries();

// Writes one account into the key of the given number at once; values of the
// key that the entry does not carry stay. A registry error code.
long WriteCollectionEntry(const CCollectionEntry& entry, int number);

// Replaces the numbered keys with the list, numbered by list position, as
// one change of the registry: a collector reading meanwhile, or a crash,
// finds the old accounts or the new ones, never a mixture. A stored account
// (registryIndex) keeps its key, with any keys below it, under its new
// number; the keys of accounts no longer listed are deleted with everything
// below them; keys behind the first gap stay. A registry error code.
long SaveCollectionEntries(const std::vector<CCollectionEntry>& entries);
