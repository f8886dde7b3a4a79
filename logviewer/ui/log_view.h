#pragma once

#include <QAbstractScrollArea>
#include <QFileSystemWatcher>
#include <QFont>
#include <QRawFont>
#include <QStringList>
#include <QTimer>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

#include "logviewer/model/highlight_rules.h"
#include "logviewer/model/log_document.h"
#include "logviewer/ui/remote_session.h"

// The day file drawn as fixed-pitch rows coloured by event type, straight
// from the file: only the visible rows are read. Holds the caret, the
// selection, Lock, and the follow tick (directory watch, midnight, tail).
class CLogView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    using Clock = std::function<std::time_t()>;

    explicit CLogView(QWidget* parent = nullptr);

    LogDocument& Document() { return document_; }
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // A new source: the directory watched, the day list built, the newest
    // day opened.
    void ShowSource(const LogSource& source);
    // A day of the list; in remote-list mode it is fetched first.
    void OpenDay(int index);
    // Days of the list from newest to oldest as one view, with the progress
    // of a long opening and its Cancel (which leaves the newest alone).
    void OpenDays(int newest, int oldest);
    void ApplyFilter(const FilterFlags& flags, const std::string& text);

    // Remote mode: a running connection stopped, the six type flags all on,
    // a new connection started; its day list arrives later.
    void StartRemote(const RemoteTarget& target);
    // The same through the user's ssh: the collector's day files of a
    // directory on another machine. A failure offers to try again.
    void StartSsh(const SshLocation& location);
    // Stops the remote connection thread, if any, and waits for it.
    void StopRemote() { remote_.Stop(); }
    const RemoteTarget& Remote() const { return remote_.Target(); }
    // The machine of the last StartSsh.
    const std::optional<SshLocation>& Ssh() const { return remote_.Ssh(); }
    // In remote-list mode, the types the transfers hold: the only type boxes
    // offered.
    std::optional<FilterFlags> TypesOffered() const;

    bool Locked() const { return locked_; }
    bool LockEnabled() const { return lockEnabled_; }
    void SetLocked(bool locked);

    bool HasSelection() const;
    bool SelectionWithinOneLine() const;
    std::string SelectedText() const;
    void Copy();
    // Searches from the caret; false (after telling the user) when the text
    // is nowhere. The text is read as FindSyntax() says.
    bool Find(const std::string& text, bool down);
    // The caret to the start of a line, the line brought into view as a
    // match of Find is; the selection is cleared.
    void GoToLine(std::size_t line);
    void SetFindSyntax(TextSyntax syntax) { findSyntax_ = syntax; }
    const TextSyntax& FindSyntax() const { return findSyntax_; }

    // The user's highlight rules, drawn below the marks of Find and of the
    // filter's expression; a rule that is not a valid expression is left out.
    void SetHighlightRules(const std::vector<HighlightRule>& rules);
    // The background of the text found and of what the filter's expression
    // matched.
    static constexpr Rgb kFindMark{255, 200, 0};
    static constexpr Rgb kFilterMark{160, 220, 255};

    // What the status area says: an expression refused, or one that proved
    // too costly. Empty when all is well.
    const QString& Status() const { return status_; }

    // What the view says instead of lines: no line passing the filter, or
    // no log directory and how to choose one. Empty while lines are shown.
    QStringList Notice();
    // A local source shows no day at all: the user needs a way to another folder.
    bool FolderWanted() const;

    // One follow step, as the 100 ms timer runs it.
    void FollowTick();

    struct Position {
        std::size_t line = 0;
        std::size_t column = 0;
        bool operator==(const Position&) const = default;
        bool operator<(const Position& other) const {
            return line < other.line || (line == other.line && column < other.column);
        }
    };
    Position Caret() const { return caret_; }
    std::pair<Position, Position> Selection() const { return {selectionStart_, selectionEnd_}; }
    int RowsPerPage() const;
    int FirstVisibleLine() const;
    // The top of a row of the window, in the viewport's coordinates.
    int RowTop(int row) const;
    // A strip left of the rows (the marks), in a margin of the view's own.
    void SetGutter(QWidget* gutter);
    QSize Cell() const { return cell_; }
    const QFont& TextFont() const { return font_; }

  signals:
    // The day list, the shown day or its label changed.
    void DaysChanged();
    void LockChanged();
    // The lines shown were loaded anew or more were added.
    void LinesChanged();
    void SelectionChanged();
    void ContextMenuWanted(const QPoint& globalPosition);
    // Ctrl and the left button drag the whole window.
    void WindowDragged(const QPoint& delta);
    // A paint with a file shown has ended.
    void Painted();
    void StatusChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // After the document loaded a day: the caret, the selection and Lock
    // as a new day has them; a day file started afresh keeps Lock as it was.
    void AfterLoad(bool keepLock = false);
    void UpdateScrollBars();
    void ScrollToLastPage();
    void MoveCaret(Position to, bool extend);
    void ShowCaretLine();
    // A line outside the window is brought to a quarter page below its top
    // (Lock off); then the caret is shown.
    void BringIntoView(std::size_t line);
    // The columns of the day before each line (none for one day), and where
    // the text of a line starts.
    int DayColumns() const;
    int TextLeft() const;
    void DrawDay(QPainter& painter, std::size_t line, int baseline);
    Position PositionAt(const QPoint& point) const;
    std::size_t LineLength(std::size_t line) const;
    std::size_t LastLine() const;
    void DrawRow(QPainter& painter, std::size_t line, int y, bool& inSelection);
    // Characters from cell x on, each in its own cell; blanks for controls.
    void DrawCells(QPainter& painter, int x, int baseline, std::u32string_view cells,
                   const QColor& colour);
    void ClearSelection();
    void SetStatus(const QString& status);
    // After a filter pass: says so when the expression proved too costly.
    void ReportFilterCost();
    // The rules, the filter's expression and the text found, compiled anew.
    void RebuildHighlights();
    // The coloured backgrounds of a row, under its text.
    void DrawHighlights(QPainter& painter, std::size_t line, int y);
    void Watch(const std::string& directory);
    // The day list cleared, the title saying whom it connects to.
    void EnterRemoteMode();
    void ShowRemoteDays(const std::vector<std::string>& names);
    void FetchRemoteDay(int index);
    void LeaveRemoteMode(const QString& failure);
    // Nothing may change the document while a pass (a filter, a search)
    // runs over it: what comes meanwhile (a remote notice) waits for its end.
    void WhenNoPass(std::function<void()> act);
    void PassEnded();

    LogDocument document_;
    Clock clock_;
    QFont font_;
    QRawFont glyphs_;  // the font's own glyphs, placed cell by cell
    QSize cell_;
    int ascent_ = 0;
    QWidget* gutter_ = nullptr;
    QTimer followTimer_;
    QFileSystemWatcher watcher_;
    // The shown day file: a line written to it is taken up at once, not
    // only at the next tick.
    QFileSystemWatcher dayWatcher_;
    CRemoteSession remote_;
    bool transferring_ = false;  // the follow tick rests meanwhile
    bool passing_ = false;       // and so it does while a pass runs
    std::vector<std::function<void()>> afterPass_;
    bool directoryChanged_ = false;
    bool tailSoon_ = false;
    bool locked_ = true;
    bool lockEnabled_ = false;
    bool lockScrolling_ = false;  // the scroll bar moved by Lock, not the user
    Position caret_;
    Position selectionStart_;
    Position selectionEnd_;
    Position anchor_;
    bool selecting_ = false;
    bool dragging_ = false;
    QPoint dragFrom_;
    TextSyntax findSyntax_;
    std::string found_;  // the text of the last Find, marked where it stands
    std::vector<HighlightRule> rules_;
    LineHighlighter highlighter_;
    QString status_;
};
