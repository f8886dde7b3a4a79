/*
 * Turns stored registry values into listing text and checks decimal input. StoredValueText chooses
 * by the setting's declared type and then by the registry type. DWORDs go through NumberText,
 * which shows a mask, a signed number, or a number with its meaning from the setting. Strings are
 * cut at their first NUL and quoted, and multi-strings become comma-separated quoted members.
 */
#include "setup/config_tool/value_text.h"

#include <cstdio>
#include <cstring>

#include "common/encrypter.h"
#include "settings/setting_check.h"

namespace {

std::uint32_t DwordOf(const std::string& data) {
    std::uint32_t number = 0;
    // This needs four bytes, which the size check before the only call guarantees. The bytes are
    // copied in native byte order.
    std::memcpy(&number, data.data(), sizeof number);
    return number;
}

std::string TextOf(const std::string& data) {
    // When there is no NUL, npos keeps the whole string.
    return data.substr(0, data.find('\0'));
}

std::string ListText(const std::string& data) {
    std::string text;
    std::size_t start = 0;
    // The loop stops at an empty member or at the end of the data. For example, "a\0b\0\0" gives
    // "a" and "b", each quoted and separated by a comma.
    while (start < data.size() && data[start] != '\0') {
        // min turns npos into the data size, so a last member without a terminator is still read
        // whole.
        const std::size_t end = std::min(data.find('\0', start), data.size());
        text.append(text.empty() ? "" : ", ").append(QuotedText(data.substr(start, end - start)));
        start = end + 1;
    }
    return text.empty() ? "(empty)" : text;
}

std::string MaskText(const settings::Setting& setting, std::uint32_t mask) {
    char hex[16];
    // "0x" and eight hex digits plus the NUL fit easily in 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%x", mask);
    std::string names;
    for (const settings::Meaning& bit : setting.meanings) {
        // A meaning is named when any of its bits is set. For example, mask 0x5 with meanings 1
        // "A" and 4 "C" gives "0x5 (A,C)".
        if ((mask & bit.value) != 0) {
            names.append(names.empty() ? "" : ",").append(bit.name);
        }
    }
    std::string text(hex);
    if (!names.empty()) {
        text.append(" (").append(names).append(")");
    }
    return text;
}

std::string NumberText(const settings::Setting* setting, std::uint32_t number) {
    if (setting != nullptr && setting->type == settings::ValueType::kBitMask) {
        return MaskText(*setting, number);
    }
    if (setting != nullptr && setting->type == settings::ValueType::kSignedDword) {
        // The same bits are read as signed, so 0xFFFFFFFF shows as "-1".
        return std::to_string(static_cast<std::int32_t>(number));
    }
    const settings::Meaning* meaning =
        setting != nullptr ? settings::MeaningOf(*setting, number) : nullptr;
    std::string text = std::to_string(number);
    if (meaning != nullptr) {
        text.append(" (").append(meaning->name).append(")");
    }
    return text;
}

}  // namespace

// A plain decimal number, as a spin box takes it.
std::optional<std::int64_t> DecimalNumber(const std::string& text) {
    // At most 12 characters keeps stoll from overflowing. A '-' is allowed only first and never
    // alone, so "-5" passes while "+5", " 5" and "-" fail.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) != std::string::npos ||
        text == "-") {
        return std::nullopt;
    }
    return std::stoll(text);
}

std::string QuotedText(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

std::string StoredValueText(const settings::Setting* setting, const platform::RegValue& value) {
    if (setting != nullptr && setting->type == settings::ValueType::kScrambledText) {
        Encrypter scrambler(kCredentialKey);
        // A credential counts as set only when it is REG_SZ and decrypts to non-empty text; its
        // content is never returned.
        const bool set =
            value.type == platform::kRegSz && !scrambler.Decrypt(TextOf(value.data)).empty();
        return set ? "set" : "unset";
    }
    switch (value.type) {
        case platform::kRegDword:
            // A DWORD of the wrong size falls through to the byte-count text.
            if (value.data.size() == sizeof(std::uint32_t)) {
                return NumberText(setting, DwordOf(value.data));
            }
            break;
        case platform::kRegSz:
            return QuotedText(TextOf(value.data));
        case platform::kRegMultiSz:
            return ListText(value.data);
        default:
            break;
    }
    // For example, 3 bytes of type 4 give "(3 bytes of type 4)".
    std::string text("(");
    text.append(std::to_string(value.data.size()))
        .append(" bytes of type ")
        .append(std::to_string(value.type))
        .append(")");
    return text;
}
