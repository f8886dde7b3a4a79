/*
 * Shows the progress of a long pass only if it lasts. The constructor builds the dialog hidden and
 * starts the clock. Each Update from the pass shows the dialog once showAfterMilliseconds has
 * passed, sets its value and processes events, so the window repaints and Cancel or Esc can reach
 * it.
 */
#include "logviewer/ui/pass_progress.h"

#include <QApplication>
#include <climits>

namespace {

constexpr int kSteps = 1000;

}  // namespace

int CPassProgress::showAfterMilliseconds = 500;

CPassProgress::CPassProgress(const QString& text, bool cancellable, QWidget* parent)
    : dialog_(text, cancellable ? QStringLiteral("Cancel") : QString(), 0, kSteps, parent) {
    dialog_.cancellable = cancellable;
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    // Shown by Update when the time has come, never by a timer of its own.
    dialog_.setMinimumDuration(INT_MAX);
    dialog_.reset();
    started_.start();
}

bool CPassProgress::Update(double done) {
    if (started_.elapsed() < showAfterMilliseconds) {
        return true;
    }
    if (!dialog_.isVisible() && !dialog_.wasCanceled()) {
        dialog_.show();
    }
    // done is scaled to the 0 to 1000 range, e.g. 0.37 gives 370.
    dialog_.setValue(static_cast<int>(done * kSteps));
    QApplication::processEvents();
    return !dialog_.wasCanceled();
}
