#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "settings/setting.h"

// The schema as a whole, for whatever lists or looks up values by name (the
// settings tools, the tests that hold the schema to the hive).

namespace settings {

// Every row, grouped by key, in the order of the schema.
std::span<const Setting* const> AllSettings();

// The rows of one key, in the order of the schema.
std::vector<const Setting*> SettingsOf(KeyKind key);

// The row of a value, its name matched regardless of case as the registry
// matches it; null when the key holds no such value.
const Setting* FindSetting(KeyKind key, std::string_view name);

// One word for a key and for a type, as listings show them.
const char* KeyKindName(KeyKind key);
const char* TypeName(ValueType type);

}  // namespace settings
