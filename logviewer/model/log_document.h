#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logviewer/model/day_list.h"
#include "logviewer/model/day_marks.h"
#include "logviewer/model/filter.h"
#include "logviewer/model/log_file.h"
#include "logviewer/model/log_sources.h"
#include "logviewer/model/private_temporary.h"

// What the viewer shows, without any window: the source and its day list,
// the day file loaded (or several days as one, in time order), the filter
// and the filtered copy it is shown through, and the following of today's
// file as it grows.
class LogDocument {
  public:
    LogDocument() = default;
    ~LogDocument();
    LogDocument(const LogDocument&) = delete;
    LogDocument& operator=(const LogDocument&) = delete;

    const LogSource& Source() const { return source_; }
    void SetSource(const LogSource& source) { source_ = source; }

    // The day list read anew from the source's directory (today is the
    // date of now); the Recent Logs and the day box show it.
    void RebuildDays(std::time_t now);
    const std::vector<DayEntry>& Days() const { return days_; }
    int SelectedDay() const { return selected_; }
    // Whether the date of now differs from the one at the last rebuild.
    bool DayChanged(std::time_t now) const;

    // Remote-list mode: the days a remote system listed (names of no day
    // file dropped), without sizes; each day is shown from the transfer copy.
    // It ends with the next local rebuild or ClearDays.
    // The day files' prefix is "HB", or that of the collector's ("GN").
    void ShowRemoteDays(const std::vector<std::string>& names, std::time_t now,
                        const char* prefix = "HB");
    bool RemoteList() const { return remoteList_; }
    // No days and nothing loaded, under the label given.
    void ClearDays(const std::string& label = "<no log>");
    // The name a remote system is asked for: "hb261212.log".
    std::string RemoteName(int index) const;
    // Where a remote day is fetched to: private to this user, removed at the end.
    const std::string& TransferCopyPath() const { return transfer_.Path(); }

    // Loads a day of the list (nothing at all for -1) through the filter.
    void OpenDay(int index) { OpenDays(index, index); }
    // Loads the days of the list from newest to oldest (indices as in Days(),
    // newest first) as one view, oldest first, through the filter; only the
    // newest of them is followed. A remote list shows only the newest.
    // Stopped (see SetStopAsked), it shows the newest day alone and says
    // false.
    bool OpenDays(int newest, int oldest);
    // The oldest day shown (SelectedDay() is the newest).
    int OldestSelectedDay() const { return oldest_; }
    // The days shown, oldest first; empty when none is.
    const std::vector<std::time_t>& ShownDays() const { return shownDays_; }
    // The day a line of the displayed file belongs to (its local midnight).
    std::time_t DayOfLine(std::size_t line) const;
    // The first line shown whose time stamp is at or after a time of day
    // (seconds since midnight) of the oldest day shown; with several days,
    // a later day's lines come after it whatever their time.
    std::optional<std::size_t> FirstLineAtOrAfter(std::int64_t timeOfDay) const;
    // After the directory or the date changed: the list anew, the shown day
    // selected again (its label may now read "Yesterday"). True when the
    // view is locked to the end and a newer day appeared: then that day is
    // opened instead, or, where several days are shown, it joins them.
    bool RefreshDays(std::time_t now, bool locked);

    // Told how far (0 to 1) a filter pass over a whole day has got, so that
    // a long one can show its progress.
    void SetProgress(std::function<void(double)> progress) { progress_ = std::move(progress); }
    // Asked between the steps of opening several days whether to stop.
    void SetStopAsked(std::function<bool()> stop) { stopAsked_ = std::move(stop); }

    // Type boxes and filter text; the shown day is loaded again when they
    // change anything.
    void SetFilter(const FilterFlags& flags, const std::string& text);
    const FilterFlags& Flags() const { return flags_; }
    const std::string& FilterText() const { return filterText_; }
    bool Filtering() const { return filtering_; }
    // How the filter text is read; it takes effect with the next SetFilter.
    void SetFilterSyntax(TextSyntax syntax) { filterSyntax_ = syntax; }
    const TextSyntax& FilterSyntax() const { return filterSyntax_; }
    // The filter's expression reached its match limit on a line: the filter
    // stopped there (LinesSearched() counts the lines before it).
    bool FilterTooCostly() const { return pass_ && pass_->TooCostly(); }
    // The filter was stopped (cancelled) while it ran: it shows what it found
    // up to there and goes no further, not even as the day grows.
    bool FilterStopped() const { return filterStopped_; }
    // The same in one of the earlier days shown with this one.
    bool EarlierDayTooCostly() const { return earlierTooCostly_; }

    // The label of the shown day ("<no log>" when there is none).
    const std::string& Label() const { return label_; }
    // The shown day is today's (its label starts with "Today").
    bool ShowsToday() const;

    // What became of the shown day file since it was loaded.
    enum class DayFileChange {
        kNone,
        // Truncated, or replaced by another file under its name (or back
        // after it was deleted): it was loaded again from its start.
        kStartedAfresh,
        // No file has its name any more: the lines read stay shown and the
        // label says "(deleted)".
        kDeleted,
    };
    // Looks at the shown day file's name and size; run before every follow
    // step.
    DayFileChange CheckDayFile();

    // One follow step: lines appended to the day file pass the filter into
    // the filtered copy, and the new complete lines are indexed. True when
    // lines were added. The label of the shown day follows its size (while
    // filtering, the position the filter reached).
    bool Tail();

    // While filtering: how many lines of the day file the filter has gone
    // through; counted when asked, on from where the last count stopped.
    std::uint64_t LinesSearched();
    // The day to start on in the list: today's rather than a later one.
    int StartingDay(std::time_t now) const { return ::StartingDay(days_, now); }

    // The day file shown, through the filter or not ("" for none).
    const std::string& DayPath() const { return dayPath_; }
    LogFile& Displayed() { return displayed_; }
    const LogFile& Displayed() const { return displayed_; }
    const std::string& FilteredCopyPath() const { return filteredCopy_.Path(); }

    // Where a row shown starts in the day file: through the filter, the
    // line it was copied from.
    std::uint64_t DayOffsetOf(std::size_t row) const;
    // The row showing the line of the day file that starts there; nothing
    // when the filter hides it.
    std::optional<std::size_t> RowOf(std::uint64_t dayOffset) const;
    // The bytes of the day file between two offsets (fewer at its end).
    std::string DayBytes(std::uint64_t from, std::uint64_t to) const;

    // The marks of the shown day (where their lines start in the day file);
    // kept while the viewer runs, dropped when the day file starts afresh.
    bool ToggleMark(std::size_t row);
    bool Marked(std::size_t row) const;
    const DayMarks::Marks& Marks() const;

  private:
    // The files oldest first; the last one is followed. False when asked
    // to stop.
    bool Load(const std::vector<std::string>& paths, const std::string& label);
    bool StopAsked() const { return stopAsked_ && stopAsked_(); }
    // The filter pass from where the last one stopped; the first pass over
    // a day tells its progress.
    void PassFilter(bool tellProgress);
    // Before the followed day: the earlier days' passing lines into the
    // filtered copy, each whole; false when a read or write failed or when
    // asked to stop.
    bool PassEarlierDays();
    // Tells the progress of a filter pass; false when asked to stop.
    bool FilterGoesOn(double done);
    // The label of the days shown: the newest's, and how many before it.
    std::string ShownLabel(const std::string& newestLabel) const;
    void RefreshSizeInLabel();
    // Which day the marks are of: its file, or the remote day's name.
    std::string MarksKey() const;

    LogSource source_;
    std::vector<DayEntry> days_;
    int selected_ = -1;
    int oldest_ = -1;
    std::vector<std::time_t> shownDays_;
    std::vector<std::string> paths_;  // of the days loaded, oldest first
    // While filtering several days: where each day's lines start in the
    // filtered copy, and the lines the filter went through before the last.
    std::vector<std::uint64_t> copyStarts_;
    std::uint64_t earlierBytes_ = 0;
    bool earlierTooCostly_ = false;
    bool filterStopped_ = false;
    // Where the followed day starts among the days shown as one.
    std::uint64_t seriesBase_ = 0;
    std::uint64_t earlierLines_ = 0;
    bool earlierCounted_ = false;
    // The day shown, also while its file is missing from the list.
    std::time_t shownDay_ = -1;
    int rememberedDay_ = -1;
    std::string label_ = "<no log>";
    FilterFlags flags_;
    std::string filterText_;
    TextSyntax filterSyntax_;
    bool filtering_ = false;
    std::string dayPath_;
    int dayFile_ = -1;                         // the day file, read by the filter
    std::optional<FileIdentity> dayIdentity_;  // of the day file loaded
    bool dayDeleted_ = false;
    std::optional<FilterPass> pass_;
    std::uint64_t filtered_ = 0;  // how far the filter got in it
    std::uint64_t counted_ = 0;   // how far the lines searched were counted
    std::uint64_t linesCounted_ = 0;
    PrivateTemporary filteredCopy_;
    PrivateTemporary transfer_;  // written by the remote connection, by name
    bool remoteList_ = false;
    LogFile displayed_;
    LineIndex sources_;  // while filtering: where each row starts in the day file
    DayMarks marks_;
    std::function<void(double)> progress_;
    std::function<bool()> stopAsked_;
};
