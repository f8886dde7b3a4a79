// The hive reader takes any text: reading what it writes gives the same text.
#include <string_view>

#include "platform/hive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::HiveModel model = platform::ParseHive(text, "HKEY_LOCAL_MACHINE");
    std::string written = platform::SerializeHive(model, "HKEY_LOCAL_MACHINE");
    platform::HiveModel again = platform::ParseHive(written, "HKEY_LOCAL_MACHINE");
    if (platform::SerializeHive(again, "HKEY_LOCAL_MACHINE") != written) {
        __builtin_trap();
    }
    return 0;
}
