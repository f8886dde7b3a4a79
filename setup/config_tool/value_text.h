#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "settings/setting.h"

// A stored value as the listing shows it: numbers in decimal with the name
// of their meaning, masks in hexadecimal with the names of their bits, texts
// and list members quoted, and a scrambled credential only as "set" or
// "unset", never in clear.
std::string StoredValueText(const settings::Setting* setting, const platform::RegValue& value);

// Text in double quotes, as listings show texts.
std::string QuotedText(const std::string& text);

// A plain decimal number, as a spin box takes it; nothing for anything else.
std::optional<std::int64_t> DecimalNumber(const std::string& text);
