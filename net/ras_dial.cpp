/*
 * Shares one process-wide binding of the Remote Access Service library among all RasDial objects:
 * a mutex guards it, and a user count decides when the library is loaded and closed. The wrappers
 * call through the looked-up entry points and give an empty answer when one is missing.
 * DialUpClientAddress reads the first connection and its PPP IP projection and turns any such
 * empty answer into nothing.
 */
#include "net/ras_dial.h"

#include <dlfcn.h>

#include <mutex>

#include "common/event_log.h"
#include "platform/install_layout.h"
#include "platform/shared_library.h"

namespace {

// The entry points in the order they are looked up; only two are ever called.
constexpr const char* kEntryNames[] = {
    "RasDialA",
    "RasHangUpA",
    "RasGetConnectStatusA",
    "RasGetErrorStringA",
    "RasEnumConnectionsA",
    "RasEnumEntriesA",
    "RasGetProjectionInfoA",
};
// Indexes into kEntryNames and Binding::entries: 4 is RasEnumConnectionsA, 6 is
// RasGetProjectionInfoA.
constexpr int kEnumConnections = 4;
constexpr int kGetProjectionInfo = 6;

struct Binding {
    std::mutex mutex;
    void* library = nullptr;
    // One slot per name in kEntryNames, in the same order; null for a name that was not found.
    void* entries[7] = {};
    int users = 0;
};

Binding& TheBinding() {
    static Binding binding;
    return binding;
}

}  // namespace

RasDial::RasDial() {
    Binding& binding = TheBinding();
    std::lock_guard<std::mutex> lock(binding.mutex);
    // Loading is tried only when no other object exists, so a failed load is not retried by
    // objects made while others still live.
    if (binding.library == nullptr && binding.users == 0) {
        LoadRasApi();
    }
    ++binding.users;
}

RasDial::~RasDial() {
    Binding& binding = TheBinding();
    std::lock_guard<std::mutex> lock(binding.mutex);
    // Only the last object unloads. Every entry is cleared too, even when dlclose fails, so the
    // wrappers then see missing entry points rather than stale addresses.
    if (--binding.users == 0 && binding.library != nullptr) {
        if (dlclose(binding.library) != 0) {
            ReportSystemError("RasDial", __LINE__, 0);
        }
        binding.library = nullptr;
        for (void*& entry : binding.entries) {
            entry = nullptr;
        }
    }
}

// Called with the binding's mutex held.
bool RasDial::LoadRasApi() {
    Binding& binding = TheBinding();
    EventLog log;
    int error = 0;
    binding.library = platform::LoadSharedLibrary(
        platform::CurrentLayout().libraryDirectory + "/" + kRasLibraryFile, &error);
    if (binding.library == nullptr) {
        LogFormat(log, kLogError, "Unable to load RASAPI32.DLL, system error %d", error);
        return false;
    }
    bool all = true;
    // A missing entry is logged and left null, but the remaining names are still looked up and the
    // library stays loaded.
    for (int i = 0; i < 7; ++i) {
        binding.entries[i] = dlsym(binding.library, kEntryNames[i]);
        if (binding.entries[i] == nullptr) {
            LogFormat(log, kLogSystemReport, "Unable to locate %s in RASAPI32.DLL", kEntryNames[i]);
            all = false;
        }
    }
    return all;
}

bool RasDial::Loaded() const {
    return TheBinding().library != nullptr;
}

std::uint32_t RasDial::EnumConnections(RasConnection* connections, std::uint32_t* bufferSize,
                                       std::uint32_t* count) const {
    auto entry = reinterpret_cast<RasEnumConnectionsEntry>(TheBinding().entries[kEnumConnections]);
    if (entry == nullptr) {
        *count = 0;
        return 0;
    }
    return entry(connections, bufferSize, count);
}

std::uint32_t RasDial::GetProjectionInfo(std::uint32_t connection, std::uint32_t projection,
                                         void* buffer, std::uint32_t* bufferSize) const {
    auto entry =
        reinterpret_cast<RasGetProjectionInfoEntry>(TheBinding().entries[kGetProjectionInfo]);
    if (entry == nullptr) {
        // buffer must hold a RasPppIp: it gets kRasNotImplemented as its error with a zero result,
        // so DialUpClientAddress sees a failed projection rather than a call error.
        static_cast<RasPppIp*>(buffer)->error = kRasNotImplemented;
        return 0;
    }
    return entry(connection, projection, buffer, bufferSize);
}

std::optional<std::string> DialUpClientAddress(const RasDial& ras) {
    if (!ras.Loaded()) {
        return std::nullopt;
    }
    EventLog log;
    // Room for one connection only, whose handle is used below; a nonzero result is logged and
    // gives nothing.
    RasConnection connection{};
    connection.size = sizeof connection;
    std::uint32_t size = sizeof connection;
    std::uint32_t count = 0;
    std::uint32_t result = ras.EnumConnections(&connection, &size, &count);
    if (result != 0) {
        LogFormat(log, kLogError, "RasEnumConnections returned %d", static_cast<int>(result));
        return std::nullopt;
    }
    if (count == 0) {
        return std::nullopt;
    }
    RasPppIp projection{};
    projection.size = sizeof projection;
    size = sizeof projection;
    result = ras.GetProjectionInfo(connection.handle, kRasProjectionPppIp, &projection, &size);
    if (result != 0) {
        LogFormat(log, kLogError, "RasGetProjectionInfo returned %d", static_cast<int>(result));
        return std::nullopt;
    }
    if (projection.error != 0) {
        return std::nullopt;
    }
    // The last byte is forced to a terminator, so the string copy stops inside the buffer even
    // when the library filled all of it.
    projection.ipAddress[sizeof projection.ipAddress - 1] = '\0';
    return std::string(projection.ipAddress);
}
