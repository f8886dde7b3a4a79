#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/setting.h"

// What may be stored in a value, and the reason when something may not:
// every problem text names the value and says what it takes instead, so a
// settings tool can show it as it is. Empty text means the value is usable.

namespace settings {

// The numbers the value takes: its own range, or else its type's.
Range AllowedRange(const Setting& setting);

// The meaning of a number, or null when it has none of its own.
const Meaning* MeaningOf(const Setting& setting, std::uint32_t value);

// For numeric types (an enumeration without a range takes only its
// meanings; a flag only 0 and 1).
std::string NumberProblem(const Setting& setting, std::int64_t value);
// For text types: the registry ends a text at its first zero byte.
std::string TextProblem(const Setting& setting, std::string_view text);
// For lists: an empty member (or a zero byte) would end the list there.
std::string ListProblem(const Setting& setting, const std::vector<std::string>& list);

// A number as a person types it: decimal, hexadecimal after "0x", or the
// name of one of its meanings. Nothing, with the reason, when it is none of
// these or not usable.
std::optional<std::int64_t> NumberFromText(const Setting& setting, std::string_view text,
                                           std::string* reason);

// The default a reader assumes, as a listing shows it: numbers in decimal
// (masks in hexadecimal), lists with their members quoted, "(none)" when
// the absence means something of its own.
std::string DefaultText(const Setting& setting, Reader reader);

}  // namespace settings
