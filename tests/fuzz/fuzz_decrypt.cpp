// The credential scrambler: unscrambling any text, and scrambling back and forth.
#include "common/encrypter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Encrypter scrambler(kCredentialKey);
    if (scrambler.Decrypt(input).size() > size / 2) {
        __builtin_trap();
    }
    std::string plain = input.substr(0, input.find('\0'));
    std::string scrambled = scrambler.Encrypt(plain);
    if (scrambler.Decrypt(scrambled) != plain) {
        __builtin_trap();
    }
    return 0;
}
