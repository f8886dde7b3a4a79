// Address extraction and the validity test on any field value.
#include "collector/relay/address_parsing.h"
#include "common/event_log.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EventLog log;
    std::string address =
        ParseAddress(std::string_view(reinterpret_cast<const char*>(data), size), log);
    // The extracted address must fit within kMaxAddressLength, however long the field value is.
    if (address.size() > kMaxAddressLength) {
        __builtin_trap();
    }
    for (char c : address) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Each byte must lie from 33 through 127, so no space or control byte gets through, and
        // none may be ',', '>' or ';'.
        if (byte < 33 || byte > 127 || c == ',' || c == '>' || c == ';') {
            __builtin_trap();
        }
    }
    // The result is ignored: the call only has to finish, even on an empty address.
    IsValidAddress(address, "'From' ", log);
    return 0;
}
