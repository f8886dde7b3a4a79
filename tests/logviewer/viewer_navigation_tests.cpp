// Getting about a day through the viewer's widgets, as a person would:
// the next and previous error or warning by key, wrapping round with a
// note, and "Go to Time..." with the time typed into its dialog.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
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
#include "logviewer/ui/go_to_time_dialog.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"

namespace {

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

}  // namespace

class ViewerNavigationTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;
    std::string logDirectory_;
    std::time_t now_ = 0;

    std::string DayFile(int day) const {
        return logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 12, day}));
    }
    std::unique_ptr<CMainFrame> Frame() {
        auto frame = OpenViewerFrame(ProductSwitch::kGannet, [this] { return now_; });
        Focus(*frame);
        return frame;
    }
    // The window active again (as after a dialog closed) and the view focused.
    static void Focus(CMainFrame& frame) {
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        frame.View()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), frame.View());
    }
    static QString Note(CMainFrame& frame) { return frame.statusBar()->currentMessage(); }

    // Ctrl+G in the view, the time typed into the dialog's box and Enter.
    static void GoToTime(CMainFrame& frame, const QString& typed) {
        Focus(frame);
        bool opened = false;
        QTimer::singleShot(50, [typed, &opened] {
            QTRY_VERIFY(qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget());
            const auto closed = qScopeGuard([dialog] {
                if (dialog->isVisible()) {
                    dialog->reject();
                }
            });
            QTRY_COMPARE(QApplication::focusWidget(), dialog->TimeBox());
            opened = true;
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(frame.View(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(opened);
    }

  private slots:
    void init() {
        QVERIFY(home_.isValid());
        qputenv("GANNET_HOME", home_.path().toUtf8());
        logDirectory_ = home_.path().toStdString() + "/log";
        QDir(home_.path()).removeRecursively();
        QDir().mkpath(QString::fromStdString(logDirectory_));
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
        RegistryKey gannet;
        QVERIFY(gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath) == 0);
        gannet.WriteString("InstallPath", home_.path().toStdString());
    }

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
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{6});
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F7);
        QCOMPARE(view->Caret().line, std::size_t{1});  // "first warning"
    }

    void aDayWithoutWarningsSaysSo() {
        std::ofstream(DayFile(12), std::ios::binary) << Line('E', 0, "error") << Line('I', 1, "i");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_F7);
        QCOMPARE(view->Caret().line, std::size_t{1});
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
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(view->Caret().line, test.line);
            QCOMPARE(Note(*frame), test.note);
        }
        // What is no time leaves OK disabled: Enter does nothing, Esc closes.
        Focus(*frame);
        QTimer::singleShot(50, [] {
            QTRY_VERIFY(qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CGoToTimeDialog*>(QApplication::activeModalWidget());
            QTest::keyClicks(QApplication::focusWidget(), "25:00");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(view->Caret().line, std::size_t{9});
    }
};

QTEST_MAIN(ViewerNavigationTest)
#include "viewer_navigation_tests.moc"
