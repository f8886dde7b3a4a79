#pragma once

#include <string>
#include <string_view>

namespace platform {

// 16-bit text (UTF-16 in the given byte order) as 8-bit text (UTF-8). A
// surrogate without its partner keeps its value in the three bytes UTF-8
// would give it, and an odd last byte is kept as it is, so nothing is lost.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// A hive file's bytes as 8-bit text: a file that starts with a UTF-16
// byte-order mark (either order) is turned into UTF-8; a UTF-8 mark is
// taken off and kept, to be written again.
struct DecodedHive {
    std::string text;
    std::string byteOrderMark;  // the UTF-8 mark, or empty
    bool oddLength = false;     // a UTF-16 file that ends in half a character
};
DecodedHive DecodeHiveBytes(std::string_view bytes);

}  // namespace platform
