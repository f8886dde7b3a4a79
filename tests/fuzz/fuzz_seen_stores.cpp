// The readers of msgids.dat and of a UIDL store on any file contents.
#include <fstream>

#include "collector/seen_stores.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietMachine();
    gFile = std::string(std::getenv("GANNET_HOME")) + "/store.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(gFile, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const auto& [messageId, time] : LoadMessageIds(gFile, 1800000000)) {
        if (messageId.empty() || messageId.size() > 127 ||
            messageId.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    for (const auto& [uniqueId, time] : LoadUidlStore(gFile)) {
        if (uniqueId.empty() || uniqueId.find_first_of(" \t\n") != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
