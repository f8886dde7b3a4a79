// Base64: decoding any text, and encoding any bytes and back.
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string decoded = Base64Decode(input);
    if (decoded.size() > size) {
        __builtin_trap();
    }
    if (Base64Decode(Base64Encode(input)) != input) {
        __builtin_trap();
    }
    return 0;
}
