#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The description of one registry value the suite stores: where it lives,
// what it holds, what a reader assumes when it is absent, and what may be
// stored in it. Every row of the schema (settings_schema.h) is one of these,
// so a new value is one more row.

namespace settings {

// The keys that hold values. The suite's own keys lie below the local
// machine's root; the viewer keeps its settings per user, and reads the
// keys of its sibling products to find their log files.
enum class KeyKind {
    kSuite,             // Software\Larchmont Software Ltd\Gannet
    kParameters,        // ...\Gannet\Parameters: the global settings
    kAccount,           // ...\Gannet\Collection<n>: one pop account
    kViewer,            // the viewer's own, per user
    kHarbor,            // the sibling product's key
    kHarborParameters,  // its Parameters key
    kThresherPro,       // the other sibling's key
};

enum class ValueType {
    kDword,          // REG_DWORD, unsigned
    kSignedDword,    // REG_DWORD read as a signed number
    kFlag,           // REG_DWORD, 0 off and 1 on (any other number reads as on)
    kBitMask,        // REG_DWORD whose bits are the meanings
    kText,           // REG_SZ
    kScrambledText,  // REG_SZ holding the scrambler's hex form
    kTextList,       // REG_MULTI_SZ
};

// Who assumes a default: the collector (and every other reader), or the
// applet, which may show another one for an absent value or a new account.
enum class Reader { kCollector, kApplet };

// One value an enumeration or a bit mask may take, with its name (one word,
// as a command line would give it) and what it means.
struct Meaning {
    std::uint32_t value;
    const char* name;
    const char* about;
};

struct Range {
    std::int64_t lowest;
    std::int64_t highest;
};

// What a reader assumes when the value is absent; only the member that fits
// the type counts. none: the absence itself means something (see about).
struct Default {
    std::int64_t number = 0;
    const char* text = "";
    std::span<const char* const> list{};
    bool none = false;
};

struct Setting {
    const char* name;
    KeyKind key;
    ValueType type;
    const char* about;
    Default byDefault{};
    // Where the applet assumes another default on purpose, and why.
    std::optional<Default> applet{};
    const char* appletWhy = nullptr;
    // Numbers: what may be stored; absent, the type's whole range.
    std::optional<Range> range{};
    // Enumerations and masks: every value that means something, in the
    // order choices are offered. An enumeration without a range takes only
    // these.
    std::span<const Meaning> meanings{};
    const char* unit = "";

    constexpr const Default& DefaultFor(Reader reader) const {
        return reader == Reader::kApplet && applet ? *applet : byDefault;
    }
    constexpr std::uint32_t Dword(Reader reader = Reader::kCollector) const {
        return static_cast<std::uint32_t>(DefaultFor(reader).number);
    }
    constexpr std::int32_t SignedDword(Reader reader = Reader::kCollector) const {
        return static_cast<std::int32_t>(DefaultFor(reader).number);
    }
    constexpr const char* Text(Reader reader = Reader::kCollector) const {
        return DefaultFor(reader).text;
    }
    constexpr std::span<const char* const> List(Reader reader = Reader::kCollector) const {
        return DefaultFor(reader).list;
    }
};

}  // namespace settings
