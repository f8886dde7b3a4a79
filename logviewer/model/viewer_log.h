#pragma once

#include <ctime>
#include <string>

// The viewer's own day log, its variant of the suite's writer: lines
// "%-8s %c %02d:%02d:%02d 0x%08x %s\r\n" (the program name padded to 8, a
// blank, the letter; 'S' for type 0x0008) in HByymmdd.log of the log folder
// beside the viewer, the mask read once from the gateway's Parameters key,
// and every write serialised across processes by the writers' named lock.
// It records memory allocation errors and trapped exceptions only.
namespace viewer_log {

inline constexpr const char* kHarborParametersKeyPath = "Software\\Norwell\\Harbor\\Parameters";

// One line as written.
std::string FormatLine(const std::string& program, char letter, std::time_t when, unsigned thread,
                       const std::string& text);
char LetterFor(unsigned type);

// Appends an entry when the mask lets its type through.
void Write(unsigned type, const std::string& text);
// "Memory allocation error at line %d of %s" as a system report.
void ReportMemoryError(const char* source, int line);

// The folder the lines go to instead of the one beside the program.
void SetDirectoryForTesting(const std::string& directory);

}  // namespace viewer_log
