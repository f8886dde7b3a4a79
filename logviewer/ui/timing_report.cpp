/*
 * Runs a scripted benchmark in stages, chained through the view's Painted signal and zero-delay
 * timers. The first paint that has lines calls FirstPaint, which schedules MeasureFilter, which
 * schedules AppendLine. After the append, each paint runs CheckFollowed until the new line shows.
 * Figures go to standard output as name and value lines, and the program quits after the last one.
 */
#include "logviewer/ui/timing_report.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"

namespace {

// Reads the peak resident set size from the VmHWM line of /proc/self/status, in the kilobytes that
// file gives; 0 when the file or the line is missing.
long PeakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // stol skips the spaces after the 6-character prefix and stops at the unit that
            // follows the number.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

}  // namespace

TimingReport::TimingReport(CMainFrame& frame, const QElapsedTimer& sinceStart)
    : QObject(&frame), frame_(frame), sinceStart_(sinceStart) {
    connect(frame_.View(), &CLogView::Painted, this, [this] {
        // Paints made before any line is displayed are ignored, so the open figure runs up to a
        // page with content.
        if (!opened_ && frame_.View()->Document().Displayed().LineCount() > 0) {
            opened_ = true;
            FirstPaint();
        } else if (appended_) {
            CheckFollowed();
        }
    });
}

void TimingReport::FirstPaint() {
    const LogFile& file = frame_.View()->Document().Displayed();
    std::printf("open_to_last_page_ms %lld\nlines %zu\nindex_bytes_per_line %.2f\n",
                static_cast<long long>(sinceStart_.elapsed()), file.LineCount(),
                static_cast<double>(file.IndexBytes()) / static_cast<double>(file.LineCount()));
    // Deferred by a zero timer so the measurements run after this paint handler has returned.
    QTimer::singleShot(0, this, &TimingReport::MeasureFilter);
}

void TimingReport::MeasureFilter() {
    const QByteArray filter = qgetenv("TIDEVIEW_BENCH_FILTER");
    CLogView* view = frame_.View();
    const int days = qEnvironmentVariableIntValue("TIDEVIEW_BENCH_DAYS");
    if (days > 1) {
        QElapsedTimer open;
        open.start();
        view->OpenDays(0, days - 1);
        view->viewport()->repaint();
        const LogFile& file = view->Document().Displayed();
        std::printf(
            "several_days %zu\nseveral_days_to_last_page_ms %lld\nseveral_days_lines %zu\n"
            "several_days_index_bytes_per_line %.2f\n",
            view->Document().ShownDays().size(), static_cast<long long>(open.elapsed()),
            file.LineCount(),
            static_cast<double>(file.IndexBytes()) /
                static_cast<double>(std::max<std::size_t>(1, file.LineCount())));
    }
    if (!filter.isEmpty()) {
        // TIDEVIEW_BENCH_EXPRESSION=1: the filter is a regular expression.
        view->Document().SetFilterSyntax(
            TextSyntax{!qgetenv("TIDEVIEW_BENCH_EXPRESSION").isEmpty(), false});
        QElapsedTimer pass;
        pass.start();
        view->ApplyFilter(frame_.Bar()->Flags(), filter.toStdString());
        std::printf("filter_ms %lld\nfiltered_lines %zu\n", static_cast<long long>(pass.elapsed()),
                    view->Document().Displayed().LineCount());
        // The average of ten ticks is printed with two decimals, finer than a single tick timed in
        // whole milliseconds.
        constexpr int kTicks = 10;
        QElapsedTimer ticks;
        ticks.start();
        for (int i = 0; i < kTicks; ++i) {
            view->FollowTick();
        }
        std::printf("tick_with_filter_ms %.2f\n", static_cast<double>(ticks.elapsed()) / kTicks);
        // Applied again with empty text after the timing, so the later stages run without this
        // filter text.
        view->ApplyFilter(frame_.Bar()->Flags(), "");
    }
    const QByteArray find = qgetenv("TIDEVIEW_BENCH_FIND");
    if (!find.isEmpty()) {
        QElapsedTimer search;
        search.start();
        const bool found = view->Find(find.toStdString(), true);
        std::printf("find_ms %lld%s\n", static_cast<long long>(search.elapsed()),
                    found ? "" : " (not found)");
    }
    QTimer::singleShot(0, this, &TimingReport::AppendLine);
}

void TimingReport::AppendLine() {
    const LogDocument& document = frame_.View()->Document();
    if (document.Source().kind == SourceKind::kRemote) {
        // No day file here to append to: the figures end with the opening.
        std::printf("peak_rss_kb %ld\n", PeakResidentKilobytes());
        std::fflush(stdout);
        QApplication::quit();
        return;
    }
    const DayEntry& day = document.Days().front();
    // The line count is taken before the write; CheckFollowed waits until it grows past this.
    linesBefore_ = document.Displayed().LineCount();
    appended_ = true;
    follow_.start();
    // A temporary stream appends one line to the first listed day file and closes at the end of
    // the statement, so the write is complete before the follow timer's first check.
    std::ofstream(document.Source().directory + "/" + day.fileName, std::ios::app)
        << "tideview I 23:59:59 0x00000001 appended by the benchmark\r\n";
}

void TimingReport::CheckFollowed() {
    if (frame_.View()->Document().Displayed().LineCount() <= linesBefore_) {
        return;
    }
    std::printf("follow_latency_ms %lld\npeak_rss_kb %ld\n",
                static_cast<long long>(follow_.elapsed()), PeakResidentKilobytes());
    std::fflush(stdout);
    appended_ = false;
    QApplication::quit();
}
