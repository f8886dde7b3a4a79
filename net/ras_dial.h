#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ras_api.h"

// A user of the Remote Access Service library: the library is loaded when
// the first object is made and freed when the last one goes.
class RasDial {
  public:
    RasDial();
    virtual ~RasDial();
    RasDial(const RasDial&) = delete;
    RasDial& operator=(const RasDial&) = delete;

    // Loads the library and looks up its seven entry points; true only when
    // all were found. Logs what is missing.
    static bool LoadRasApi();

    // The calls, through entry points that may be missing (then: nothing found).
    std::uint32_t EnumConnections(RasConnection* connections, std::uint32_t* bufferSize,
                                  std::uint32_t* count) const;
    std::uint32_t GetProjectionInfo(std::uint32_t connection, std::uint32_t projection,
                                    void* buffer, std::uint32_t* bufferSize) const;
    bool Loaded() const;
};

// The dotted address of the active dial-up connection seen through ras (the
// run's shared binding), or nothing.
std::optional<std::string> DialUpClientAddress(const RasDial& ras);
