/*
 * Keeps each day's marks as line-start offsets in a set, so they are ordered as the day's lines
 * are. NextMark walks that order for jumps and asks the caller which marks the current filter
 * shows.
 */
#include "logviewer/model/day_marks.h"

bool DayMarks::Toggle(const std::string& day, std::uint64_t line) {
    // operator[] makes an empty entry for an unknown day. When the last mark is removed, that
    // entry is erased, so no empty sets are kept.
    Marks& marks = marks_[day];
    if (marks.erase(line) != 0) {
        if (marks.empty()) {
            marks_.erase(day);
        }
        return false;
    }
    marks.insert(line);
    return true;
}

const DayMarks::Marks& DayMarks::Of(const std::string& day) const {
    // A shared empty set lets Of return a reference even for a day that has no marks.
    static const Marks kNone;
    const auto found = marks_.find(day);
    return found == marks_.end() ? kNone : found->second;
}

std::optional<MarkJump> NextMark(
    const DayMarks::Marks& marks, std::uint64_t from, bool down,
    const std::function<std::optional<std::size_t>(std::uint64_t)>& rowOf) {
    const auto shown = [&rowOf](auto first, auto last) -> std::optional<std::size_t> {
        for (; first != last; ++first) {
            if (std::optional<std::size_t> row = rowOf(*first)) {
                return row;
            }
        }
        return std::nullopt;
    };
    if (down) {
        if (std::optional<std::size_t> row = shown(marks.upper_bound(from), marks.end())) {
            return MarkJump{*row, false};
        }
        // upper_bound includes from itself in this wrap-round range, so the line itself comes
        // last. Example: with marks 10, 20, 30 and from 20, going down tries 30, then 10, then 20.
        if (std::optional<std::size_t> row = shown(marks.begin(), marks.upper_bound(from))) {
            return MarkJump{*row, true};
        }
        return std::nullopt;
    }
    // lower_bound leaves from out, so going up first tries the marks strictly before it, nearest
    // first. The wrap then runs from the last mark down to from.
    const auto before = std::make_reverse_iterator(marks.lower_bound(from));
    if (std::optional<std::size_t> row = shown(before, marks.rend())) {
        return MarkJump{*row, false};
    }
    if (std::optional<std::size_t> row = shown(marks.rbegin(), before)) {
        return MarkJump{*row, true};
    }
    return std::nullopt;
}
