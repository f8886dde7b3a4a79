#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

// The lines a user marked, per day file, while the viewer runs: each mark
// is where its line starts in the day file, so it stays on its line however
// the day grows and whatever filter shows it.
class DayMarks {
  public:
    using Marks = std::set<std::uint64_t>;

    // True when the line is marked now.
    bool Toggle(const std::string& day, std::uint64_t line);
    const Marks& Of(const std::string& day) const;
    // The day file was started afresh: its lines are others now.
    void Forget(const std::string& day) { marks_.erase(day); }

  private:
    std::map<std::string, Marks> marks_;
};

// The next mark after (or before) a line in the order of the day, wrapping
// round once, among the marks shown: rowOf answers the row a mark is shown
// on, or nothing when the filter hides it. The line itself is looked at
// last. Its row, and whether the search went round.
struct MarkJump {
    std::size_t row = 0;
    bool wrapped = false;
};
std::optional<MarkJump> NextMark(
    const DayMarks::Marks& marks, std::uint64_t from, bool down,
    const std::function<std::optional<std::size_t>(std::uint64_t)>& rowOf);
