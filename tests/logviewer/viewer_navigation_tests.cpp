// Getting about a day through the viewer's widgets, as a person would:
// the next and previous error or warning by key, wrapping round with a
// note; "Go to Time..." with the time typed into its dialog; marks set by
// key and by a click beside the line, kept through a filter, another day
// and a day that grows; the lines shown, marked or selected exported to a
// file or the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/export_dialog.h"
#include "logviewer/ui/exporter.h"
#include "logviewer/ui/go_to_time_dialog.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "logviewer/ui/mark_gutter.h"
#include "logviewer/ui/marked_lines_dialog.h"
#include "logviewer/ui/marks.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"
#include "tests/support/temp_home.h"

namespace {

// Every line the tests build goes through here, so all of them share one product name; the second
// given counts from ten o'clock, so 30 is read back as 10:00:30 and 120 as 10:02:00, as the Go to
// Time cases show.
std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("gannet", type, second, text);
}

// Errors at the start, in the middle and at the end; a line without a
// time stamp before the middle one.
std::string Day() {
    return Line('E', 0, "error at the start") +          // 0
           Line('I', 5, "info") +                        // 1
           Line('W', 10, "first warning") +              // 2
           Line('I', 20, "info") +                       // 3
           "    a continued text without a stamp\r\n" +  // 4
           Line('E', 30, "error in the middle") +        // 5
           Line('I', 30, "info at the same second") +    // 6
           Line('W', 40, "second warning") +             // 7
           Line('I', 60, "info") +                       // 8
           Line('E', 120, "error at the end");           // 9
}

// A dialog that a failed check leaves open is rejected, so that its exec ends.
auto CloseOnReturn(QDialog* dialog) {
    // The guard runs when the enclosing lambda returns, and that includes an early return from a
    // failed QTRY check. Without it a modal dialog would stay open and the key click that opened
    // it would never return.
    return qScopeGuard([dialog] {
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

}  // namespace

// Drives a real main frame only through keys, clicks and modal dialogs, and reads back the caret,
// the status bar note and the gutter's pixels. Each helper that opens a dialog arms a timer first,
// because the key that opens it blocks until the dialog closes.
class ViewerNavigationTest : public QObject {
    Q_OBJECT

  private:
    // Stands as the home directory for the run, and day files and export targets are written under
    // it.
    QTemporaryDir home_;
    // The log directory that FreshGannetHome prepares in home_; init checks it is not empty.
    std::string logDirectory_;
    // The clock handed to the frame, which reads it through the lambda in Frame, so a test can set
    // the viewer's "now".
    std::time_t now_ = 0;

    // Only the day of the month varies; the year and month stay fixed, matching those init gives
    // to now_, so DayFile(12) names the file for today.
    std::string DayFile(int day) const {
        return logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 12, day}));
    }
    // The lambda reads now_ each time it is called, so it returns whatever value now_ holds at
    // that moment.
    std::unique_ptr<CMainFrame> Frame() {
        auto frame = OpenViewerFrame(ProductSwitch::kGannet, [this] { return now_; });
        Focus(*frame);
        return frame;
    }
    // The window active again (as after a dialog closed) and the view focused.
    static void Focus(CMainFrame& frame) {
        // After a modal dialog closes, key clicks sent to the view would not reach it until the
        // window is active and the view holds focus again.
        frame.activateWindow();
        // A QVERIFY here only leaves this helper. The failure is still recorded, so callers that
        // must stop check QTest::currentTestFailed.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.View()->setFocus();
        // Focus can change only after events are processed, so this polls rather than compares
        // once.
        QTRY_COMPARE(QApplication::focusWidget(), frame.View());
    }
    static QString Note(CMainFrame& frame) { return frame.statusBar()->currentMessage(); }

    // The rows (of those in the window) beside which the gutter shows a mark:
    // judged by the mark's colour at the middle of each row.
    static std::vector<std::size_t> DotsShown(CMainFrame& frame) {
        // Reads what the gutter actually paints rather than the stored marks, so a mark drawn on
        // the wrong row is caught.
        CLogView* view = frame.View();
        CMarkGutter* gutter = frame.Marks()->Gutter();
        // The grabbed image is in device pixels, so each logical point is scaled by its ratio
        // before it is sampled.
        const QImage strip = gutter->grab().toImage();
        const QColor mark = gutter->palette().color(QPalette::Highlight);
        std::vector<std::size_t> rows;
        // Only rows whose bottom lies inside the gutter are checked; a partly shown last row is
        // left out.
        for (int row = 0; view->RowTop(row) + view->Cell().height() <= gutter->height(); ++row) {
            const QPoint middle(gutter->width() / 2, view->RowTop(row) + view->Cell().height() / 2);
            if (QColor(strip.pixel(middle * strip.devicePixelRatio())) == mark) {
                rows.push_back(static_cast<std::size_t>(view->FirstVisibleLine() + row));
            }
        }
        return rows;
    }
    // The row counts within the window, not within the day, so the line it marks depends on the
    // filter and the scroll position.
    static void ClickBeside(CMainFrame& frame, int row) {
        CLogView* view = frame.View();
        CMarkGutter* gutter = frame.Marks()->Gutter();
        QTest::mouseClick(
            gutter, Qt::LeftButton, {},
            QPoint(gutter->width() / 2, view->RowTop(row) + view->Cell().height() / 2));
    }
    // Focus on the view first makes sure the window is active before the filter box is focused.
    static void TypeFilter(CMainFrame& frame, const QString& text) {
        Focus(frame);
        frame.Bar()->filterBox->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), frame.Bar()->filterBox);
        // Ctrl+A and Delete clear whatever was typed before, so an empty text removes the filter.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Focus goes back to the view so that the test's next key clicks land there.
        Focus(frame);
    }
    // Ctrl+E; in the Export dialog the keys given; then, when a file is
    // wanted, its path typed into the file dialog and Enter, else a click on
    // "Copy to Clipboard".
    static void ExportByKeys(CMainFrame& frame, std::vector<Qt::Key> keys,
                             const QString& path = QString()) {
        // Follows the same pattern as GoToTime. The flag proves that the timer's code ran inside
        // the Export dialog's modal loop.
        Focus(frame);
        bool done = false;
        // Fires while Ctrl+E, below, is still blocked in the Export dialog, so the dialog is
        // driven from inside its own event loop.
        QTimer::singleShot(50, [keys, path, &done] {
            QTRY_VERIFY(qobject_cast<CExportDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CExportDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            if (!path.isEmpty()) {
                // This second timer is armed before the keys are sent, because the Return that
                // opens the file dialog blocks until that dialog closes. The path and its Enter
                // are then typed from inside the file dialog's own loop.
                QTimer::singleShot(50, [path, &done] {
                    QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
                    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    const auto shut = CloseOnReturn(files);
                    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(QApplication::focusWidget(), path);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    done = true;
                });
            } else {
                done = true;
            }
            // Keys go to whichever widget holds the focus in the dialog. With Return alone the
            // test gets the lines shown, after one Down the marked lines, and after two Downs the
            // selection.
            for (Qt::Key key : keys) {
                QTest::keyClick(QApplication::focusWidget(), key);
            }
            // With no path, the button is found by its text, mnemonic ampersand included, and
            // clicked. That click starts the copy.
            if (path.isEmpty()) {
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    // Matches the text exactly, so this has to follow any change to the button's
                    // label.
                    if (button->text() == "Copy to C&lipboard") {
                        QTest::mouseClick(button, Qt::LeftButton);
                    }
                }
            }
        });
        // Returns only once every dialog it opened has closed.
        QTest::keyClick(frame.View(), Qt::Key_E, Qt::ControlModifier);
        // Is false when no Export dialog appeared, or when no file dialog followed a Return.
        QVERIFY(done);
    }
    // Ctrl+B, and in the list the keys given; the entries listed.
    static QStringList ListMarks(CMainFrame& frame, std::vector<Qt::Key> keys) {
        // The list is read before any key is sent, because Return or Escape closes the dialog and
        // ends its exec.
        Focus(frame);
        QStringList listed;
        // listed is captured by reference and filled during Ctrl+B's modal loop, so it is complete
        // when the function returns.
        QTimer::singleShot(50, [&listed, keys] {
            QTRY_VERIFY(qobject_cast<CMarkedLinesDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CMarkedLinesDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            QTRY_COMPARE(QApplication::focusWidget(), dialog->List());
            // Entries are taken in the order the list shows them, which the marks test expects to
            // follow line order.
            for (int i = 0; i < dialog->List()->count(); ++i) {
                listed << dialog->List()->item(i)->text();
            }
            for (Qt::Key key : keys) {
                QTest::keyClick(QApplication::focusWidget(), key);
            }
        });
        // Blocks until the marked-lines dialog closes.
        QTest::keyClick(frame.View(), Qt::Key_B, Qt::ControlModifier);
        return listed;
    }

    // Ctrl+G in the view, the time typed into the dialog's box and Enter.
    static void GoToTime(CMainFrame& frame, const QString& typed) {
        // The caret the dialog starts from is the one the view had.
        Focus(frame);
        bool opened = false;
        // The flag is set only once the time box holds the focus. If the dialog never opens, the
        // QVERIFY below fails instead of the test going on.
        QTimer::singleShot(50, [typed, &opened] {
            QTRY_VERIFY(qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            QTRY_COMPARE(QApplication::focusWidget(), dialog->TimeBox());
            opened = true;
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(frame.View(), Qt::Key_G, Qt::ControlModifier);
        // Is false when no dialog appeared within the QTRY timeout.
        QVERIFY(opened);
    }

  private slots:
    // Runs before each test function, so every test starts with a fresh home and the same clock.
    void init() {
        QVERIFY(home_.isValid());
        logDirectory_ = FreshGannetHome(home_);
        QVERIFY(!logDirectory_.empty());
        // Is 15 * 3600 = 54000 seconds past midnight, that is 15:00 on the day DayFile(12) names.
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
    }

    // A single table drives F8 for errors and F7 for warnings, each also with Shift. Each step
    // checks the caret line, column 0 and the status note.
    void errorsAndWarningsAreReachedByKeyInBothDirectionsAndWrapWithANote() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        QCOMPARE(view->Caret().line, std::size_t{0});
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::size_t line;
            QString note;
        };
        const std::vector<Step> steps = {
            {Qt::Key_F8, Qt::NoModifier, 5, ""},
            {Qt::Key_F8, Qt::NoModifier, 9, ""},
            {Qt::Key_F8, Qt::NoModifier, 0, "Next error: wrapped to the start"},
            {Qt::Key_F8, Qt::ShiftModifier, 9, "Previous error: wrapped to the end"},
            {Qt::Key_F8, Qt::ShiftModifier, 5, ""},
            {Qt::Key_F7, Qt::NoModifier, 7, ""},
            {Qt::Key_F7, Qt::NoModifier, 2, "Next warning: wrapped to the start"},
            {Qt::Key_F7, Qt::ShiftModifier, 7, "Previous warning: wrapped to the end"},
            {Qt::Key_F7, Qt::ShiftModifier, 2, ""},
            {Qt::Key_F8, Qt::ShiftModifier, 0, ""},
        };
        for (const Step& step : steps) {
            QTest::keyClick(view, step.key, step.modifiers);
            QCOMPARE(view->Caret().line, step.line);
            QCOMPARE(view->Caret().column, std::size_t{0});
            QCOMPARE(Note(*frame), step.note);
        }
        // Through the filter, the jumps go over the lines shown.
        frame->Bar()->filterBox->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "!info");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Filtering with "!info" leaves 6 shown lines, and after it F7 counts in shown lines.
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{6});
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F7);
        QCOMPARE(view->Caret().line, std::size_t{1});  // "first warning"
    }

    // Uses a day with one error and one info line and no warning at all.
    void aDayWithoutWarningsSaysSo() {
        std::ofstream(DayFile(12), std::ios::binary) << Line('E', 0, "error") << Line('I', 1, "i");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_F7);
        QCOMPARE(view->Caret().line, std::size_t{1});
        // When no warning is shown, the caret does not move and the status says so.
        QCOMPARE(Note(*frame), QString("No warning line shown"));
    }

    void goToTimeFindsTheFirstLineAtOrAfterTheTimeTyped() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        struct Case {
            QString typed;
            std::size_t line;
            QString note;
        };
        const std::vector<Case> cases = {
            {"10:00:30", 5, ""},  // exact: the first of two at that second
            {"10:00:25", 5, ""},  // between: past the line without a stamp
            {"10:00:20", 3, ""},  // the line before the one without a stamp
            {"10:00", 0, ""},     // hours and minutes only
            {"9:00", 0, ""},      // before the first line
            {"10:01:30", 9, ""},
            {"10:03", 9, "No line at or after 10:03:00"},  // after the last: the caret stays
        };
        for (const Case& test : cases) {
            GoToTime(*frame, test.typed);
            // A dialog that never opened leaves the rest of the loop meaningless, so the test
            // stops here.
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(view->Caret().line, test.line);
            QCOMPARE(Note(*frame), test.note);
        }
        // What is no time leaves OK disabled: Enter does nothing, Esc closes.
        Focus(*frame);
        // No CloseOnReturn is used here, since Escape is the thing being tested. "25:00" is not a
        // time, so Return must leave the dialog open.
        QTimer::singleShot(50, [] {
            QTRY_VERIFY(qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget());
            QTest::keyClicks(QApplication::focusWidget(), "25:00");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
        // The line is still 9 from the last case: the rejected dialog moved nothing.
        QCOMPARE(view->Caret().line, std::size_t{9});
    }

    // A mark is set by F2 and another by a gutter click; they are then stepped through with F4 and
    // Shift+F4, chosen from the list, and one is removed by clicking again.
    void marksAreSetByKeyAndByClickAndReachedInBothDirections() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        QCOMPARE(view->FirstVisibleLine(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_F2);
        QCOMPARE(Note(*frame), QString("Line marked"));
        ClickBeside(*frame, 7);
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{2, 7}));
        frame->grab().save(QDir::temp().filePath("tideview-marks.png"));
        // The caret goes back to 0 so that F4 starts before both marks.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        struct Step {
            Qt::KeyboardModifiers modifiers;
            std::size_t line;
            QString note;
        };
        // From 0, F4 goes to 2, then 7, then wraps to 2; Shift+F4 from 2 wraps to 7, then goes
        // back to 2.
        const std::vector<Step> steps = {
            {Qt::NoModifier, 2, ""},
            {Qt::NoModifier, 7, ""},
            {Qt::NoModifier, 2, "Next mark: wrapped to the start"},
            {Qt::ShiftModifier, 7, "Previous mark: wrapped to the end"},
            {Qt::ShiftModifier, 2, ""},
        };
        for (const Step& step : steps) {
            QTest::keyClick(view, Qt::Key_F4, step.modifiers);
            QCOMPARE(view->Caret().line, step.line);
            QCOMPARE(Note(*frame), step.note);
        }
        // The list: Down to the second mark and Enter goes there.
        const QStringList listed = ListMarks(*frame, {Qt::Key_Down, Qt::Key_Return});
        QCOMPARE(listed.size(), 2);
        QVERIFY2(listed[0].endsWith("first warning"), qPrintable(listed[0]));
        QVERIFY2(listed[1].endsWith("second warning"), qPrintable(listed[1]));
        QCOMPARE(view->Caret().line, std::size_t{7});
        // A second click takes the mark away again.
        ClickBeside(*frame, 7);
        QCOMPARE(Note(*frame), QString("Mark taken away"));
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{2}));
    }

    void marksStayOnTheirLinesThroughAFilterAnotherDayAndGrowth() {
        std::ofstream(DayFile(11), std::ios::binary) << Line('I', 0, "yesterday");
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        // Each click toggles the mark on one row.
        for (int row : {5, 8}) {
            ClickBeside(*frame, row);
        }
        // Through the filter, the marks are on the rows their lines are shown on.
        TypeFilter(*frame, "error");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{3});
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{1}));
        QTest::keyClick(view, Qt::Key_F4);
        QCOMPARE(view->Caret().line, std::size_t{1});
        QTest::keyClick(view, Qt::Key_F4);
        QCOMPARE(view->Caret().line, std::size_t{1});  // the mark on line 8 is hidden
        QCOMPARE(Note(*frame), QString("Next mark: wrapped to the start"));
        // A mark set through the filter is on the day's line.
        ClickBeside(*frame, 2);
        TypeFilter(*frame, "!error");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{7});
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{6}));  // line 8 of the day
        QStringList listed = ListMarks(*frame, {Qt::Key_Escape});
        QCOMPARE(listed.size(), 3);
        QVERIFY2(listed[0].endsWith("(hidden by the filter)"), qPrintable(listed[0]));
        QVERIFY2(!listed[1].endsWith("(hidden by the filter)"), qPrintable(listed[1]));
        TypeFilter(*frame, "");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{5, 8, 9}));
        // Another day has marks of its own; back on this one, they are there.
        auto openDay = [&](int index) {
            // Up and Down step the day list. Index 1 is the other day, with its one line, and
            // index 0 is today.
            frame->Bar()->dayList->setFocus();
            QTest::keyClick(QApplication::focusWidget(), index == 0 ? Qt::Key_Up : Qt::Key_Down);
            QCOMPARE(frame->Bar()->dayList->currentIndex(), index);
            Focus(*frame);
        };
        // Marks are kept for each day: the other day shows none, and today's come back when it is
        // reopened.
        openDay(1);
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        QVERIFY(DotsShown(*frame).empty());
        openDay(0);
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{5, 8, 9}));
        // The day grows: the marks stay on their lines, with the filter on too.
        TypeFilter(*frame, "error");
        // The append adds an error at 10:02:10 and an info line. With "error" on, the shown lines
        // become 0, 5, 9 and 10, so the marks on 5 and 9 are on rows 1 and 2.
        std::ofstream(DayFile(12), std::ios::binary | std::ios::app)
            << Line('E', 130, "a later error") << Line('I', 131, "later");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{4});
        // Goes to the top so that rows equal shown lines again after the growth.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{1, 2}));
        TypeFilter(*frame, "");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{12});
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(DotsShown(*frame), (std::vector<std::size_t>{5, 8, 9}));
        // A day file written anew from its start has other lines: no marks.
        std::ofstream(DayFile(12), std::ios::binary) << Line('I', 0, "new");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        // Rewritten from its start with fewer lines, the day keeps no marks, not even hidden ones.
        QVERIFY(view->Document().Marks().empty());
    }

    // Exports go to files and to the clipboard, and each one is compared byte for byte with lines
    // built the same way the day was written.
    void theLinesShownMarkedOrSelectedAreExportedAsTheyStandInTheFile() {
        std::ofstream(DayFile(12), std::ios::binary) << Day();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        // Rows 2 and 7 are the two warning lines, and both are hidden once "error" is typed.
        for (int row : {2, 7}) {
            ClickBeside(*frame, row);
        }
        const QString shownPath = home_.filePath("shown.log");
        const QString markedPath = home_.filePath("marked.log");
        const QString selectedPath = home_.filePath("selected.log");
        // Through the filter: the lines passing it, and the marked lines,
        // hidden by it or not.
        TypeFilter(*frame, "error");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{3});
        // Return alone exports the 3 lines the filter shows.
        ExportByKeys(*frame, {Qt::Key_Return}, shownPath);
        QCOMPARE(ReadFile(shownPath.toStdString()), Line('E', 0, "error at the start") +
                                                        Line('E', 30, "error in the middle") +
                                                        Line('E', 120, "error at the end"));
        QCOMPARE(Note(*frame), QString("3 lines saved to ") + shownPath);
        // The marked lines are exported even though the filter hides both of them.
        ExportByKeys(*frame, {Qt::Key_Down, Qt::Key_Return}, markedPath);
        const std::string marked = Line('W', 10, "first warning") + Line('W', 40, "second warning");
        QCOMPARE(ReadFile(markedPath.toStdString()), marked);
        // An empty path makes the helper click the copy button instead of saving.
        ExportByKeys(*frame, {Qt::Key_Down});
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(marked));
        QCOMPARE(Note(*frame), QString("2 lines copied"));
        // The selection, from the middle of a line to the middle of another.
        TypeFilter(*frame, "");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Down);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(view, Qt::Key_Right);
        }
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        ExportByKeys(*frame, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, selectedPath);
        const std::string day = Day();
        const std::size_t from = Line('E', 0, "error at the start").size() + 3;
        const std::size_t to =
            from + Line('I', 5, "info").size() + Line('W', 10, "first warning").size();
        QCOMPARE(ReadFile(selectedPath.toStdString()), day.substr(from, to - from));
    }

    // The export is refused with a warning when it would pass the clipboard's limit, and the
    // clipboard keeps what it held.
    void theClipboardTakesNoMoreThanItsLimit() {
        const std::string line = Line('I', 0, std::string(1000, 'x'));
        {
            std::ofstream day(DayFile(12), std::ios::binary);
            // The loop writes once more after reaching the limit, so the file always holds more
            // than kClipboardLimit bytes.
            for (std::size_t size = 0; size <= CExporter::kClipboardLimit; size += line.size()) {
                day << line;
            }
        }
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() > 16000);
        // A known text placed first shows whether the refused copy changed the clipboard.
        QApplication::clipboard()->setText("before");
        bool warned = false;
        // Fires inside the modal loop of the message box that the copy raises. Accepting it lets
        // the export and the helper return.
        QTimer::singleShot(400, [&warned] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            warned = box->text().contains("more than 16 MB");
            box->accept();
        });
        // Passes no keys and no path, so the helper clicks copy with the dialog's first choice,
        // the lines shown, which is the whole day.
        ExportByKeys(*frame, {});
        QVERIFY(warned);
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }
};

// Creates the QApplication and runs each private slot in turn, with init before each one.
QTEST_MAIN(ViewerNavigationTest)
#include "viewer_navigation_tests.moc"
