#pragma once

#include <cstdint>
#include <string>

#include "logviewer/model/filter.h"

// The viewer's side of the remote log protocol, line by line.

// The log-in line for a greeting: "AUTH " and the MD5 of the challenge (the
// greeting's text from its '<' through the next '>') followed by the
// password, when the greeting holds one; else "PASS " and the password
// scrambled with the key "pebbles". Without the line end. A '<' without a
// '>' after it counts as no challenge.
std::string RemoteLogInLine(const std::string& greeting, const std::string& password);

// "FILT" and the type mask in lower-case hexadecimal.
std::string RemoteFilterLine(std::uint32_t mask);

// The expected size in a SEND reply: its decimal number from the fifth
// character on (0 when there is none).
std::uint32_t RemoteExpectedSize(const std::string& reply);

// Whether a line on the command connection while following only announces
// a new day ("+DAY", case ignored); any other line makes the viewer reconnect.
bool IsRemoteDayLine(const std::string& line);

// The type mask's bits: All 1, Info 2, Warning 4, Error 8, I/O 16, System 32.
std::uint32_t RemoteMaskOf(const FilterFlags& types);
FilterFlags RemoteTypesOf(std::uint32_t mask);

// The types a transfer under this mask can hold: every one with All, else
// those asked for.
FilterFlags RemoteTypesTransferred(std::uint32_t mask);
