#pragma once

#include <QElapsedTimer>
#include <QObject>

class CMainFrame;

// For the benchmark (TIDEVIEW_REPORT_TIMINGS set): once the first page of the
// day is painted, reports how long that took from the start, then times the
// opening of the TIDEVIEW_BENCH_DAYS newest days as one view (when given) to
// its last page painted, a filter pass on TIDEVIEW_BENCH_FILTER (when given)
// and a follow tick while it is on, a Find of TIDEVIEW_BENCH_FIND (when
// given; it must be there) and the latency of a line appended to the shown
// file until it is painted, prints the figures with the peak memory and
// ends the program.
class TimingReport : public QObject {
    Q_OBJECT

  public:
    TimingReport(CMainFrame& frame, const QElapsedTimer& sinceStart);

  private:
    void FirstPaint();
    void MeasureFilter();
    void AppendLine();
    void CheckFollowed();

    CMainFrame& frame_;
    const QElapsedTimer& sinceStart_;
    QElapsedTimer follow_;
    std::size_t linesBefore_ = 0;
    bool opened_ = false;
    bool appended_ = false;
};
