/*
 * Checks values proposed for a setting against its schema row and renders defaults as text.
 * NumberFromText parses a number or a meaning's name and passes it to NumberProblem, which tests
 * type, then range, then membership among the meanings for closed enumerations. TextProblem and
 * ListProblem check strings, and DefaultText renders the default a reader assumes. Each check
 * returns an empty string for an acceptable value, otherwise a sentence starting with the
 * setting's name.
 */
#include "settings/setting_check.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "settings/setting_list.h"

namespace settings {

namespace {

bool IsNumber(ValueType type) {
    return type == ValueType::kDword || type == ValueType::kSignedDword ||
           type == ValueType::kFlag || type == ValueType::kBitMask;
}

// The meanings are the only choices: enumerations without a range, flags.
bool OnlyMeanings(const Setting& setting) {
    // A bit mask is not held to its listed meanings, since its bits combine; a setting with a
    // range accepts numbers between listed ones.
    return !setting.meanings.empty() && !setting.range && setting.type != ValueType::kBitMask;
}

// Joins the meanings in schema order, e.g. 0 named off and 1 named on give "0 (off), 1 (on)".
std::string MeaningList(const Setting& setting) {
    std::string list;
    for (const Meaning& meaning : setting.meanings) {
        list += list.empty() ? "" : ", ";
        list += std::to_string(meaning.value);
        list += " (";
        list += meaning.name;
        list += ")";
    }
    return list;
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// Takes an optional leading minus and 0x or 0X prefix: "-0x1F" gives -31, while "+5", "0x" alone,
// "-" alone and "0x-5" give nothing, because from_chars must consume every remaining character.
std::optional<std::int64_t> ParsedNumber(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t magnitude = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, magnitude, base);
    // The magnitude cap keeps the cast below in range, so -9223372036854775808 itself is refused.
    if (digits.empty() || error != std::errc() || stop != end ||
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

}  // namespace

// An explicit range overrides the type's; texts and lists fall through to the unsigned 32-bit
// range, 0 to 4294967295.
Range AllowedRange(const Setting& setting) {
    if (setting.range) {
        return *setting.range;
    }
    if (setting.type == ValueType::kFlag) {
        return {0, 1};
    }
    if (setting.type == ValueType::kSignedDword) {
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
    return {0, std::numeric_limits<std::uint32_t>::max()};
}

const Meaning* MeaningOf(const Setting& setting, std::uint32_t value) {
    for (const Meaning& meaning : setting.meanings) {
        if (meaning.value == value) {
            return &meaning;
        }
    }
    return nullptr;
}

// Checks run as type, range, meaning, so a number both out of range and meaningless reports only
// the range. For a signed setting, -1 is cast to 4294967295 before the lookup, matching a meaning
// stored as that value.
std::string NumberProblem(const Setting& setting, std::int64_t value) {
    const std::string name = setting.name;
    if (!IsNumber(setting.type)) {
        return name + " holds " + TypeName(setting.type) + ", not a number";
    }
    const Range range = AllowedRange(setting);
    if (value < range.lowest || value > range.highest) {
        return name + ": " + std::to_string(value) + " is outside " + std::to_string(range.lowest) +
               " to " + std::to_string(range.highest);
    }
    if (OnlyMeanings(setting) && MeaningOf(setting, static_cast<std::uint32_t>(value)) == nullptr) {
        return name + ": " + std::to_string(value) + " means nothing; it takes " +
               MeaningList(setting);
    }
    return "";
}

std::string TextProblem(const Setting& setting, std::string_view text) {
    const std::string name = setting.name;
    if (setting.type != ValueType::kText && setting.type != ValueType::kScrambledText) {
        return name + " holds " + TypeName(setting.type) + ", not text";
    }
    if (text.find('\0') != std::string_view::npos) {
        return name + ": a text cannot hold a zero byte";
    }
    return "";
}

// Members are counted from 1 in the messages, and the first bad member ends the check.
std::string ListProblem(const Setting& setting, const std::vector<std::string>& list) {
    const std::string name = setting.name;
    if (setting.type != ValueType::kTextList) {
        return name + " holds " + TypeName(setting.type) + ", not a list";
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].empty()) {
            return name + ": member " + std::to_string(i + 1) +
                   " is empty, which would end the list there";
        }
        if (list[i].find('\0') != std::string::npos) {
            return name + ": member " + std::to_string(i + 1) + " holds a zero byte";
        }
    }
    return "";
}

// A numeric reading comes before names, and only the first matching name counts. For a signed
// setting a meaning of 4294967295 reads as -1 before NumberProblem sees it. *reason is written
// only on failure and only when non-null.
std::optional<std::int64_t> NumberFromText(const Setting& setting, std::string_view text,
                                           std::string* reason) {
    std::optional<std::int64_t> value = ParsedNumber(text);
    for (const Meaning& meaning : setting.meanings) {
        if (!value && text == meaning.name) {
            value = setting.type == ValueType::kSignedDword
                        ? static_cast<std::int32_t>(meaning.value)
                        : static_cast<std::int64_t>(meaning.value);
        }
    }
    std::string problem = value ? NumberProblem(setting, *value)
                                : std::string(setting.name) + ": " + Quoted(text) +
                                      " is neither a number nor the name of a meaning";
    if (problem.empty()) {
        return value;
    }
    if (reason != nullptr) {
        *reason = std::move(problem);
    }
    return std::nullopt;
}

// none is tested before the type, so it overrides every rendering; numbers and flags show in
// decimal, while a mask of 26 shows as 0x1a.
std::string DefaultText(const Setting& setting, Reader reader) {
    const Default& assumed = setting.DefaultFor(reader);
    if (assumed.none) {
        return "(none)";
    }
    switch (setting.type) {
        case ValueType::kBitMask: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%llx",
                          static_cast<unsigned long long>(assumed.number));
            return hex;
        }
        case ValueType::kText:
        case ValueType::kScrambledText:
            return Quoted(assumed.text);
        case ValueType::kTextList: {
            std::string text;
            for (const char* member : assumed.list) {
                text += text.empty() ? "" : ", ";
                text += Quoted(member);
            }
            return text.empty() ? "(empty list)" : text;
        }
        default:
            return std::to_string(assumed.number);
    }
}

}  // namespace settings
