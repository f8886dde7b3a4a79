#pragma once

#include <optional>
#include <string>

// The client address of the active dial-up connection, when there is one.
std::optional<std::string> DialUpClientAddress();
