#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/hive_format.h"

namespace platform {

// The syntax of one line of a hive file, read and written.

std::string_view TrimLeft(std::string_view text);
// Also drops the carriage return of a CR LF line end.
std::string_view TrimRight(std::string_view text);

bool IsHeaderLine(std::string_view line);
bool IsUnicodeHeaderLine(std::string_view line);

// Whether a hex value line goes on on the next line (it ends in "\").
bool ContinuesOnNextLine(std::string_view line);

// A section line "[<root>\<path>]".
struct SectionLine {
    enum class Kind { kOwn, kOther, kUnended } kind;
    std::string path;  // normalised, for kOwn
};
SectionLine ParseSectionLine(std::string_view line, std::string_view rootName);

// A value line: "Name"=data or @=data. A deletion ("Name"=-) is not a value.
// With unicodeStrings (a "Version 5.00" file) the hex data of the string
// types is 16-bit text and is turned into 8-bit text.
std::optional<HiveValue> ParseValueLine(std::string_view line, bool unicodeStrings);

void AppendSectionLine(std::string& out, std::string_view rootName, std::string_view path,
                       std::string_view newline);
void AppendValueLine(std::string& out, const HiveValue& value, std::string_view newline);

}  // namespace platform
