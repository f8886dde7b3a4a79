/*
 * Turns the bytes of a hive into UTF-8 text by its byte order mark. UTF-16 of either order is
 * converted, a UTF-8 mark is dropped from the text but kept in byteOrderMark, and anything else is
 * taken as it stands.
 */
#include "platform/hive_encoding.h"

#include <cstdint>

namespace platform {

namespace {

constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";
constexpr std::string_view kLittleEndianMark = "\xff\xfe";
constexpr std::string_view kBigEndianMark = "\xfe\xff";

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // U+00E9 gives 0xC0|3 and 0x80|0x29, that is C3 A9.
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xd800 && unit < 0xdc00;
}

bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xdc00 && unit < 0xe000;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        auto first = static_cast<unsigned char>(bytes[2 * i]);
        auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = unitAt(i);
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            // E.g. D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
            // surrogate is not joined and goes out as a three-byte sequence of its own value.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (unitAt(i + 1) - 0xdc00);
            ++i;
        }
        AppendUtf8(out, unit);
    }
    if (bytes.size() % 2 != 0) {
        // An odd last byte cannot form a unit and is copied unchanged.
        out.push_back(bytes.back());
    }
    return out;
}

DecodedHive DecodeHiveBytes(std::string_view bytes) {
    DecodedHive decoded;
    // The little-endian mark is tested first; either UTF-16 mark is removed and not recorded in
    // byteOrderMark.
    const bool little = bytes.substr(0, 2) == kLittleEndianMark;
    if (little || bytes.substr(0, 2) == kBigEndianMark) {
        bytes.remove_prefix(2);
        // oddLength is set only for UTF-16, measured after the mark is removed.
        decoded.oddLength = bytes.size() % 2 != 0;
        decoded.text = Utf16ToUtf8(bytes, !little);
    } else if (bytes.substr(0, 3) == kUtf8Mark) {
        decoded.byteOrderMark = std::string(kUtf8Mark);
        decoded.text = std::string(bytes.substr(3));
    } else {
        decoded.text = std::string(bytes);
    }
    return decoded;
}

}  // namespace platform
