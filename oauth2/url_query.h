#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The query of a URL: its fields percent-encoded to build one, decoded to
// read one.

using QueryFields = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." with every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string QueryText(const QueryFields& fields);

// The fields of a query ("a=1&b=%2F"; "+" is a blank), in their order;
// a malformed %XX is kept as it stands.
QueryFields ParseQuery(std::string_view query);

// The value of the first field called name, empty when there is none.
std::string FieldOf(const QueryFields& fields, std::string_view name);
