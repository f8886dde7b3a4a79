// The readers of msgids.dat and of a UIDL store on any file contents: no
// Message-Id longer than the pipeline keeps, none empty or across lines.
#include <fstream>

#include "collector/stores/seen_stores.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string storeFile = std::string(std::getenv("GANNET_HOME")) + "/store.dat";
    {
        std::ofstream file(storeFile, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const auto& [messageId, time] : LoadMessageIds(storeFile, 1800000000)) {
        if (messageId.empty() || messageId.size() > kLongestMessageId ||
            messageId.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    for (const auto& [uniqueId, time] : LoadUidlStore(storeFile)) {
        if (uniqueId.empty() || uniqueId.find_first_of(" \t\n") != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
