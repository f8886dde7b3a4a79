/*
 * Shows one log day, or several consecutive days joined into one series, indexed straight from the
 * day files or passed through a filter whose matching lines go to a separate copy that is
 * displayed instead. OpenDays turns a newest-to-oldest range of the day list into paths ordered
 * oldest first and hands them to Load, which resets the per-view state before reading. Series
 * offsets, where an earlier day lacking a final line end gets one added, tie rows, marks and
 * filtered rows to their source lines. Tail, CheckDayFile and RefreshDays keep the view current as
 * the newest day grows or changes, or as the date moves on.
 */
#include "logviewer/model/log_document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/ignore_case.h"
#include "logviewer/model/time_jump.h"

namespace {

constexpr std::size_t kCountBlock = 1 << 20;

// The bytes a day that is not the last takes among several shown as one:
// its size, and one more for the line end that closes a last line
// without one (as LogFile counts them).
std::uint64_t SeriesExtent(int source, std::uint64_t size) {
    char last = '\n';
    // A failed read counts as a line end, so nothing is added; a 100-byte file ending in "x" takes
    // 101.
    if (size > 0 && pread(source, &last, 1, static_cast<off_t>(size - 1)) != 1) {
        last = '\n';
    }
    return size + (last == '\n' || last == '\r' ? 0 : 1);
}

std::uint64_t TotalSize(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        struct stat info {};
        total += stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    return total;
}

// The lines of a whole file: its line feeds, and a last line without one.
std::uint64_t CountLines(const std::string& path, std::vector<char>& block) {
    // A file that fails to open, or is empty, has no lines. "a\nb" has one line feed plus a last
    // line without one, giving 2. Only line feeds are counted.
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t lines = 0;
    char last = '\n';
    for (ssize_t count = 0;
         source >= 0 && (count = read(source, block.data(), block.size())) > 0;) {
        lines += static_cast<std::uint64_t>(std::count(block.data(), block.data() + count, '\n'));
        last = block[static_cast<std::size_t>(count) - 1];
    }
    if (source >= 0) {
        close(source);
    }
    return lines + (last == '\n' ? 0 : 1);
}

// The last line of a day that is over, which ends without a line end: it
// is whole as it stands, so it goes through the filter with one added.
bool PassLastLine(int source, std::uint64_t from, std::uint64_t size, const FilterFlags& flags,
                  std::string_view text, TextSyntax syntax, int copy) {
    // The rest of the day from from on is copied into an anonymous memory file, closed with an LF,
    // and run through a filter of its own that writes to copy. The result is false when the memory
    // file, the copy or the run fails.
    const int line = memfd_create("tideview-last-line", MFD_CLOEXEC);
    if (line < 0) {
        return false;
    }
    std::vector<char> block(kCountBlock);
    bool copied = true;
    for (std::uint64_t at = from; copied && at < size;) {
        const ssize_t count =
            pread(source, block.data(),
                  static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at)),
                  static_cast<off_t>(at));
        copied = count > 0 && write(line, block.data(), static_cast<std::size_t>(count)) == count;
        at += count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    FilterPass pass(flags, text, syntax);
    std::uint64_t position = 0;
    copied = copied && write(line, "\n", 1) == 1 && pass.Run(line, &position, copy);
    close(line);
    return copied;
}

int DayOfMonth(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_mday;
}

}  // namespace

LogDocument::~LogDocument() {
    displayed_.Close();
    if (dayFile_ >= 0) {
        close(dayFile_);
    }
}

void LogDocument::RebuildDays(std::time_t now) {
    // The day of the month is kept so DayChanged can tell when the date has moved on.
    rememberedDay_ = DayOfMonth(now);
    days_ = ListDays(source_.directory, DayFilePrefix(source_.kind), now);
    selected_ = -1;
    remoteList_ = false;
}

void LogDocument::ShowRemoteDays(const std::vector<std::string>& names, std::time_t now,
                                 const char* prefix) {
    rememberedDay_ = DayOfMonth(now);
    days_.clear();
    for (const std::string& name : names) {
        // Names that do not parse with prefix are left out; the rest are kept newest first.
        if (std::optional<DayDate> date = ParseDayFileName(name, prefix)) {
            const std::time_t midnight = MidnightOf(*date);
            InsertNewestFirst(days_, DayEntry{midnight, DayLabel(midnight, now), name});
        }
    }
    selected_ = -1;
    remoteList_ = true;
}

void LogDocument::ClearDays(const std::string& label) {
    days_.clear();
    remoteList_ = false;
    OpenDay(-1);
    label_ = label;
}

std::string LogDocument::RemoteName(int index) const {
    return DayFileName("hb", days_.at(static_cast<std::size_t>(index)).midnight);
}

bool LogDocument::DayChanged(std::time_t now) const {
    return DayOfMonth(now) != rememberedDay_;
}

bool LogDocument::OpenDays(int newest, int oldest) {
    const int count = static_cast<int>(days_.size());
    if (newest < 0 || newest >= count) {
        selected_ = oldest_ = -1;
        shownDay_ = -1;
        shownDays_.clear();
        Load({}, "<no log>");
        return true;
    }
    // A remote system sends one day at a time, into the one transfer copy.
    oldest_ = remoteList_ ? newest : std::clamp(oldest, newest, count - 1);
    selected_ = newest;
    shownDay_ = days_[static_cast<std::size_t>(newest)].midnight;
    shownDays_.clear();
    std::vector<std::string> paths;
    // The list runs newest first, so walking from oldest_ down to newest gives paths and
    // shownDays_ oldest first; newest 2 with oldest 5 opens days 5, 4, 3 and 2.
    for (int index = oldest_; index >= newest; --index) {
        const DayEntry& day = days_[static_cast<std::size_t>(index)];
        shownDays_.push_back(day.midnight);
        paths.push_back(remoteList_ ? transfer_.Path() : source_.directory + "/" + day.fileName);
    }
    if (Load(paths, ShownLabel(days_[static_cast<std::size_t>(newest)].label))) {
        return true;
    }
    // A stopped load falls back to the newest day alone. The stop callback is cleared for that
    // load so it is not stopped too, and restored afterwards.
    const std::function<bool()> stop = std::exchange(stopAsked_, {});
    OpenDays(newest, newest);
    stopAsked_ = stop;
    return false;
}

// The target is timeOfDay added to the oldest shown day's midnight, on the same scale as the keys
// below.
std::optional<std::size_t> LogDocument::FirstLineAtOrAfter(std::int64_t timeOfDay) const {
    if (shownDays_.empty()) {
        return std::nullopt;
    }
    // Each line's day and time as one count of seconds, which never goes
    // down across the days shown.
    return ::FirstLineAtOrAfter(
        displayed_.LineCount(),
        [this](std::size_t line) -> std::optional<std::int64_t> {
            // Only the time columns are read; a line without a readable time gives no key.
            const std::optional<std::int64_t> time =
                TimeOfLine(displayed_.LineText(line, 0, kTimeColumn + kTimeWidth));
            if (!time) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(DayOfLine(line)) + *time;
        },
        static_cast<std::int64_t>(shownDays_.front()) + timeOfDay);
}

std::string LogDocument::ShownLabel(const std::string& newestLabel) const {
    // Three days shown under "Today" give "Today + 2 days before".
    const std::size_t earlier = shownDays_.empty() ? 0 : shownDays_.size() - 1;
    if (earlier == 0) {
        return newestLabel;
    }
    return newestLabel + " + " + std::to_string(earlier) + (earlier == 1 ? " day" : " days") +
           " before";
}

std::time_t LogDocument::DayOfLine(std::size_t line) const {
    if (shownDays_.empty()) {
        return -1;
    }
    std::size_t part = 0;
    // A filtered line's day comes from where its text starts in the filtered copy: with
    // copyStarts_ {0, 500, 900}, a line starting at 600 falls in part 1.
    if (filtering_) {
        const std::uint64_t start = displayed_.LineStart(line);
        part = static_cast<std::size_t>(
            std::upper_bound(copyStarts_.begin(), copyStarts_.end(), start) - copyStarts_.begin());
        part = part == 0 ? 0 : part - 1;
    } else {
        part = displayed_.PartOf(line);
    }
    return shownDays_[std::min(part, shownDays_.size() - 1)];
}

bool LogDocument::RefreshDays(std::time_t now, bool locked) {
    // The oldest shown day is kept before RebuildDays resets the list and the selection.
    const std::time_t oldestDay = shownDays_.empty() ? -1 : shownDays_.front();
    RebuildDays(now);
    for (std::size_t i = 0; i < days_.size(); ++i) {
        if (days_[i].midnight == shownDay_) {
            int oldest = static_cast<int>(i);
            // oldest walks to the index of the oldest shown day, or to the list's end when that
            // day is no longer listed.
            while (oldest + 1 < static_cast<int>(days_.size()) &&
                   days_[static_cast<std::size_t>(oldest)].midnight > oldestDay) {
                ++oldest;
            }
            const int start = StartingDay(now);
            // When locked and the starting day is another one, the view moves there and true is
            // returned; otherwise only the selection is restored.
            if (locked && static_cast<int>(i) != start) {
                // One day gives way to the new one; several take it in.
                OpenDays(start, shownDays_.size() > 1 ? oldest : start);
                return true;
            }
            selected_ = static_cast<int>(i);
            oldest_ = oldest;
            label_ = ShownLabel(days_[i].label);
            return false;
        }
    }
    return false;
}

void LogDocument::SetFilter(const FilterFlags& flags, const std::string& text) {
    flags_ = flags;
    filterText_ = text;
    OpenDays(selected_, oldest_);
}

bool LogDocument::ShowsToday() const {
    return StartsWithIgnoringCase(label_, "Today");
}

// The per-view fields are reset first, so no file, pass or count of the previous load carries
// over.
bool LogDocument::Load(const std::vector<std::string>& paths, const std::string& label) {
    label_ = label;
    displayed_.Close();
    if (dayFile_ >= 0) {
        close(dayFile_);
        dayFile_ = -1;
    }
    paths_ = paths;
    dayPath_ = paths.empty() ? std::string() : paths.back();
    dayIdentity_.reset();
    dayDeleted_ = false;
    pass_.reset();
    filtering_ = FilterActive(flags_, filterText_);
    sources_.Clear();
    filtered_ = 0;
    counted_ = 0;
    linesCounted_ = 0;
    copyStarts_.clear();
    earlierBytes_ = 0;
    earlierTooCostly_ = false;
    filterStopped_ = false;
    seriesBase_ = 0;
    earlierLines_ = 0;
    earlierCounted_ = false;
    if (paths.empty()) {
        return true;
    }
    if (!filtering_) {
        displayed_.OpenSeries(paths);
        dayIdentity_ = displayed_.Identity();
        std::function<bool(std::uint64_t)> going;
        if (progress_ || stopAsked_) {
            // Progress is set up only when someone listens or can stop the load; the total is at
            // least 1, so an empty series does not divide by zero.
            const double total = static_cast<double>(std::max<std::uint64_t>(1, TotalSize(paths)));
            going = [this, total](std::uint64_t offset) {
                if (progress_) {
                    progress_(std::min(1.0, static_cast<double>(offset) / total));
                }
                return !StopAsked();
            };
        }
        displayed_.IndexNewLines(going);
        return !StopAsked();
    }
    // With a filter, the newest day is read through dayFile_ and the lines that pass are written
    // to filteredCopy_, which is what gets displayed.
    dayFile_ = open(dayPath_.c_str(), O_RDONLY | O_CLOEXEC);
    dayIdentity_ = IdentityOf(dayFile_);
    if (dayFile_ < 0 || filteredCopy_.Descriptor() < 0 ||
        ftruncate(filteredCopy_.Descriptor(), 0) != 0) {
        // Without the day file or the copy, the view stays closed and empty.
        return true;
    }
    // ftruncate leaves the file offset where it was, so it is moved back to the start before
    // anything is written.
    lseek(filteredCopy_.Descriptor(), 0, SEEK_SET);
    // A filter stopped (cancelled) shows what it found up to there, and
    // goes no further.
    if (!PassEarlierDays() && !filterStopped_) {
        return true;
    }
    // pass_ stays alive for the newest day so that Tail can go on filtering what is appended
    // later.
    if (!filterStopped_) {
        pass_.emplace(flags_, filterText_, filterSyntax_);
        pass_->RecordSources(&sources_, seriesBase_);
        PassFilter(true);
    }
    displayed_.Open(filteredCopy_.Path());
    displayed_.IndexNewLines();
    return true;
}

void LogDocument::PassFilter(bool tellProgress) {
    FilterPass& pass = *pass_;
    struct stat info {};
    // Without a listener, or when the day file cannot be stat'ed, the pass runs without progress,
    // and filterStopped_ is left as it was.
    if (!tellProgress || (!progress_ && !stopAsked_) || fstat(dayFile_, &info) != 0) {
        pass.Run(dayFile_, &filtered_, filteredCopy_.Descriptor());
        return;
    }
    // Progress spans the earlier days and this one: with 300 earlier bytes and a 700-byte day,
    // position 200 reports 0.5.
    const double size = static_cast<double>(
        std::max<std::uint64_t>(1, earlierBytes_ + static_cast<std::uint64_t>(info.st_size)));
    pass.Run(dayFile_, &filtered_, filteredCopy_.Descriptor(),
             [this, size](std::uint64_t position) {
                 return FilterGoesOn(static_cast<double>(earlierBytes_ + position) / size);
             });
    filterStopped_ = pass.Stopped();
}

bool LogDocument::FilterGoesOn(double done) {
    if (progress_) {
        progress_(std::min(1.0, done));
    }
    return !StopAsked();
}

bool LogDocument::PassEarlierDays() {
    const int copy = filteredCopy_.Descriptor();
    const std::uint64_t total = TotalSize(paths_);
    for (std::size_t day = 0; day + 1 < paths_.size(); ++day) {
        // Marks where this day's output begins in the copy, for DayOfLine; one more entry is
        // pushed after the loop for the newest day.
        copyStarts_.push_back(static_cast<std::uint64_t>(lseek(copy, 0, SEEK_CUR)));
        const int source = open(paths_[day].c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            continue;  // gone since it was listed: no lines
        }
        std::function<bool(std::uint64_t)> progress;
        if (progress_ || stopAsked_) {
            progress = [this, total](std::uint64_t position) {
                return FilterGoesOn(static_cast<double>(earlierBytes_ + position) /
                                    static_cast<double>(std::max<std::uint64_t>(1, total)));
            };
        }
        FilterPass pass(flags_, filterText_, filterSyntax_);
        // Each pass records into sources_ with seriesBase_ as this day's start in the series.
        pass.RecordSources(&sources_, seriesBase_);
        std::uint64_t position = 0;
        bool passed = pass.Run(source, &position, copy, progress);
        // A day the expression proved too costly on stops where it did; the
        // later days are searched each on its own.
        earlierTooCostly_ = earlierTooCostly_ || pass.TooCostly();
        struct stat info {};
        const std::uint64_t size =
            fstat(source, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        // When the pass ends before the file's size, the leftover bytes are taken as a last line
        // without a line end and filtered on their own.
        if (passed && !pass.TooCostly() && !pass.Stopped() && position < size) {
            const off_t before = lseek(copy, 0, SEEK_CUR);
            passed = PassLastLine(source, position, size, flags_, filterText_, filterSyntax_, copy);
            // The copy's offset moves only if that line was written, that is, if it passed the
            // filter.
            if (lseek(copy, 0, SEEK_CUR) != before) {
                sources_.Append(seriesBase_ + position);  // it passed
            }
        }
        // seriesBase_ moves by the day's extent, which counts the line end added after a last line
        // that lacks one.
        seriesBase_ += SeriesExtent(source, size);
        close(source);
        earlierBytes_ += size;
        if (pass.Stopped()) {
            filterStopped_ = true;
            return false;
        }
        if (!passed) {
            return false;
        }
    }
    copyStarts_.push_back(static_cast<std::uint64_t>(lseek(copy, 0, SEEK_CUR)));
    return true;
}

LogDocument::DayFileChange LogDocument::CheckDayFile() {
    if (dayPath_.empty() || remoteList_ || !dayIdentity_) {
        return DayFileChange::kNone;  // the transfer copy is started afresh by its own load
    }
    struct stat info {};
    // A vanished file is reported once: the label keeps its first word and says deleted.
    if (stat(dayPath_.c_str(), &info) != 0) {
        if (dayDeleted_) {
            return DayFileChange::kNone;
        }
        dayDeleted_ = true;
        label_ = label_.substr(0, label_.find(' ')) + " (deleted)";
        return DayFileChange::kDeleted;
    }
    // A day file smaller than what was already read has been truncated.
    const std::uint64_t read = filtering_ ? filtered_ : displayed_.Read();
    const bool truncated = static_cast<std::uint64_t>(info.st_size) < read;
    // Same device and inode, not truncated and not deleted before: nothing changed. Otherwise the
    // file was replaced, cut or came back, and the view starts over.
    if (!dayDeleted_ && FileIdentity{info.st_dev, info.st_ino} == *dayIdentity_ && !truncated) {
        return DayFileChange::kNone;
    }
    // The entry's own label when the day is still listed (with its size).
    const bool listed = selected_ >= 0 && static_cast<std::size_t>(selected_) < days_.size();
    const std::string label = listed ? days_[static_cast<std::size_t>(selected_)].label
                                     : label_.substr(0, label_.find(' '));
    // Marks held under the old file's offsets are dropped before reloading.
    marks_.Forget(MarksKey());
    const std::vector<std::string> paths = paths_;
    Load(paths, ShownLabel(label));
    return DayFileChange::kStartedAfresh;
}

bool LogDocument::Tail() {
    if (!displayed_.IsOpen()) {
        return false;
    }
    // With a filter, the pass goes on from where it left off in the day file and appends to the
    // copy; only then are the copy's new lines indexed.
    if (filtering_ && pass_) {
        PassFilter(false);
    }
    const bool added = displayed_.IndexNewLines() != 0;
    RefreshSizeInLabel();
    return added;
}

void LogDocument::RefreshSizeInLabel() {
    if (selected_ < 0 || remoteList_ || source_.kind == SourceKind::kRemote || dayDeleted_) {
        return;
    }
    // With a filter, the size shown is how far the filter has read the day file; without one, it
    // is the file's current size.
    std::uint64_t size = filtered_;
    if (!filtering_) {
        struct stat info {};
        if (stat(dayPath_.c_str(), &info) != 0) {
            return;
        }
        size = static_cast<std::uint64_t>(info.st_size);
    }
    DayEntry& day = days_[static_cast<std::size_t>(selected_)];
    day.label = WithSize(day.label, size);
    label_ = ShownLabel(day.label);
}

std::uint64_t LogDocument::LinesSearched() {
    std::vector<char> block(kCountBlock);
    // Earlier days are counted once per load, and only when filtering. The newest day is counted
    // on from counted_ up to what the filter has read, so repeated calls read each byte once.
    if (!earlierCounted_) {
        earlierCounted_ = true;
        for (std::size_t day = 0; day + 1 < paths_.size() && filtering_; ++day) {
            earlierLines_ += CountLines(paths_[day], block);
        }
    }
    while (dayFile_ >= 0 && counted_ < filtered_) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), filtered_ - counted_));
        const ssize_t count = pread(dayFile_, block.data(), wanted, static_cast<off_t>(counted_));
        if (count <= 0) {
            break;
        }
        linesCounted_ +=
            static_cast<std::uint64_t>(std::count(block.data(), block.data() + count, '\n'));
        counted_ += static_cast<std::uint64_t>(count);
    }
    return earlierLines_ + linesCounted_;
}

std::uint64_t LogDocument::DayOffsetOf(std::size_t row) const {
    // Filtered rows map to the source offsets recorded by the passes, other rows to their start in
    // the series, so an offset names the same line with or without a filter.
    if (filtering_) {
        return row < sources_.Count() ? sources_.Offset(row) : 0;
    }
    return displayed_.LineStart(row);
}

std::optional<std::size_t> LogDocument::RowOf(std::uint64_t dayOffset) const {
    // The rows start in the day file in rising order.
    std::size_t low = 0;
    // This is a lower-bound search: with rows at 0, 40 and 90, offset 40 gives row 1 and offset 50
    // gives none.
    std::size_t high = displayed_.LineCount();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (DayOffsetOf(middle) < dayOffset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < displayed_.LineCount() && DayOffsetOf(low) == dayOffset) {
        return low;
    }
    return std::nullopt;
}

std::string LogDocument::DayBytes(std::uint64_t from, std::uint64_t to) const {
    if (!filtering_) {
        return displayed_.Bytes(from, to);
    }
    // The days shown one after the other, as the view without a filter has
    // them (a last line without a line end closed by an LF); the last day,
    // followed, as far as it goes.
    std::string bytes;
    // base is where the current day starts in the series; an earlier day spans its extent, which
    // is its size plus one when an LF is added after its last line.
    std::uint64_t base = 0;
    for (std::size_t day = 0; day < paths_.size() && from < to; ++day) {
        const bool last = day + 1 == paths_.size();
        const int source = last ? dayFile_ : open(paths_[day].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // The newest day is read through dayFile_ with its size taken as to, so reading stops only
        // at to or at the file's end.
        const std::uint64_t size = last ? to
                                   : source >= 0 && fstat(source, &info) == 0
                                       ? static_cast<std::uint64_t>(info.st_size)
                                       : 0;
        const std::uint64_t extent = last ? to : SeriesExtent(source, size);
        if (from < base + size) {
            std::string piece(static_cast<std::size_t>(std::min(to, base + size) - from), '\0');
            std::size_t done = 0;
            while (source >= 0 && done < piece.size()) {
                const ssize_t count = pread(source, piece.data() + done, piece.size() - done,
                                            static_cast<off_t>(from - base + done));
                if (count <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(count);
            }
            bytes.append(piece, 0, done);
            from += done;
        }
        // A 10-byte day ending in "x" has extent 11: bytes 0 to 9 come from the file and byte 10
        // is the added LF.
        if (from >= base + size && from < base + extent && from < to) {
            bytes += '\n';  // the line end closing its last line
            ++from;
        }
        if (!last && source >= 0) {
            close(source);
        }
        base += extent;
    }
    return bytes;
}

std::string LogDocument::MarksKey() const {
    if (remoteList_ && selected_ >= 0) {
        return "remote " + RemoteName(selected_);
    }
    // Several days shown as one have marks of their own, by where their
    // lines stand in the days taken together.
    std::string key;
    for (const std::string& path : paths_) {
        key += (key.empty() ? "" : "\n") + path;
    }
    return key;
}

bool LogDocument::ToggleMark(std::size_t row) {
    if (row >= displayed_.LineCount()) {
        return false;
    }
    // Marks are held by day offset under MarksKey, so they stay with their lines across reloads
    // and filter changes.
    return marks_.Toggle(MarksKey(), DayOffsetOf(row));
}

bool LogDocument::Marked(std::size_t row) const {
    return row < displayed_.LineCount() && Marks().count(DayOffsetOf(row)) != 0;
}

const DayMarks::Marks& LogDocument::Marks() const {
    return marks_.Of(MarksKey());
}
