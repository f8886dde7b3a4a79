#pragma once

// The interface of the Remote Access Service stand-in, a shared library of
// the suite that the collector loads at run time by its fixed name. Its
// records keep the sizes the collector has always passed.
#include <cstdint>

extern "C" {

struct RasConnection {
    std::uint32_t size;  // 412
    std::uint32_t handle;
    char entryName[257];
    char deviceType[17];
    char deviceName[129];
};

struct RasPppIp {
    std::uint32_t size;  // 40
    std::uint32_t error;
    char ipAddress[16];        // this machine's address on the link
    char serverIpAddress[16];  // the far end's
};

typedef std::uint32_t (*RasEnumConnectionsEntry)(RasConnection* connections,
                                                 std::uint32_t* bufferSize, std::uint32_t* count);
typedef std::uint32_t (*RasGetProjectionInfoEntry)(std::uint32_t connection,
                                                   std::uint32_t projection, void* buffer,
                                                   std::uint32_t* bufferSize);
}

static_assert(sizeof(RasConnection) == 412, "the record size the callers pass");
static_assert(sizeof(RasPppIp) == 40, "the record size the callers pass");

inline constexpr std::uint32_t kRasProjectionPppIp = 0x8021;
inline constexpr std::uint32_t kRasBufferTooSmall = 603;
inline constexpr std::uint32_t kRasInvalidHandle = 6;
inline constexpr std::uint32_t kRasInvalidParameter = 87;
inline constexpr std::uint32_t kRasNotImplemented = 120;
inline constexpr const char* kRasLibraryFile = "librasapi32.so";
