/*
 * Adds line marks to the Go menu and the gutter: toggle, jump to the next or previous mark, and
 * list them all. The view's document holds the marks as day offsets of line starts. Each command
 * converts between these offsets and displayed rows with DayOffsetOf and RowOf, so a mark whose
 * line the filter hides has no row. Results are reported as status notes through CNavigation::Say.
 */
#include "logviewer/ui/marks.h"

#include <QAction>
#include <QMenu>

#include "logviewer/model/day_marks.h"
#include "logviewer/model/line_ends.h"
#include "logviewer/model/shown_line.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/mark_gutter.h"
#include "logviewer/ui/marked_lines_dialog.h"
#include "logviewer/ui/navigation.h"

namespace {

// As much of a marked line as a list shows.
constexpr std::size_t kListedBytes = 240;

// Reads at most kListedBytes from the line's start and cuts at the first CR or LF. With neither,
// find_first_of gives npos and min keeps the whole read. Text that is not valid UTF-8 is shown as
// Latin-1, so every byte still shows.
QString ListedText(const LogDocument& document, std::uint64_t start) {
    std::string text = document.DayBytes(start, start + kListedBytes);
    text.resize(std::min(text.size(), text.find_first_of("\r\n")));
    return IsValidUtf8(text)
               ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
               : QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CMarks::CMarks(CNavigation* navigation, CLogView* view)
    : QObject(navigation), navigation_(navigation), view_(view), gutter_(new CMarkGutter(view)) {
    connect(gutter_, &CMarkGutter::Clicked, this, &CMarks::Toggle);
    // A separator, then four commands appended after the Go menu's own; Add also binds each key on
    // the window.
    navigation_->Menu()->addSeparator();
    connect(navigation_->Add("Toggle &Mark\tF2", QKeySequence("F2")), &QAction::triggered, this,
            [this] { Toggle(view_->Caret().line); });
    connect(navigation_->Add("Ne&xt Mark\tF4", QKeySequence("F4")), &QAction::triggered, this,
            [this] { Jump(true); });
    connect(navigation_->Add("Pre&vious Mark\tShift+F4", QKeySequence("Shift+F4")),
            &QAction::triggered, this, [this] { Jump(false); });
    connect(navigation_->Add("Marked &Lines...\tCtrl+B", QKeySequence("Ctrl+B")),
            &QAction::triggered, this, &CMarks::ListMarks);
}

void CMarks::Toggle(std::size_t line) {
    // A line past the end, which includes any line of an empty view, is ignored.
    if (line >= view_->Document().Displayed().LineCount()) {
        return;
    }
    // The result of ToggleMark tells whether the line is marked now.
    navigation_->Say(view_->Document().ToggleMark(line) ? "Line marked" : "Mark taken away");
    gutter_->update();
}

void CMarks::Jump(bool down) {
    LogDocument& document = view_->Document();
    if (document.Displayed().LineCount() == 0) {
        return;
    }
    // The search starts from the caret line's day offset, and the callback gives NextMark the
    // displayed row of each mark.
    const std::optional<MarkJump> jump =
        NextMark(document.Marks(), document.DayOffsetOf(view_->Caret().line), down,
                 [&document](std::uint64_t offset) { return document.RowOf(offset); });
    if (!jump) {
        navigation_->Say("No mark shown");
        return;
    }
    view_->GoToLine(jump->row);
    // With no wrap, the empty note clears any earlier note.
    navigation_->Say(jump->wrapped ? QString("%1 mark: wrapped to the %2")
                                         .arg(down ? "Next" : "Previous", down ? "start" : "end")
                                   : QString());
}

void CMarks::ListMarks() {
    const LogDocument& document = view_->Document();
    std::vector<CMarkedLinesDialog::Entry> entries;
    // Every mark is listed, shown or not; RowOf gives no row for a hidden one, and the dialog
    // greys that entry out.
    for (std::uint64_t start : document.Marks()) {
        entries.push_back({ListedText(document, start), document.RowOf(start)});
    }
    if (entries.empty()) {
        navigation_->Say("No line of this day is marked");
        return;
    }
    CMarkedLinesDialog dialog(entries, view_->window());
    // Closing, or accepting with nothing chosen, leaves the caret where it is.
    if (dialog.exec() == QDialog::Accepted && dialog.Chosen()) {
        view_->GoToLine(*dialog.Chosen());
    }
}
