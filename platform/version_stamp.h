#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The version record every executable of the suite carries in an ELF section
// of its own, so that any program can read another's version from its file.
// The most-significant half holds the first two numbers (16 bits each), the
// least-significant half the last two.
struct VersionStamp {
    std::uint32_t signature;
    std::uint32_t productVersionMs;
    std::uint32_t productVersionLs;
};

inline constexpr std::uint32_t kVersionStampSignature = 0x474e5653;  // "GNVS"
inline constexpr const char* kVersionStampSection = ".gannet_version";

// The stamp of the executable file at path, or nothing when the file cannot
// be read or carries no stamp.
std::optional<VersionStamp> ReadVersionStamp(const std::string& path);

}  // namespace platform
