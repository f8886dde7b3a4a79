#pragma once

#include <string>
#include <vector>

// The drop-down lists of the Find and Filter boxes: at most 20 entries,
// most recent first, entries compared without case.
inline constexpr std::size_t kBoxListLength = 20;

// Puts text at the top of the list: an equal entry moves up, else the
// oldest goes when the list is full.
void RecordAtTop(std::vector<std::string>& list, const std::string& text);

// Makes text the current one and records it at the top of the list (an equal
// entry moves up; the oldest goes when the list is full). False, and nothing
// changes, when text equals the current text.
bool RecordInBoxList(std::vector<std::string>& list, std::string& current, const std::string& text);
