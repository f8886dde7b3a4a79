/*
 * Draws a log day in a scrolling area on a fixed grid of character cells and handles the caret,
 * selection, find, filter, highlighting and following a growing file. LogDocument holds the lines
 * and days. The view turns its state into scroll ranges in UpdateScrollBars, paints the visible
 * rows through DrawRow, DrawHighlights and DrawCells, and after each load resets the caret,
 * selection and file watchers in AfterLoad. A 100 ms timer and two file-system watchers drive
 * FollowTick, which refreshes the day list and tails the open file. Long passes set passing_,
 * which makes timer ticks do nothing and queues remote-session events until PassEnded runs them.
 */
#include "logviewer/ui/log_view.h"

#include <sys/stat.h>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "logviewer/model/remote_protocol.h"
#include "logviewer/model/shown_line.h"
#include "logviewer/model/text_finder.h"
#include "logviewer/model/type_colours.h"
#include "logviewer/ui/expression_choice.h"
#include "logviewer/ui/pass_progress.h"
#include "net/endpoints.h"

namespace {

// Blank pixels around the text: the first row starts kMargin down and the first column kMargin in.
constexpr int kMargin = 4;
// Where several days are shown, each line starts with its day: "Dec 07".
constexpr int kDayColumns = 7;
const QColor kDayColour(0x60, 0x60, 0x60);

std::string ShortDate(std::time_t midnight) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&midnight, &local);
    char day[8];
    // % 12 keeps the month index inside the table and % 100 keeps the day to two digits, so "Dec
    // 07" and its terminator fit the 8 bytes; its six characters leave one blank cell of the seven
    // day columns before the text.
    std::snprintf(day, sizeof day, "%s %02d", kMonths[local.tm_mon % 12], local.tm_mday % 100);
    return day;
}
// The FollowTick period: the open day is checked ten times a second.
constexpr int kFollowMilliseconds = 100;
constexpr const char* kViewerCaption = "Harbor Log Viewer";
constexpr const char* kRemoteFailureCaption = "Log File Viewer";

constexpr const char* kTextFamily = "Courier New";

// fontconfig answers a family it does not have with a look-alike of its own
// choosing; only the family itself will do, else the system's fixed font.
QFont ViewFont() {
    QFont font(kTextFamily);
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    // QFontInfo reports the family actually matched, so a different name means a substitute was
    // given.
    if (QFontInfo(font).family().compare(kTextFamily, Qt::CaseInsensitive) != 0) {
        // The fallback gets the same pixel size and weight, so the grid depends only on which
        // family is used.
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(14);
        font.setWeight(QFont::Normal);
    }
    return font;
}

// Control characters would break the columns: they show as blanks.
bool Blank(char32_t c) {
    // Tab (0x09), space, DEL (0x7F) and the C1 controls 0x80 to 0x9F all count as blank; 0xA0 is
    // drawn as itself.
    return c <= 0x20 || (c >= 0x7F && c < 0xA0);
}

QColor Colour(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

Rgb RgbOf(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}

// The text of a type on the palette's paper (white, or dark in a dark
// palette), as legible as it must be; a line of no type in the palette's
// own text colour.
QColor TypeColour(EventType type, const QPalette& palette) {
    const Rgb paper = RgbOf(palette.color(QPalette::Base));
    // A line of no type gets the palette's text colour passed through Legible, and other types get
    // their colours from TypeColourOn; both are chosen against the paper colour.
    return Colour(type == EventType::kNone ? Legible(RgbOf(palette.color(QPalette::Text)), paper)
                                           : TypeColourOn(type, paper));
}

}  // namespace

CLogView::CLogView(QWidget* parent)
    : QAbstractScrollArea(parent),
      clock_([] { return std::time(nullptr); }),
      font_(ViewFont()),
      glyphs_(QRawFont::fromFont(font_)) {
    // Every character is placed in a cell of its own, whole pixels wide, so
    // that text, caret, selection and mouse all stand on one grid whatever
    // the font's own advance.
    const QFontMetricsF metrics(font_);
    // An 'A' advance of 8.4 px gives cells 9 px wide; the max keeps a degenerate font from giving
    // a zero divisor in the row and column sums.
    cell_ = QSize(std::max(1, qCeil(metrics.horizontalAdvance(QLatin1Char('A')))),
                  std::max(1, qCeil(metrics.height())));
    // ascent_ is added to each row's top to get the baseline the glyphs are drawn on.
    ascent_ = qRound(metrics.ascent());
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(&followTimer_, &QTimer::timeout, this, &CLogView::FollowTick);
    // The directory watcher only sets a flag; FollowTick acts on it at its next tick.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { directoryChanged_ = true; });
    connect(&dayWatcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        if (!tailSoon_) {
            tailSoon_ = true;
            // Several changes to the day file before control returns to the event loop lead to a
            // single FollowTick, run as soon as it does.
            QTimer::singleShot(0, this, [this] {
                tailSoon_ = false;
                FollowTick();
            });
        }
    });
    // actionTriggered comes only from the user working the scroll bar, not from setValue in code,
    // so only the user's own scrolling unlocks the view from the last page.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (locked_) {
            SetLocked(false);
        }
    });
    connect(&remote_, &CRemoteSession::ListArrived, this,
            [this](const std::vector<std::string>& names) {
                // Remote events that arrive during a filter, find or multi-day pass are queued by
                // WhenNoPass and run when the pass ends, so the document is not changed under the
                // pass.
                WhenNoPass([this, names] { ShowRemoteDays(names); });
            });
    connect(&remote_, &CRemoteSession::Failed, this, [this](const QString& failure) {
        WhenNoPass([this, failure] { LeaveRemoteMode(failure); });
    });
    connect(&remote_, &CRemoteSession::ReconnectWanted, this,
            [this] { WhenNoPass([this] { StartRemote(remote_.Target()); }); });
    followTimer_.start(kFollowMilliseconds);
}

void CLogView::Watch(const std::string& directory) {
    // Every watched directory is dropped first, so at most one is watched, and an empty name
    // leaves none.
    if (!watcher_.directories().isEmpty()) {
        watcher_.removePaths(watcher_.directories());
    }
    if (!directory.empty()) {
        watcher_.addPath(QString::fromStdString(directory));
    }
    // Cleared so that a change seen in the previous directory is not taken for this one.
    directoryChanged_ = false;
}

void CLogView::ShowSource(const LogSource& source) {
    // A remote connection left running would bring its days back over these.
    remote_.Stop();
    document_.SetSource(source);
    Watch(source.directory);
    // The day list is rebuilt before the starting day is picked from it.
    document_.RebuildDays(clock_());
    OpenDay(document_.StartingDay(clock_()));
}

void CLogView::StartRemote(const RemoteTarget& target) {
    remote_.Start(target);
    EnterRemoteMode();
}

void CLogView::StartSsh(const SshLocation& location) {
    remote_.StartSsh(location);
    EnterRemoteMode();
}

void CLogView::EnterRemoteMode() {
    const RemoteTarget& target = remote_.Target();
    // A remote source has no directory, so the directory watcher is emptied; FollowTick also skips
    // its directory checks for remote sources.
    document_.SetSource({SourceKind::kRemote, ""});
    Watch("");
    document_.ClearDays();
    // The type flags go back to their defaults while the filter text is kept.
    document_.SetFilter(FilterFlags{}, document_.FilterText());
    // Said at once: a remote system may take up to a minute to greet.
    document_.ClearDays(
        "Connecting to " +
        (remote_.Ssh() ? target.address : HostAndPort(target.address, target.port)) + "...");
    // AfterLoad resets the caret and scrolling and emits DaysChanged, LockChanged and LinesChanged
    // for the new, empty state.
    AfterLoad();
}

void CLogView::ShowRemoteDays(const std::vector<std::string>& names) {
    Watch("");
    document_.ShowRemoteDays(names, clock_(), remote_.Ssh() ? "GN" : "HB");
    // A type that was not transferred is switched off.
    const FilterFlags offered = *TypesOffered();
    FilterFlags flags = document_.Flags();
    // Each flag stays on only if it was on and the remote mask transfers that type: a warning
    // filter left on while warnings are not transferred is turned off.
    flags.all = flags.all && offered.all;
    flags.info = flags.info && offered.info;
    flags.warning = flags.warning && offered.warning;
    flags.error = flags.error && offered.error;
    flags.io = flags.io && offered.io;
    flags.system = flags.system && offered.system;
    document_.SetFilter(flags, document_.FilterText());
    // The starting day is opened through OpenDay, which fetches it first when the list is remote.
    OpenDay(document_.StartingDay(clock_()));
}

void CLogView::LeaveRemoteMode(const QString& failure) {
    if (remote_.Retryable()) {
        // What was shown stays until the user has decided.
        const std::optional<SshLocation> location = remote_.Ssh();
        remote_.Stop();
        if (QMessageBox::warning(this, kRemoteFailureCaption, failure,
                                 QMessageBox::Retry | QMessageBox::Close,
                                 QMessageBox::Retry) == QMessageBox::Retry) {
            StartSsh(*location);
            return;
        }
    } else {
        QMessageBox::warning(this, kRemoteFailureCaption, failure);
    }
    // A refused retry and a failure that cannot be retried both end here: the session is stopped
    // and the days are cleared.
    remote_.Stop();
    document_.ClearDays();
    AfterLoad();
}

std::optional<FilterFlags> CLogView::TypesOffered() const {
    if (!document_.RemoteList()) {
        return std::nullopt;
    }
    // Local sources give nullopt; a remote list gives the types its mask transfers.
    return RemoteTypesTransferred(remote_.Target().mask);
}

void CLogView::FetchRemoteDay(int index) {
    // transferring_ makes FollowTick do nothing while the fetch runs.
    transferring_ = true;
    // Over SSH the day is fetched by its file name, otherwise by the remote's own name for the day
    // at index.
    const std::string name = remote_.Ssh()
                                 ? document_.Days()[static_cast<std::size_t>(index)].fileName
                                 : document_.RemoteName(index);
    if (!remote_.Fetch(name, document_.TransferCopyPath(), this)) {
        // No thread is left to fetch it: the day shows empty, not with the
        // lines of the day fetched before.
        std::FILE* copy = std::fopen(document_.TransferCopyPath().c_str(), "wb");
        if (copy != nullptr) {
            std::fclose(copy);
        }
    }
    transferring_ = false;
}

void CLogView::OpenDay(int index) {
    // Only a remote list with an index inside the day list is fetched before the day is opened.
    if (document_.RemoteList() && index >= 0 &&
        static_cast<std::size_t>(index) < document_.Days().size()) {
        FetchRemoteDay(index);
    }
    // The wait cursor covers both the load and AfterLoad.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    document_.OpenDay(index);
    AfterLoad();
    QApplication::restoreOverrideCursor();
}

void CLogView::OpenDays(int newest, int oldest) {
    // A single day, and any remote list, go through OpenDay; for a remote list only newest is
    // opened.
    if (newest == oldest || document_.RemoteList()) {
        OpenDay(newest);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // The count includes both ends: newest 0 and oldest 3 give "Opening 4 days...".
        CPassProgress progress(QString("Opening %1 days...").arg(std::abs(oldest - newest) + 1),
                               true, this);
        bool cancelled = false;
        passing_ = true;
        // The callbacks capture progress and cancelled by reference; they are cleared below,
        // before the block ends, so the document never calls them after those locals are gone.
        document_.SetProgress([&](double done) { cancelled = !progress.Update(done); });
        // A false from progress.Update, from Cancel or Esc, sets cancelled, which the document
        // reads as a request to stop.
        document_.SetStopAsked([&cancelled] { return cancelled; });
        document_.OpenDays(newest, oldest);
        document_.SetProgress({});
        document_.SetStopAsked({});
    }
    // The status is cleared first; ReportFilterCost's later messages only replace an empty status.
    SetStatus(QString());
    AfterLoad();
    ReportFilterCost();
    QApplication::restoreOverrideCursor();
    // PassEnded runs last, after the view shows the new lines, so queued remote events find the
    // finished state.
    PassEnded();
}

void CLogView::WhenNoPass(std::function<void()> act) {
    if (passing_) {
        // Acts queue in the order they arrive.
        afterPass_.push_back(std::move(act));
    } else {
        act();
    }
}

void CLogView::PassEnded() {
    passing_ = false;
    std::vector<std::function<void()>> acts;
    // The queue is swapped out before it runs: an act that starts a new pass queues into the fresh
    // list, not into the one being run.
    acts.swap(afterPass_);
    for (const auto& act : acts) {
        act();
    }
}

void CLogView::ApplyFilter(const FilterFlags& flags, const std::string& text) {
    // An expression that is not one is never applied: the filter in force stays.
    const QString complaint = ExpressionComplaint(text, document_.FilterSyntax());
    if (!complaint.isEmpty()) {
        SetStatus(complaint);
        return;
    }
    SetStatus(QString());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // A pass over a large day shows how far it has got once it takes
        // more than a moment.
        // Cancel (or Esc) stops it where it got.
        CPassProgress progress("Filtering the day's log...", true, this);
        bool cancelled = false;
        passing_ = true;
        document_.SetProgress([&](double done) { cancelled = !progress.Update(done); });
        document_.SetStopAsked([&cancelled] { return cancelled; });
        document_.SetFilter(flags, text);
        document_.SetProgress({});
        document_.SetStopAsked({});
    }
    AfterLoad();
    QApplication::restoreOverrideCursor();
    // An expression filter is one of the highlights, so they are rebuilt after the filter changes.
    RebuildHighlights();
    ReportFilterCost();
    PassEnded();
}

void CLogView::SetStatus(const QString& status) {
    // Only a real change emits StatusChanged, so setting the same text twice is silent.
    if (status != status_) {
        status_ = status;
        emit StatusChanged();
    }
}

void CLogView::ReportFilterCost() {
    // The three reports in priority order: a cancel is always reported, then a limit hit in an
    // earlier day, then one in the shown day, each of the latter only while nothing has been said.
    if (document_.FilterStopped()) {
        SetStatus(
            "Filtering was cancelled: the lines after where it stopped were not searched, "
            "and lines added to the day are not filtered");
    }
    if (document_.EarlierDayTooCostly() && status_.isEmpty()) {
        SetStatus(QString("%1 in an earlier day: that day's lines after it were not searched")
                      .arg(kTooCostlyMessage));
    }
    if (document_.FilterTooCostly() && status_.isEmpty()) {
        SetStatus(QString("%1 on line %L2: the filter stopped there")
                      .arg(kTooCostlyMessage)
                      .arg(document_.LinesSearched() + 1));
    }
}

void CLogView::SetHighlightRules(const std::vector<HighlightRule>& rules) {
    rules_ = rules;
    RebuildHighlights();
}

void CLogView::RebuildHighlights() {
    // The highlighter is rebuilt from scratch, in this order: user rules first, then the filter,
    // then the find text.
    highlighter_ = LineHighlighter();
    for (const HighlightRule& rule : rules_) {
        // User rules always ignore case: matchCase is passed as false.
        highlighter_.Add(rule.expression, false, rule.colour, rule.wholeLine);
    }
    const TextSyntax& filter = document_.FilterSyntax();
    // Only an expression filter that is in force is marked; a plain pattern is not.
    if (filter.expression && document_.Filtering()) {
        highlighter_.Add(document_.FilterText(), filter.matchCase, kFilterMark, false);
    }
    if (!found_.empty()) {
        // A plain find text is passed through QuotedForExpression before it is added, while an
        // expression is added as typed.
        highlighter_.Add(findSyntax_.expression ? found_ : QuotedForExpression(found_),
                         findSyntax_.matchCase, kFindMark, false);
    }
    viewport()->update();
}

void CLogView::AfterLoad(bool keepLock) {
    // Every watched file is dropped and the shown day's file, if any, is added, so dayWatcher_
    // follows only the day now shown.
    if (!dayWatcher_.files().isEmpty()) {
        dayWatcher_.removePaths(dayWatcher_.files());
    }
    if (!document_.DayPath().empty()) {
        dayWatcher_.addPath(QString::fromStdString(document_.DayPath()));
    }
    caret_ = Position{};
    ClearSelection();
    horizontalScrollBar()->setValue(0);
    lockEnabled_ = document_.ShowsToday();
    // On today's day a fresh load (keepLock false) locks to the last page; with keepLock true the
    // lock stays as it was; on any other day it is off.
    locked_ = lockEnabled_ && (locked_ || !keepLock);
    UpdateScrollBars();
    // A fresh load that is not locked starts at the top; keepLock keeps the scroll position.
    if (!locked_ && !keepLock) {
        verticalScrollBar()->setValue(0);
    }
    viewport()->update();
    emit DaysChanged();
    emit LockChanged();
    emit LinesChanged();
}

int CLogView::RowsPerPage() const {
    // The top margin is taken off before dividing: 604 px with 15 px rows gives (604 - 4) / 15 =
    // 40 rows, and never fewer than 1.
    return std::max(1, (viewport()->height() - kMargin) / cell_.height());
}

int CLogView::RowTop(int row) const {
    return kMargin + row * cell_.height();
}

void CLogView::SetGutter(QWidget* gutter) {
    gutter_ = gutter;
    setViewportMargins(gutter->width(), 0, 0, 0);
}

int CLogView::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

void CLogView::UpdateScrollBars() {
    const LogFile& file = document_.Displayed();
    const int rows = RowsPerPage();
    const int columns = std::max(1, (viewport()->width() - TextLeft()) / cell_.width());
    // Counts are clamped to int for the scroll bars.
    const int lines = static_cast<int>(std::min<std::size_t>(file.LineCount(), INT32_MAX));
    const int longest = static_cast<int>(std::min<std::size_t>(file.LongestLine(), INT32_MAX));
    // The vertical value is the first visible line, so its range ends where the last page starts:
    // 1000 lines on 40 rows give 0 to 960.
    verticalScrollBar()->setRange(0, std::max(0, lines - rows));
    verticalScrollBar()->setPageStep(rows);
    // The same holds horizontally, in cells of the longest line.
    horizontalScrollBar()->setRange(0, std::max(0, longest - columns));
    horizontalScrollBar()->setPageStep(columns);
    if (locked_) {
        // While locked, each change of range takes the view to the last page again.
        ScrollToLastPage();
    }
}

void CLogView::ScrollToLastPage() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CLogView::SetLocked(bool locked) {
    // Locking is refused while lockEnabled_ is off, on any day other than today; unlocking always
    // goes through.
    if (!lockEnabled_ && locked) {
        return;
    }
    locked_ = locked;
    if (locked_) {
        ScrollToLastPage();
    }
    emit LockChanged();
}

void CLogView::FollowTick() {
    // A tick during a fetch or a pass does nothing; the first tick after it catches up.
    if (transferring_ || passing_) {
        return;
    }
    const std::time_t now = clock_();
    // For local sources only, the day list is refreshed when the directory changed or the day
    // rolled over.
    if (document_.Source().kind != SourceKind::kRemote &&
        (directoryChanged_ || document_.DayChanged(now))) {
        Watch(document_.Source().directory);  // re-armed, also for a directory made since
        // A true result reloads the view through AfterLoad; a false one only signals that the day
        // list changed.
        if (document_.RefreshDays(now, locked_)) {
            AfterLoad();
        } else {
            emit DaysChanged();
        }
    }
    switch (document_.CheckDayFile()) {
        case LogDocument::DayFileChange::kStartedAfresh:
            // A day file started afresh is reloaded with keepLock, so the view keeps its scroll
            // position and lock.
            AfterLoad(true);
            break;
        case LogDocument::DayFileChange::kDeleted:
            emit DaysChanged();
            break;
        case LogDocument::DayFileChange::kNone:
            break;
    }
    // The label is read before Tail, so a change caused by new lines emits DaysChanged.
    const std::string label = document_.Label();
    // When Tail reports new lines, the filter cost, scroll range, painting and line count are all
    // brought up to date.
    if (document_.Tail()) {
        ReportFilterCost();
        UpdateScrollBars();
        viewport()->update();
        emit LinesChanged();
    }
    if (document_.Label() != label) {
        emit DaysChanged();
    }
}

std::size_t CLogView::LastLine() const {
    const std::size_t count = document_.Displayed().LineCount();
    // An empty file gives 0, not a wrapped-around size_t.
    return count == 0 ? 0 : count - 1;
}

std::size_t CLogView::LineLength(std::size_t line) const {
    return ShownLine(document_.Displayed(), line).Length();
}

bool CLogView::FolderWanted() const {
    // A local source in which no day was found.
    return document_.Source().kind != SourceKind::kRemote && document_.Days().empty();
}

QStringList CLogView::Notice() {
    const LogFile& file = document_.Displayed();
    // An open, filtered day with no lines means nothing matched; %L groups the count, as in "1,234
    // lines searched", and 1 gives "1 line searched".
    if (file.IsOpen() && file.LineCount() == 0 && document_.Filtering()) {
        const std::uint64_t searched = document_.LinesSearched();
        return {"No line matches",
                QString("%L1 %2 searched").arg(searched).arg(searched == 1 ? "line" : "lines")};
    }
    // No notice while a day is open, or while no folder is wanted.
    if (file.IsOpen() || !FolderWanted()) {
        return {};
    }
    const QString directory = QString::fromLocal8Bit(document_.Source().directory);
    struct stat info {};
    // stat tells a missing directory from one that has no day files.
    const bool exists = stat(document_.Source().directory.c_str(), &info) == 0;
    return {exists ? "No day files in " + directory : "No log directory at " + directory,
            "Choose the log folder with \"Select Local Directory...\" in the File menu or "
            "the right-click menu."};
}

void CLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // The system's palette, light or dark, followed as it changes.
    const QColor paper = viewport()->palette().color(QPalette::Base);
    // The whole viewport is filled each time, since scrollContentsBy repaints all of it.
    painter.fillRect(viewport()->rect(), paper);
    const QStringList notice = Notice();
    if (!notice.isEmpty()) {
        // The grey of the notice is made legible on the paper.
        painter.setPen(Colour(Legible(Rgb{128, 128, 128}, RgbOf(paper))));
        painter.drawText(viewport()->rect().adjusted(kMargin * 4, kMargin, -kMargin * 4, -kMargin),
                         Qt::AlignCenter | Qt::TextWordWrap, notice.join('\n'));
    }
    const LogFile& file = document_.Displayed();
    if (!file.IsOpen()) {
        return;
    }
    painter.setFont(font_);
    const std::size_t first = static_cast<std::size_t>(FirstVisibleLine());
    // A selection that began above the first row is already open when painting starts.
    bool inSelection =
        HasSelection() && selectionStart_.line < first && selectionEnd_.line >= first;
    for (int row = 0;; ++row) {
        const int y = kMargin + row * cell_.height();
        const std::size_t line = first + static_cast<std::size_t>(row);
        // Drawing stops at the bottom edge or after the last line; a partly visible last row is
        // still drawn.
        if (y >= viewport()->height() || line >= file.LineCount()) {
            break;
        }
        DrawRow(painter, line, y, inSelection);
    }
    const int column = static_cast<int>(caret_.column) - horizontalScrollBar()->value();
    const long row = static_cast<long>(caret_.line) - static_cast<long>(first);
    // The caret is a 2 px bar, drawn only with focus and when its cell is on screen, the partial
    // row below the last full one included.
    if (hasFocus() && column >= 0 && row >= 0 && row < RowsPerPage() + 1) {
        painter.fillRect(TextLeft() + column * cell_.width(),
                         kMargin + static_cast<int>(row) * cell_.height(), 2, cell_.height(),
                         TypeColour(EventType::kNone, viewport()->palette()));
    }
    emit Painted();
}

void CLogView::DrawCells(QPainter& painter, int x, int baseline, std::u32string_view cells,
                         const QColor& colour) {
    painter.setPen(colour);
    // One QChar per cell, so index i of text is cell i.
    QString text(static_cast<qsizetype>(cells.size()), QChar(u' '));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Beyond the basic plane: drawn alone below, through the fallback fonts.
        text[static_cast<qsizetype>(i)] =
            Blank(cells[i]) ? QChar(u' ')
                            : (cells[i] > 0xFFFF ? QChar(u'\uFFFF') : QChar(cells[i]));
    }
    QList<quint32> indexes(text.size(), 0);
    int count = static_cast<int>(indexes.size());
    // If the raw font is unusable, or the lookup fails or gives another count, every index is
    // zeroed, so all cells are drawn with drawText.
    if (!glyphs_.isValid() ||
        !glyphs_.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()),
                                      indexes.data(), &count) ||
        count != text.size()) {
        indexes.fill(0);
    }
    QList<quint32> present;
    QList<QPointF> positions;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (Blank(cells[i])) {
            continue;
        }
        // Each character's left edge is that of its cell, whatever its own advance.
        const int left = x + static_cast<int>(i) * cell_.width();
        // Index 0 means the font has no glyph for the character.
        if (indexes[static_cast<qsizetype>(i)] != 0 && cells[i] <= 0xFFFF) {
            present.push_back(indexes[static_cast<qsizetype>(i)]);
            positions.push_back(QPointF(left, baseline));
        } else {
            // Not in the font: another font draws it, in the same cell.
            const char32_t character = cells[i];
            painter.drawText(QPoint(left, baseline), QString::fromUcs4(&character, 1));
        }
    }
    if (!present.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(glyphs_);
        run.setGlyphIndexes(present);
        run.setPositions(positions);
        // Glyph positions are already absolute, hence the origin (0, 0).
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
}

int CLogView::DayColumns() const {
    // The day column appears only while more than one day is shown.
    return document_.ShownDays().size() > 1 ? kDayColumns : 0;
}

int CLogView::TextLeft() const {
    // With several days and 9 px cells, the text starts at 4 + 7 * 9 = 67 px.
    return kMargin + DayColumns() * cell_.width();
}

void CLogView::DrawDay(QPainter& painter, std::size_t line, int baseline) {
    const std::string day = ShortDate(document_.DayOfLine(line));
    DrawCells(painter, kMargin, baseline, std::u32string(day.begin(), day.end()), kDayColour);
}

void CLogView::DrawRow(QPainter& painter, std::size_t line, int y, bool& inSelection) {
    const LogFile& file = document_.Displayed();
    const std::size_t scroll = static_cast<std::size_t>(horizontalScrollBar()->value());
    // One more column than fits whole, so the partly visible cell at the right edge is drawn too.
    const std::size_t columns = static_cast<std::size_t>(viewport()->width() / cell_.width() + 1);
    const QPalette& palette = viewport()->palette();
    const QColor paper = palette.color(QPalette::Base);
    // The type is read from the first kTypeColumn + 1 bytes of the line.
    const QColor colour = TypeColour(TypeOfLine(file.LineText(line, 0, kTypeColumn + 1)), palette);
    const ShownLine shown(file, line);
    const std::u32string text = shown.Characters(scroll, columns);
    const int baseline = y + ascent_;
    if (!highlighter_.Empty()) {
        // Highlights are painted first, as a background behind the text.
        DrawHighlights(painter, line, y);
    }
    if (DayColumns() > 0) {
        DrawDay(painter, line, baseline);
    }
    DrawCells(painter, TextLeft(), baseline, text, colour);
    if (!HasSelection() || line < selectionStart_.line || line > selectionEnd_.line) {
        // A row outside the selection ends any run of selection.
        inSelection = false;
        return;
    }
    // The selected part: paper on ink (white on black), the line end
    // included as one cell.
    const std::size_t from = line == selectionStart_.line ? selectionStart_.column : 0;
    const std::size_t to = line == selectionEnd_.line ? selectionEnd_.column : shown.Length() + 1;
    inSelection = line != selectionEnd_.line;
    // Nothing is drawn when the selected part ends left of the scroll position or is empty.
    if (to <= scroll || to <= from) {
        return;
    }
    const std::size_t start = std::max(from, scroll);
    const int x = TextLeft() + static_cast<int>(start - scroll) * cell_.width();
    // Columns 3 to 10 with a scroll of 5 are filled from cell 0 for 5 cells, and the text is
    // redrawn from index 0.
    const int width = static_cast<int>(std::min(to - start, columns)) * cell_.width();
    painter.fillRect(x, y, width, cell_.height(), TypeColour(EventType::kNone, palette));
    // The extra line-end cell has no character, so past the text only the fill is drawn.
    if (start - scroll < text.size()) {
        DrawCells(painter, x, baseline,
                  std::u32string_view(text).substr(start - scroll, to - start), paper);
    }
}

// Only the first ShownLine::kWholeLineLimit bytes of a line are matched:
// drawing stays bounded by what is shown, however long the line.
void CLogView::DrawHighlights(QPainter& painter, std::size_t line, int y) {
    const LogFile& file = document_.Displayed();
    const std::string bytes = file.LineText(line, 0, ShownLine::kWholeLineLimit);
    const std::vector<HighlightSpan> spans = highlighter_.Spans(bytes);
    if (spans.empty()) {
        return;
    }
    const ShownLine shown(file, line);
    const long scroll = horizontalScrollBar()->value();
    for (const HighlightSpan& span : spans) {
        const QColor colour(span.colour.red, span.colour.green, span.colour.blue);
        // A whole-line span fills the full viewport width, the day column included.
        if (span.wholeLine) {
            painter.fillRect(0, y, viewport()->width(), cell_.height(), colour);
            continue;
        }
        // Spans are byte offsets; ColumnOf turns them into character cells before the scroll is
        // taken off.
        const long from = static_cast<long>(shown.ColumnOf(span.start)) - scroll;
        const long to = static_cast<long>(shown.ColumnOf(span.end)) - scroll;
        if (to <= 0) {
            continue;
        }
        const long start = std::max(0L, from);
        // The width is clamped to INT32_MAX / 64 cells before it is multiplied by the cell width,
        // which keeps the product inside int for cells up to 64 px wide.
        painter.fillRect(
            TextLeft() + static_cast<int>(start) * cell_.width(), y,
            static_cast<int>(std::min<long>(to - start, INT32_MAX / 64)) * cell_.width(),
            cell_.height(), colour);
    }
}

void CLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (gutter_ != nullptr) {
        const QRect rows = viewport()->geometry();
        // The gutter sits in the left viewport margin set by SetGutter, as tall as the viewport.
        gutter_->setGeometry(rows.x() - gutter_->width(), rows.y(), gutter_->width(),
                             rows.height());
    }
    UpdateScrollBars();
}

void CLogView::scrollContentsBy(int, int) {
    // Painting reads the scroll bar values itself, so the whole viewport is redrawn rather than
    // scrolled.
    viewport()->update();
}

bool CLogView::HasSelection() const {
    // Start equal to end, the cleared pair of default positions included, means no selection.
    return !(selectionStart_ == selectionEnd_);
}

bool CLogView::SelectionWithinOneLine() const {
    return HasSelection() && selectionStart_.line == selectionEnd_.line;
}

void CLogView::ClearSelection() {
    selectionStart_ = selectionEnd_ = Position{};
    emit SelectionChanged();
}

std::string CLogView::SelectedText() const {
    const LogFile& file = document_.Displayed();
    if (!HasSelection() || !file.IsOpen()) {
        return std::string();
    }
    // Each line as it is shown (UTF-8 or Latin-1), its line end as it is in
    // the file.
    std::string text;
    // Lines run from the start line to the end line inclusive; the last one stops at its end
    // column, without its line end.
    for (std::size_t line = selectionStart_.line; line <= selectionEnd_.line; ++line) {
        const ShownLine shown(file, line);
        const std::size_t from = line == selectionStart_.line ? selectionStart_.column : 0;
        if (line == selectionEnd_.line) {
            text += shown.Utf8Text(from, selectionEnd_.column);
            break;
        }
        text += shown.Utf8Text(from, shown.Length());
        // Each line before the last keeps its own line-end bytes, from the end of its shown text
        // to the start of the next line, so a line ending in CR LF keeps both.
        text += file.Bytes(file.LineStart(line) + shown.ByteOf(shown.Length()),
                           file.LineStart(line + 1));
    }
    return text;
}

void CLogView::Copy() {
    const std::string text = SelectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.empty()) {
        QApplication::clipboard()->setText(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void CLogView::ShowCaretLine() {
    const int first = FirstVisibleLine();
    const int line = static_cast<int>(caret_.line);
    if (line < first) {
        SetLocked(false);
        // Scrolling up to the caret unlocks the view; scrolling down keeps the lock.
        verticalScrollBar()->setValue(line);
    } else if (line >= first + RowsPerPage()) {
        // Scrolled just enough to put the caret on the last full row.
        verticalScrollBar()->setValue(line - RowsPerPage() + 1);
    }
    const int columns = std::max(1, (viewport()->width() - TextLeft()) / cell_.width());
    const int column = static_cast<int>(caret_.column);
    const int scroll = horizontalScrollBar()->value();
    if (column < scroll) {
        horizontalScrollBar()->setValue(column);
    } else if (column >= scroll + columns) {
        horizontalScrollBar()->setValue(column - columns + 1);
    }
    viewport()->update();
}

void CLogView::MoveCaret(Position to, bool extend) {
    // The column is clamped to the target line's length: moving down from column 30 onto a
    // 10-character line puts the caret at column 10.
    to.column = std::min(to.column, LineLength(to.line));
    if (extend) {
        if (!HasSelection()) {
            // The first Shift move anchors the selection at the caret.
            selectionStart_ = selectionEnd_ = caret_;
        }
        // Whichever end the new position lies beyond is moved; the other end stays.
        if (to < selectionStart_) {
            selectionStart_ = to;
        } else {
            selectionEnd_ = to;
        }
        emit SelectionChanged();
    } else {
        ClearSelection();
    }
    caret_ = to;
    ShowCaretLine();
}

void CLogView::keyPressEvent(QKeyEvent* event) {
    // A closed or empty day leaves the keys to the base class.
    if (!document_.Displayed().IsOpen() || document_.Displayed().LineCount() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const std::size_t page = static_cast<std::size_t>(RowsPerPage());
    Position to = caret_;
    switch (event->key()) {
        case Qt::Key_PageUp:
            if (caret_.line == 0) {
                return;
            }
            SetLocked(false);
            verticalScrollBar()->setValue(FirstVisibleLine() - static_cast<int>(page));
            to.line = caret_.line > page ? caret_.line - page : 0;
            break;
        case Qt::Key_PageDown:
            if (caret_.line >= LastLine()) {
                return;
            }
            verticalScrollBar()->setValue(FirstVisibleLine() + static_cast<int>(page));
            to.line = std::min(caret_.line + page, LastLine());
            break;
        case Qt::Key_End:
            if (control) {
                ScrollToLastPage();
                to.line = LastLine();
            }
            // End puts the caret after the last character of the line.
            to.column = LineLength(to.line);
            break;
        case Qt::Key_Home:
            if (control) {
                // Ctrl+Home unlocks only when it really scrolls.
                if (FirstVisibleLine() != 0) {
                    SetLocked(false);
                }
                verticalScrollBar()->setValue(0);
                to.line = 0;
            }
            to.column = 0;
            horizontalScrollBar()->setValue(0);
            break;
        case Qt::Key_Left:
            if (caret_.column > 0) {
                to.column = caret_.column - 1;
            } else if (caret_.line > 0) {
                // Left at column 0 wraps to the end of the previous line.
                to.line = caret_.line - 1;
                to.column = LineLength(to.line);
            }
            break;
        case Qt::Key_Right:
            if (caret_.column < LineLength(caret_.line)) {
                to.column = caret_.column + 1;
            } else if (caret_.line < LastLine()) {
                // Right at the end of a line wraps to the start of the next.
                to = Position{caret_.line + 1, 0};
            }
            break;
        case Qt::Key_Up:
            if (caret_.line > 0) {
                to.line = caret_.line - 1;
            }
            break;
        case Qt::Key_Down:
            if (caret_.line < LastLine()) {
                to.line = caret_.line + 1;
            }
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Shift extends the selection; any other move clears it.
    MoveCaret(to, shift);
}

CLogView::Position CLogView::PositionAt(const QPoint& point) const {
    const long row = (point.y() - kMargin) / cell_.height();
    // Half a cell is added so that a click goes to the nearest cell boundary: with 8 px cells, a
    // click 13 px into the text gives (13 + 4) / 8 = column 2, after the second character.
    const long column = (point.x() - TextLeft() + cell_.width() / 2) / cell_.width();
    Position at;
    // Clicks beyond the text are clamped to the first or last line and to columns 0 up to the
    // line's length.
    at.line = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<long>(0, FirstVisibleLine() + row)), LastLine());
    at.column = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<long>(0, horizontalScrollBar()->value() + column)),
        LineLength(at.line));
    return at;
}

void CLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // A right-click asks the owner for a context menu at the global position.
        emit ContextMenuWanted(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Ctrl+left-drag moves the window: mouseMoveEvent emits each step's movement through
    // WindowDragged.
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        dragging_ = true;
        dragFrom_ = event->globalPosition().toPoint();
        return;
    }
    if (!document_.Displayed().IsOpen() || document_.Displayed().LineCount() == 0) {
        return;
    }
    ClearSelection();
    // anchor_ is where a mouse selection starts; later moves select between it and the pointer.
    caret_ = anchor_ = PositionAt(event->position().toPoint());
    selecting_ = true;
    viewport()->update();
}

void CLogView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPoint now = event->globalPosition().toPoint();
        emit WindowDragged(now - dragFrom_);
        dragFrom_ = now;
        return;
    }
    if (!selecting_) {
        return;
    }
    const Position at = PositionAt(event->position().toPoint());
    // min and max order the two ends, so dragging up and dragging down select alike.
    selectionStart_ = std::min(anchor_, at);
    selectionEnd_ = std::max(anchor_, at);
    caret_ = at;
    emit SelectionChanged();
    viewport()->update();
}

void CLogView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    // A click without a drag leaves no selection.
    if (selecting_ && !HasSelection()) {
        ClearSelection();
    }
    selecting_ = false;
}

bool CLogView::Find(const std::string& text, bool down) {
    const LogFile& file = document_.Displayed();
    // A closed or empty day, or an empty text, gives false at once.
    if (!file.IsOpen() || file.LineCount() == 0 || text.empty()) {
        return false;
    }
    const QString complaint = ExpressionComplaint(text, findSyntax_);
    if (!complaint.isEmpty()) {
        SetStatus(complaint);
        return false;
    }
    SetStatus(QString());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setFocus();
    TextFinder finder(file, text, findSyntax_);
    TextFinder::Outcome outcome;
    {
        CPassProgress progress("Searching the day's log...", true, this);
        passing_ = true;
        // The search starts at the caret, its column turned into a byte offset of its line; the
        // progress callback returning false stops it.
        outcome = finder.Find(caret_.line, ShownLine(file, caret_.line).ByteOf(caret_.column), down,
                              [&progress](double done) { return progress.Update(done); });
    }
    QApplication::restoreOverrideCursor();
    PassEnded();
    if (outcome != TextFinder::Outcome::kFound) {
        // Only a miss is reported in a message box; a costly expression leaves a status, and any
        // other outcome returns false with nothing said.
        if (outcome == TextFinder::Outcome::kNotFound) {
            QMessageBox::information(this, kViewerCaption, "Search string not found");
        } else if (outcome == TextFinder::Outcome::kTooCostly) {
            SetStatus(QString("%1 on line %L2: the search stopped there")
                          .arg(kTooCostlyMessage)
                          .arg(finder.Line() + 1));
        }
        return false;
    }
    // The found text becomes the find highlight on every line until the next successful find.
    found_ = text;
    RebuildHighlights();
    // The match is found in the line's bytes and shown on its characters.
    const std::size_t line = finder.Line();
    const ShownLine shown(file, line);
    // The match's bytes become columns of the shown line, and the caret goes to its end, so the
    // next downward search starts after it.
    selectionStart_ = Position{line, shown.ColumnOf(finder.Column())};
    selectionEnd_ = Position{line, shown.ColumnOf(finder.Column() + finder.Length())};
    caret_ = selectionEnd_;
    emit SelectionChanged();
    BringIntoView(line);
    return true;
}

void CLogView::BringIntoView(std::size_t line) {
    const int first = FirstVisibleLine();
    if (static_cast<int>(line) < first || static_cast<int>(line) >= first + RowsPerPage()) {
        SetLocked(false);
        verticalScrollBar()->setValue(static_cast<int>(line) - RowsPerPage() / 4);
    }
    ShowCaretLine();
}

void CLogView::GoToLine(std::size_t line) {
    // Lines past the end are ignored.
    if (line >= document_.Displayed().LineCount()) {
        return;
    }
    ClearSelection();
    caret_ = Position{line, 0};
    BringIntoView(line);
}
