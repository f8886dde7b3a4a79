/*
 * Builds the Go menu, with jumps to the next or previous error or warning line and Go to Time, and
 * lends Add and Say to others, such as CMarks. Add puts each action both in the menu and on the
 * frame, and keeps it so it can be looked up by label. The jumps and Go to Time read the displayed
 * file through the view and move with GoToLine. Each then leaves a status note, which lasts
 * kNoteMilliseconds.
 */
#include "logviewer/ui/navigation.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include "logviewer/model/line_jumps.h"
#include "logviewer/model/time_jump.h"
#include "logviewer/ui/go_to_time_dialog.h"
#include "logviewer/ui/log_view.h"

namespace {

// How long a status note stays before the status bar clears it.
constexpr int kNoteMilliseconds = 8000;

// The word used in notes; every type other than kError is called a warning.
QString TypeName(EventType type) {
    return type == EventType::kError ? "error" : "warning";
}

}  // namespace

CNavigation::CNavigation(QMainWindow* frame, CLogView* view)
    : QObject(frame), frame_(frame), view_(view), menu_(frame->menuBar()->addMenu("&Go")) {
    frame->statusBar();  // made now: the window keeps its layout when a note comes
    connect(Add("Next &Error\tF8", QKeySequence("F8")), &QAction::triggered, this,
            [this] { Jump(EventType::kError, true); });
    connect(Add("Previous E&rror\tShift+F8", QKeySequence("Shift+F8")), &QAction::triggered, this,
            [this] { Jump(EventType::kError, false); });
    connect(Add("Next &Warning\tF7", QKeySequence("F7")), &QAction::triggered, this,
            [this] { Jump(EventType::kWarning, true); });
    connect(Add("Previous W&arning\tShift+F7", QKeySequence("Shift+F7")), &QAction::triggered, this,
            [this] { Jump(EventType::kWarning, false); });
    menu_->addSeparator();
    connect(Add("Go to &Time...\tCtrl+G", QKeySequence("Ctrl+G")), &QAction::triggered, this,
            &CNavigation::GoToTime);
}

QAction* CNavigation::Add(const QString& label, const QKeySequence& key) {
    auto* action = new QAction(label, frame_);
    action->setShortcut(key);
    // WindowShortcut lets the keys fire wherever focus is in the frame's window, including the
    // view.
    action->setShortcutContext(Qt::WindowShortcut);
    menu_->addAction(action);
    frame_->addAction(action);  // the keys work with the menu bar hidden too
    actions_.push_back(action);
    return action;
}

QAction* CNavigation::Action(const QString& label) const {
    for (QAction* action : actions_) {
        // Compares with the label exactly as it was given to Add; returns null when no action
        // matches.
        if (action->text() == label) {
            return action;
        }
    }
    return nullptr;
}

void CNavigation::Say(const QString& text) {
    frame_->statusBar()->showMessage(text, kNoteMilliseconds);
}

void CNavigation::Jump(EventType type, bool down) {
    const LogFile& file = view_->Document().Displayed();
    // The search starts from the caret line; the result says whether it wrapped past the end of
    // the file.
    const std::optional<TypeJump> jump = NextLineOfType(file, view_->Caret().line, type, down);
    if (!jump) {
        Say(QString("No %1 line shown").arg(TypeName(type)));
        return;
    }
    view_->GoToLine(jump->line);
    // A wrap is noted; otherwise the empty note clears any earlier one.
    Say(jump->wrapped ? QString("%1 %2: wrapped to the %3")
                            .arg(down ? "Next" : "Previous", TypeName(type), down ? "start" : "end")
                      : QString());
}

void CNavigation::GoToTime() {
    const LogFile& file = view_->Document().Displayed();
    // Without an open file that has lines there is nothing to search, so no dialog is shown.
    if (!file.IsOpen() || file.LineCount() == 0) {
        return;
    }
    CGoToTimeDialog dialog(frame_);
    // Cancel, or OK with no time read, does nothing.
    if (dialog.exec() != QDialog::Accepted || !dialog.Time()) {
        return;
    }
    const std::int64_t time = *dialog.Time();
    // Goes to the first displayed line stamped at or after the time; when there is none, the note
    // names the time asked for.
    const std::optional<std::size_t> line = view_->Document().FirstLineAtOrAfter(time);
    if (!line) {
        Say(QString("No line at or after %1").arg(QString::fromStdString(FormatTimeOfDay(time))));
        return;
    }
    view_->GoToLine(*line);
    Say(QString());
}
