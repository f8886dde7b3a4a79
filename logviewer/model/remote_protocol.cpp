/*
 * Builds and reads the viewer's lines of the remote protocol: the log-in line from the greeting,
 * the filter line, the size in a SEND reply and the day notice. It also converts between
 * FilterFlags and the six-bit type mask. Every function is pure and keeps no state.
 */
#include "logviewer/model/remote_protocol.h"

#include <cstdio>
#include <cstdlib>

#include "common/encrypter.h"
#include "common/ignore_case.h"
#include "common/md5.h"

namespace {

constexpr const char* kPasswordKey = "pebbles";

constexpr std::uint32_t kAll = 1;
constexpr std::uint32_t kInfo = 2;
constexpr std::uint32_t kWarning = 4;
constexpr std::uint32_t kError = 8;
constexpr std::uint32_t kIo = 16;
constexpr std::uint32_t kSystem = 32;
constexpr std::uint32_t kNone = 0;

}  // namespace

std::string RemoteLogInLine(const std::string& greeting, const std::string& password) {
    // For a greeting "x <abc> y", open is 2 and close is 6, so the MD5 is taken over "<abc>"
    // followed by the password. Without a '<', close is set to npos and the PASS form is chosen.
    const std::size_t open = greeting.find('<');
    const std::size_t close = open == std::string::npos ? open : greeting.find('>', open);
    if (close != std::string::npos) {
        return "AUTH " + Md5Hex(greeting.substr(open, close - open + 1) + password);
    }
    return "PASS " + Encrypter(kPasswordKey).Encrypt(password);
}

std::string RemoteFilterLine(std::uint32_t mask) {
    char line[32];
    // The mask is written in lower-case hexadecimal, so a mask of 63 becomes "FILT 3f".
    std::snprintf(line, sizeof line, "FILT %x", mask);
    return line;
}

std::uint32_t RemoteExpectedSize(const std::string& reply) {
    // In "+OK 1234", the number starts at index 4. strtoul skips leading spaces and gives 0 when
    // no digits follow.
    if (reply.size() <= 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::strtoul(reply.c_str() + 4, nullptr, 10));
}

bool IsRemoteDayLine(const std::string& line) {
    return StartsWithIgnoringCase(line, "+DAY");
}

std::uint32_t RemoteMaskOf(const FilterFlags& types) {
    return (types.all ? kAll : kNone) | (types.info ? kInfo : kNone) |
           (types.warning ? kWarning : kNone) | (types.error ? kError : kNone) |
           (types.io ? kIo : kNone) | (types.system ? kSystem : kNone);
}

FilterFlags RemoteTypesOf(std::uint32_t mask) {
    return FilterFlags{(mask & kAll) != 0,   (mask & kInfo) != 0, (mask & kWarning) != 0,
                       (mask & kError) != 0, (mask & kIo) != 0,   (mask & kSystem) != 0};
}

FilterFlags RemoteTypesTransferred(std::uint32_t mask) {
    // 0x3f is the six bits together (1+2+4+8+16+32), so a mask with All marks every type, while a
    // mask of 6 marks only Info and Warning.
    return RemoteTypesOf((mask & kAll) != 0 ? 0x3f : mask);
}
