/*
 * Builds and reads URL queries as ordered name/value pairs. QueryText percent-encodes every byte
 * outside the unreserved set, ParseQuery splits on "&" and the first "=" and decodes each side,
 * and FieldOf looks a name up.
 */
#include "oauth2/url_query.h"

namespace {

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string Encoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        if (IsUnreserved(c)) {
            encoded += c;
        } else {
            // Unsigned, so a byte such as 0xC3 indexes kHex with 12 and 3, giving "%C3"; a blank
            // gives "%20", never "+".
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xf]);
        }
    }
    return encoded;
}

std::string Decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

std::string QueryText(const QueryFields& fields) {
    std::string query;
    for (const auto& [name, value] : fields) {
        if (!query.empty()) {
            query += '&';
        }
        query += Encoded(name);
        query += '=';
        query += Encoded(value);
    }
    return query;
}

QueryFields ParseQuery(std::string_view query) {
    QueryFields fields;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view field = query.substr(0, end);
        // The first "=" splits, so "a=b=c" gives name "a" and value "b=c"; without "=" the value
        // is empty.
        const std::size_t equals = field.find('=');
        // Empty fields, as in "a=1&&b=2" or after a trailing "&", are skipped.
        if (!field.empty()) {
            fields.emplace_back(
                Decoded(field.substr(0, equals)),
                equals == std::string_view::npos ? "" : Decoded(field.substr(equals + 1)));
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return fields;
}

std::string FieldOf(const QueryFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields) {
        // ParseQuery keeps duplicate names; only the first is found.
        if (field == name) {
            return value;
        }
    }
    return "";
}
