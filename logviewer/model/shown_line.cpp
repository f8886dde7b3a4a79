/*
 * Prepares one log line for display as a sequence of characters. A line that is entirely valid
 * UTF-8 is decoded into code points, together with each one's starting byte. Any other line is
 * taken byte for byte as Latin-1. Lines longer than kWholeLineLimit are not loaded; Characters
 * then reads only the requested slice from the LogFile. ByteOf and ColumnOf convert between
 * columns and byte offsets, and Utf8Text returns a column range as UTF-8.
 */
#include "logviewer/model/shown_line.h"

#include <algorithm>

#include "logviewer/model/log_file.h"

namespace {

// The length of the sequence a lead byte starts, 0 for no lead byte.
std::size_t SequenceLength(unsigned char lead) {
    // Continuation bytes 0x80 to 0xBF, and the leads 0xC0, 0xC1 and 0xF5 upward, return 0 because
    // they cannot start a valid sequence.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The character of the sequence at bytes[at]; 0xFFFFFFFF when it is malformed.
char32_t DecodeAt(std::string_view bytes, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    length = SequenceLength(lead);
    // A sequence cut off by the end of the bytes counts as malformed.
    if (length == 0 || at + length > bytes.size()) {
        return 0xFFFFFFFF;
    }
    if (length == 1) {
        return lead;
    }
    // 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For
    // C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t character = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        character = (character << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
    // UTF-16 surrogates.
    if (character < kSmallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    return character;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        if (DecodeAt(bytes, at, length) == 0xFFFFFFFF) {
            return false;
        }
        at += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

ShownLine::ShownLine(const LogFile& file, std::size_t line) : file_(file), line_(line) {
    // For a line past the end of the file, no bytes are read; the line is treated as whole and
    // empty of decoded characters.
    if (line >= file.LineCount()) {
        whole_ = true;
        return;
    }
    bytes_ = file.LineLength(line);
    length_ = bytes_;
    // A long line returns before whole_ is set, so utf8_ is not set and Characters reads its
    // columns from the file as bytes on each call.
    if (bytes_ > kWholeLineLimit) {
        return;
    }
    whole_ = true;
    const std::string text = file.LineText(line);
    // The byte count is taken again from the text actually read.
    bytes_ = text.size();
    utf8_ = IsValidUtf8(text);
    characters_.reserve(text.size());
    if (!utf8_) {
        characters_.assign(text.begin(), text.end());
        for (char32_t& c : characters_) {
            c &= 0xFF;  // the bytes of a Latin-1 line are its characters
        }
        length_ = characters_.size();
        return;
    }
    // starts_ holds one entry per character plus an end entry, so ByteOf(length_) gives the line's
    // byte length. For "aé" it is [0, 1, 3].
    starts_.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        characters_.push_back(DecodeAt(text, at, length));
        starts_.push_back(static_cast<std::uint32_t>(at));
        at += length;
    }
    starts_.push_back(static_cast<std::uint32_t>(text.size()));
    length_ = characters_.size();
}

std::u32string ShownLine::Characters(std::size_t column, std::size_t count) const {
    if (column >= length_) {
        return std::u32string();
    }
    count = std::min(count, length_ - column);
    if (whole_) {
        return characters_.substr(column, count);
    }
    // The columns of an unloaded line are its bytes, so the slice is read by byte offset.
    const std::string piece = file_.LineText(line_, column, count);
    std::u32string characters(piece.begin(), piece.end());
    for (char32_t& c : characters) {
        c &= 0xFF;
    }
    return characters;
}

std::size_t ShownLine::ByteOf(std::size_t column) const {
    column = std::min(column, length_);
    // In a Latin-1 or unloaded line, each column is one byte.
    return utf8_ ? starts_[column] : column;
}

std::size_t ShownLine::ColumnOf(std::size_t byte) const {
    // With starts_ [0, 1, 3], byte 2 finds upper_bound at index 2, giving column 1 (the é). Byte 3
    // gives column 2, the end.
    byte = std::min(byte, bytes_);
    if (!utf8_) {
        return byte;
    }
    // The character the byte belongs to.
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), byte) -
                                    starts_.begin()) -
           1;
}

std::string ShownLine::Utf8Text(std::size_t from, std::size_t to) const {
    std::string text;
    if (utf8_) {
        // UTF-8 lines are copied straight from the file between the start bytes of the two
        // columns.
        return file_.LineText(line_, ByteOf(from), ByteOf(to) - ByteOf(from));
    }
    // Other lines are re-encoded character by character, so the byte E9 becomes C3 A9. When to is
    // not after from, the result is empty.
    for (char32_t c : Characters(from, to > from ? to - from : 0)) {
        AppendUtf8(text, c);
    }
    return text;
}
