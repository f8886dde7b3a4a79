// The viewer's widgets against hostile day files, headless: a followed file
// truncated, replaced by a rename or deleted; old line ends.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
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
        CommandLine commandLine;
        commandLine.product = ProductSwitch::kGannet;
        ViewerSettings settings;
        settings.windowW = 900;
        settings.windowH = 420;
        auto frame = std::make_unique<CMainFrame>(commandLine, settings,
                                                  DetectInstalledProducts(settings.remote));
        frame->View()->SetClock([this] { return now_; });
        frame->show();
        frame->Start();
        return frame;
    }
    static std::string Shown(CLogView* view, std::size_t line) {
        return view->Document().Displayed().LineText(line).substr(31);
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
};

QTEST_MAIN(ViewerRobustnessTest)
#include "viewer_robustness_tests.moc"
