#include "logviewer/model/log_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/ignore_case.h"

namespace {

constexpr std::size_t kCountBlock = 1 << 20;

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
    rememberedDay_ = DayOfMonth(now);
    days_ = ListDays(source_.directory, DayFilePrefix(source_.kind), now);
    selected_ = -1;
    remoteList_ = false;
}

void LogDocument::ShowRemoteDays(const std::vector<std::string>& names, std::time_t now) {
    rememberedDay_ = DayOfMonth(now);
    days_.clear();
    for (const std::string& name : names) {
        if (std::optional<DayDate> date = ParseDayFileName(name, "HB")) {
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

void LogDocument::OpenDay(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= days_.size()) {
        selected_ = -1;
        shownDay_ = -1;
        Load("", "<no log>");
        return;
    }
    selected_ = index;
    const DayEntry& day = days_[static_cast<std::size_t>(index)];
    shownDay_ = day.midnight;
    Load(remoteList_ ? transfer_.Path() : source_.directory + "/" + day.fileName, day.label);
}

bool LogDocument::RefreshDays(std::time_t now, bool locked) {
    RebuildDays(now);
    for (std::size_t i = 0; i < days_.size(); ++i) {
        if (days_[i].midnight == shownDay_) {
            const int start = StartingDay(now);
            if (locked && static_cast<int>(i) != start) {
                OpenDay(start);
                return true;
            }
            selected_ = static_cast<int>(i);
            label_ = days_[i].label;
            return false;
        }
    }
    return false;
}

void LogDocument::SetFilter(const FilterFlags& flags, const std::string& text) {
    flags_ = flags;
    filterText_ = text;
    OpenDay(selected_);
}

bool LogDocument::ShowsToday() const {
    return StartsWithIgnoringCase(label_, "Today");
}

void LogDocument::Load(const std::string& path, const std::string& label) {
    label_ = label;
    displayed_.Close();
    if (dayFile_ >= 0) {
        close(dayFile_);
        dayFile_ = -1;
    }
    dayPath_ = path;
    dayIdentity_.reset();
    dayDeleted_ = false;
    pass_.reset();
    filtering_ = FilterActive(flags_, filterText_);
    filtered_ = 0;
    counted_ = 0;
    linesCounted_ = 0;
    if (path.empty()) {
        return;
    }
    if (!filtering_) {
        displayed_.Open(path);
        dayIdentity_ = displayed_.Identity();
        displayed_.IndexNewLines();
        return;
    }
    dayFile_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    dayIdentity_ = IdentityOf(dayFile_);
    if (dayFile_ < 0 || filteredCopy_.Descriptor() < 0 ||
        ftruncate(filteredCopy_.Descriptor(), 0) != 0) {
        return;
    }
    lseek(filteredCopy_.Descriptor(), 0, SEEK_SET);
    pass_.emplace(flags_, filterText_);
    PassFilter(true);
    displayed_.Open(filteredCopy_.Path());
    displayed_.IndexNewLines();
}

void LogDocument::PassFilter(bool tellProgress) {
    FilterPass& pass = *pass_;
    struct stat info {};
    if (!tellProgress || !progress_ || fstat(dayFile_, &info) != 0 || info.st_size == 0) {
        pass.Run(dayFile_, &filtered_, filteredCopy_.Descriptor());
        return;
    }
    const double size = static_cast<double>(info.st_size);
    pass.Run(dayFile_, &filtered_, filteredCopy_.Descriptor(),
             [this, size](std::uint64_t position) {
                 progress_(std::min(1.0, static_cast<double>(position) / size));
             });
}

LogDocument::DayFileChange LogDocument::CheckDayFile() {
    if (dayPath_.empty() || remoteList_ || !dayIdentity_) {
        return DayFileChange::kNone;  // the transfer copy is started afresh by its own load
    }
    struct stat info {};
    if (stat(dayPath_.c_str(), &info) != 0) {
        if (dayDeleted_) {
            return DayFileChange::kNone;
        }
        dayDeleted_ = true;
        label_ = label_.substr(0, label_.find(' ')) + " (deleted)";
        return DayFileChange::kDeleted;
    }
    const std::uint64_t read = filtering_ ? filtered_ : displayed_.Read();
    const bool truncated = static_cast<std::uint64_t>(info.st_size) < read;
    if (!dayDeleted_ && FileIdentity{info.st_dev, info.st_ino} == *dayIdentity_ && !truncated) {
        return DayFileChange::kNone;
    }
    // The entry's own label when the day is still listed (with its size).
    const bool listed = selected_ >= 0 && static_cast<std::size_t>(selected_) < days_.size();
    const std::string label = listed ? days_[static_cast<std::size_t>(selected_)].label
                                     : label_.substr(0, label_.find(' '));
    Load(dayPath_, label);
    return DayFileChange::kStartedAfresh;
}

bool LogDocument::Tail() {
    if (!displayed_.IsOpen()) {
        return false;
    }
    if (filtering_) {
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
    label_ = day.label;
}

std::uint64_t LogDocument::LinesSearched() {
    std::vector<char> block(kCountBlock);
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
    return linesCounted_;
}
