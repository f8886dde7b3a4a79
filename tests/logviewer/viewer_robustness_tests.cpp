// The viewer's widgets against hostile day files, headless: a followed file
// truncated, replaced by a rename or deleted; old line ends; a new day while
// a filter pass runs; a long search shown and cancelled; the private files
// of the real program on its ways out.
#include <utime.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "logviewer/ui/pass_progress.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"

namespace {

std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("gannet", type, second, text);
}

std::string Lines(const std::string& word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += Line('I', i, word + " " + std::to_string(i));
    }
    return text;
}

}  // namespace

class ViewerRobustnessTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;
    std::string logDirectory_;
    std::time_t now_ = 0;

    std::string TodayFile() const { return logDirectory_ + "/" + DayFileName("gn", now_); }
    std::unique_ptr<CMainFrame> Frame() {
        return OpenViewerFrame(ProductSwitch::kGannet, [this] { return now_; });
    }
    static std::string Shown(CLogView* view, std::size_t line) {
        return view->Document().Displayed().LineText(line).substr(31);
    }
    // A day of many megabytes: the filter and Find read it in several blocks.
    static std::string LargeDay(const std::string& word) {
        std::string text;
        for (int i = 0; i < 60000; ++i) {
            text += Line("IWE"[i % 3], i % 60, word + " " + std::string(20, 'x'));
        }
        return text;
    }

  private slots:
    void cleanup() { CPassProgress::showAfterMilliseconds = 500; }

    void init() {
        QVERIFY(home_.isValid());
        logDirectory_ = FreshGannetHome(home_);
        QVERIFY(!logDirectory_.empty());
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
    }

    // Truncated, replaced by a rename, deleted and written again: each time
    // the view starts on the file under the name afresh, and Lock stays as
    // the user left it.
    void aFollowedFileTruncatedReplacedOrDeletedIsStartedAfresh() {
        std::ofstream(TodayFile(), std::ios::binary) << Lines("old", 40);
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{40});
        QVERIFY(view->Locked());

        std::ofstream(TodayFile(), std::ios::binary | std::ios::trunc) << Lines("cut", 3);
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{3});
        QCOMPARE(Shown(view, 0), std::string("cut 0"));
        QVERIFY(view->Locked());
        std::ofstream(TodayFile(), std::ios::binary | std::ios::app) << Line('E', 9, "after");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{4});
        QCOMPARE(Shown(view, 3), std::string("after"));

        view->setFocus();
        QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!view->Locked());
        const std::string fresh = logDirectory_ + "/rewrite.tmp";
        std::ofstream(fresh, std::ios::binary) << Lines("renamed", 50);
        QVERIFY(std::rename(fresh.c_str(), TodayFile().c_str()) == 0);
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{50});
        QCOMPARE(Shown(view, 0), std::string("renamed 0"));
        QVERIFY(!view->Locked());
        QVERIFY(view->LockEnabled());
        std::ofstream(TodayFile(), std::ios::binary | std::ios::app) << Line('I', 50, "grows");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{51});

        QVERIFY(std::remove(TodayFile().c_str()) == 0);
        QTRY_COMPARE(frame->windowTitle(),
                     QString("Gannet Today (deleted) - Harbor Log File Viewer"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{51});  // what was read
        std::ofstream(TodayFile(), std::ios::binary) << Lines("back", 2);
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
        QCOMPARE(Shown(view, 1), std::string("back 1"));
        QTRY_VERIFY(frame->windowTitle().startsWith("Gannet Today (1K)"));
    }

    // The same through the filter: the filtered copy is made afresh.
    void aTruncatedFileIsFilteredAfresh() {
        std::ofstream(TodayFile(), std::ios::binary) << Lines("old", 40) + Lines("kept", 2);
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{42});
        QLineEdit* filter = frame->Bar()->filterBox->lineEdit();
        filter->setText("kept");
        QTest::keyClick(filter, Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
        std::ofstream(TodayFile(), std::ios::binary | std::ios::trunc)
            << Line('I', 0, "kept a") + Line('I', 1, "dropped") + Line('I', 2, "kept b");
        QTRY_COMPARE(Shown(view, 1), std::string("kept b"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
    }

    // Lines ended by CR alone are lines too, shown, filtered and found; CR LF
    // split between two writes is one line end.
    void linesEndedByCarriageReturnAloneAreShown() {
        std::string text;
        for (int i = 0; i < 5; ++i) {
            std::string line = Line('W', i, "mac " + std::to_string(i));
            line.pop_back();  // the LF
            text += line;
        }
        std::ofstream(TodayFile(), std::ios::binary) << text;
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{5});
        QCOMPARE(Shown(view, 4), std::string("mac 4"));
        QVERIFY(view->Find("mac 3", true));
        QCOMPARE(view->Caret().line, std::size_t{3});
        std::ofstream(TodayFile(), std::ios::binary | std::ios::app) << "\n" << Line('I', 9, "x");
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{6});
        QCOMPARE(Shown(view, 5), std::string("x"));
        QCOMPARE(view->Document().Displayed().LineLength(4), std::size_t{36});

        QLineEdit* filter = frame->Bar()->filterBox->lineEdit();
        filter->setText("mac");
        QTest::keyClick(filter, Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{5});
        QCOMPARE(Shown(view, 4), std::string("mac 4"));
        frame->grab().save(QDir::temp().filePath("tideview-carriage-returns.png"));
    }

    // While a filter pass runs, the follow tick (and the new day it would
    // open) waits: the new day is not shown with lines of the old one.
    void aNewDayWaitsUntilTheFilterPassHasEnded() {
        CPassProgress::showAfterMilliseconds = 0;
        std::ofstream(TodayFile(), std::ios::binary) << LargeDay("old");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{60000});
        QVERIFY(view->Locked());
        now_ += 24 * 3600;  // past midnight, and the new day's file is there
        std::ofstream(TodayFile(), std::ios::binary) << Line('E', 0, "new day");
        // Ticks as often as the pass lets the window breathe.
        QTimer ticks;
        int ticked = 0;
        connect(&ticks, &QTimer::timeout, [&] {
            ++ticked;
            view->FollowTick();
        });
        ticks.start(0);
        QLineEdit* filter = frame->Bar()->filterBox->lineEdit();
        filter->setText("*0x*");  // every line, old or new
        QTest::keyClick(filter, Qt::Key_Return);
        QVERIFY(ticked > 0);
        // The pass ended on the day it began with, whole.
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{60000});
        QCOMPARE(Shown(view, 59999).substr(0, 3), std::string("old"));
        // Then the new day, and nothing of the old one.
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        QCOMPARE(Shown(view, 0), std::string("new day"));
        ticks.stop();
    }

    // A filter over a large day shows its progress, and Esc stops it: the
    // lines found so far are shown, the status says the rest was not
    // searched, and the window is free again at once.
    void aLongFilterShowsProgressAndEscStopsIt() {
        CPassProgress::showAfterMilliseconds = 0;
        std::ofstream(TodayFile(), std::ios::binary) << LargeDay("hay");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{60000});
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            QVERIFY(progress != nullptr);
            seen = progress->isVisible();
            QTest::keyClick(progress, Qt::Key_Escape);
        });
        QLineEdit* filter = frame->Bar()->filterBox->lineEdit();
        filter->setText("hay");
        QTest::keyClick(filter, Qt::Key_Return);
        QVERIFY(seen);
        QVERIFY(view->Document().FilterStopped());
        const std::size_t found = view->Document().Displayed().LineCount();
        QVERIFY(found > 0 && found < 60000);
        QCOMPARE(Shown(view, found - 1).substr(0, 3), std::string("hay"));
        QVERIFY(view->Status().startsWith("Filtering was cancelled"));
        // Not stopped, the same filter runs over the whole day.
        frame->Bar()->all->click();
        frame->Bar()->all->click();
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{60000});
        QVERIFY(!view->Document().FilterStopped());
    }

    // A search through a large day shows its progress, and Esc cancels it:
    // caret and selection stay where they were, and no message comes.
    void aLongFindShowsProgressAndEscCancelsIt() {
        CPassProgress::showAfterMilliseconds = 0;
        std::ofstream(TodayFile(), std::ios::binary) << LargeDay("hay") << Line('I', 1, "needle");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{60001});
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            QVERIFY(progress != nullptr);
            seen = progress->isVisible();
            progress->grab().save(QDir::temp().filePath("tideview-find-progress.png"));
            QTest::keyClick(progress, Qt::Key_Escape);
        });
        // Should the search go on regardless, its "not found" must not hang
        // the test, and is told.
        bool toldNotFound = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&toldNotFound] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                toldNotFound = true;
                box->accept();
            }
        });
        closer.start(20);
        QVERIFY(!view->Find("nowhere at all", true));
        closer.stop();
        QVERIFY(seen);
        QVERIFY(!toldNotFound);
        QCOMPARE(view->Caret(), CLogView::Position{});
        // Not cancelled, it goes round and finds.
        QVERIFY(view->Find("NEEDLE", true));
        QCOMPARE(view->Caret().line, std::size_t{60000});
    }

    // The real program, ended by a signal as at log-out: its filtered and
    // transfer copies go with it; one left by a viewer killed outright is
    // removed when the next one starts.
    void theRealProgramRemovesItsPrivateFilesOnTheWayOut() {
        std::ofstream(TodayFile(), std::ios::binary) << Lines("line", 3);
        QTemporaryDir temporary;
        const QString stale = temporary.filePath("hblDead01");
        std::ofstream(stale.toStdString()) << Lines("left by a killed viewer", 1);
        utimbuf hourAgo{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
        utime(stale.toLocal8Bit().constData(), &hourAgo);
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            QProcess viewer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("TMPDIR", temporary.path());
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            viewer.setProcessEnvironment(environment);
            viewer.start(TIDEVIEW_BINARY, {"-gannet"});
            QVERIFY(viewer.waitForStarted());
            const auto copies = [&temporary] {
                return QDir(temporary.path()).entryList({"hbl*"}, QDir::Files);
            };
            QTRY_COMPARE(copies().size(), 2);
            QVERIFY(!copies().contains("hblDead01"));
            kill(static_cast<pid_t>(viewer.processId()), signal);
            QVERIFY(viewer.waitForFinished(10000));
            QCOMPARE(viewer.exitStatus(), QProcess::CrashExit);  // ended by the signal
            QCOMPARE(copies(), QStringList());
        }
    }
};

QTEST_MAIN(ViewerRobustnessTest)
#include "viewer_robustness_tests.moc"
