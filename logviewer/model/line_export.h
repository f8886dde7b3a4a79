#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Lines of a day written out (to a file, or to the clipboard's text) a
// block at a time, as they stand in the file: memory stays bounded by the
// block however much is written.
using ExportReader = std::function<std::string(std::uint64_t from, std::uint64_t to)>;
// Takes the next piece; false when it cannot (a failed write, a limit
// reached): the export stops there.
using ExportSink = std::function<bool(std::string_view)>;

inline constexpr std::size_t kExportBlock = 1 << 20;

// The bytes [from, to) as read.
bool ExportRange(const ExportReader& read, std::uint64_t from, std::uint64_t to,
                 const ExportSink& sink);
// The line starting at start, with its line end (CR LF, LF or CR alone),
// however long; a last line without one ends where the file does.
bool ExportLine(const ExportReader& read, std::uint64_t start, const ExportSink& sink);

// A sink that gathers at most limit bytes into text; one piece more makes
// it refuse.
ExportSink GatherAtMost(std::string& text, std::size_t limit);
