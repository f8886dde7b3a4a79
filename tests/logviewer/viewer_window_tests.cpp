// The viewer's widgets, driven as a person would, headless: the window on a
// real day file, Lock following lines another process appends, Page Up,
// find, copy, the filter box, midnight, the menus for each set of installed
// products, and one instance per product.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "logviewer/ui/viewer_dialogs.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"
#include "tests/support/screen_ink.h"

namespace {

// Builds one day-file line for "gannet" of the given type and second; its text starts at column
// 31, as the substr(31) checks in later tests rely on.
std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("gannet", type, second, text);
}

// Binary append mode keeps the CR LF endings as given, and the stream closes, flushing the text,
// when the function returns, so the viewer's next poll sees it.
void Append(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file << text;
}

// A dialog that a failed check leaves open is rejected, so that its exec ends.
auto CloseOnReturn(QDialog* dialog) {
    // The guard runs when the returned object goes out of scope, including when a failed QVERIFY
    // returns early from the timer lambda; rejecting ends the dialog's exec so the test does not
    // hang.
    return qScopeGuard([dialog] {
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

// Answers the next message box (a search that finds nothing) with OK.
void AcceptNextMessageBox(int milliseconds = 50) {
    // The timer fires inside the message box's modal loop; if no message box is the active modal
    // widget by then, nothing is done.
    QTimer::singleShot(milliseconds, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
        }
    });
}

}  // namespace

// Headless widget tests of the viewer window; init gives each test a fresh home and log directory,
// an installed Gannet and a fixed clock that the frame reads through Frame.
class ViewerWindowTest : public QObject {
    Q_OBJECT

  private:
    // The temporary directory is both GANNET_HOME and the registered Gannet install path; the log
    // files live in its "log" subdirectory.
    QTemporaryDir home_;
    std::string logDirectory_;
    // The viewer's clock: Frame passes a lambda that reads this field, so a test can move time
    // forward after the frame is open, as the midnight test does.
    std::time_t now_ = 0;

    // Today's day file name is derived from now_, not the real clock, so it changes when a test
    // moves now_ past midnight.
    std::string TodayFile() const {
        return logDirectory_ + "/" + DayFileName("gn", MidnightOf(Today()));
    }
    // Local calendar date of now_, with year and month converted from tm's 1900-based and
    // zero-based fields.
    DayDate Today() const {
        std::tm local{};
        localtime_r(&now_, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }
    // Registers Gannet as installed, with its install path set to the temporary home.
    void InstallGannet() {
        RegistryKey gannet;
        QVERIFY(gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath) == 0);
        gannet.WriteString("InstallPath", home_.path().toStdString());
    }
    // The lambda captures this, so the frame always reads the current now_.
    std::unique_ptr<CMainFrame> Frame(ProductSwitch product = ProductSwitch::kGannet) {
        return OpenViewerFrame(product, [this] { return now_; });
    }
    std::string TodaysDay() const { return SixtyDayLines(); }

    static void TypeInto(CMainFrame& frame, QComboBox* box, const QString& text) {
        TypeIntoBox(frame, box, text);
    }

  private slots:
    // Runs before every test: removes everything under the home, recreates the log directory, puts
    // the clock at 15:00 on a fixed day and registers Gannet again.
    void init() {
        QVERIFY(home_.isValid());
        qputenv("GANNET_HOME", home_.path().toUtf8());
        logDirectory_ = home_.path().toStdString() + "/log";
        QDir(home_.path()).removeRecursively();
        QDir().mkpath(QString::fromStdString(logDirectory_));
        // Midday is chosen so that the file lines, stamped after ten in the morning, belong to the
        // day and midnight is far away except where a test moves the clock.
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
        InstallGannet();
    }

    void theWindowShowsTodayInTheTypeColoursAndIsGrabbed() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        const std::string size = SizeSuffix(TodaysDay().size());
        // QTRY_COMPARE waits for the frame's asynchronous load of the file; the title carries the
        // day's size.
        QTRY_COMPARE(frame->windowTitle(),
                     QString::fromStdString("Gannet Today" + size + " - Harbor Log File Viewer"));
        CLogView* view = frame->View();
        QVERIFY(view->Locked());
        // A locked view shows the last page: with 20 rows per page the first visible line is 40.
        QCOMPARE(view->FirstVisibleLine(), 60 - view->RowsPerPage());
        // The screenshot is saved to the temporary directory for a person to look at; no check
        // reads it.
        const QImage shot = frame->grab().toImage();
        const QString png = QDir::temp().filePath("tideview-window.png");
        shot.save(png);
        const QImage rows = view->viewport()->grab().toImage();
        // Each row's ink is mostly of its type's colour (judged by the colour
        // the anti-aliased pixels were blended from, so a thin font passes as
        // well as a bold one), and the rows below the text stay white.
        const std::vector<QColor> palette = {QColor(32, 176, 0), QColor(128, 128, 0),
                                             QColor(192, 0, 0),  QColor(0, 0, 192),
                                             QColor(255, 0, 0),  QColor(0, 0, 0)};
        const int first = view->FirstVisibleLine();
        int coloured = 0;
        for (int row = 0; row < view->RowsPerPage(); ++row) {
            const int expected =
                static_cast<int>(std::string("IWE*!D").find("IWE*!D"[(first + row) % 6]));
            // Rows start 4 pixels below the viewport's top edge and each takes one cell height.
            const int y0 = 4 + row * view->Cell().height();
            std::vector<int> votes(palette.size(), 0);
            for (int y = y0; y < y0 + view->Cell().height(); ++y) {
                // Only the first 400 pixels of the row are scanned, which covers the line prefix
                // and the start of the text.
                for (int x = 4; x < std::min(rows.width(), 400); ++x) {
                    if (std::optional<QColor> ink = InkColour(rows.pixel(x, y))) {
                        ++votes[static_cast<std::size_t>(NearestColour(*ink, palette))];
                    }
                }
            }
            const auto most = std::max_element(votes.begin(), votes.end());
            // A row counts only if it has ink and its most voted colour is the one for its type.
            coloured += *most > 0 && most - votes.begin() == expected ? 1 : 0;
        }
        QCOMPARE(coloured, view->RowsPerPage());
        const int below = 4 + view->RowsPerPage() * view->Cell().height();
        // Below the last text row no ink run at all is expected.
        QVERIFY(InkRuns(rows, below, rows.height(), 1).empty());
    }

    void theTextIsInCourierNewOrElseInTheSystemsFixedFont() {
        CLogView view;
        // QFontInfo reports the family actually matched, so the check passes on a machine without
        // Courier New if the system's fixed font is used.
        const QString family = QFontInfo(view.TextFont()).family();
        const QString fixed =
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        QVERIFY2(family == "Courier New" || family == fixed, qPrintable(family));
    }

    // What a person sees is what the caret, the mouse, Find and Copy work on:
    // each character (UTF-8 or Latin-1) in a cell of its own.
    void eachCharacterIsDrawnInItsCellAndTheMouseAndFindWorkOnWhatIsSeen() {
        // '#' at columns 0, 10, 20, 30, 40 and 50 of the text, so after the 31-column prefix the
        // six marks fall in columns 31, 41, ... 81.
        const std::string markers = "#         #         #         #         #         #";
        const std::string utf8 = "j\xc3\xbcrgen <ann@example.com> 7NUL here";
        std::ofstream(TodayFile(), std::ios::binary)
            << Line('I', 0, markers) << Line('E', 1, "j\xfcrgen <ann@example.com> 7NUL here")
            << Line('W', 2, utf8);
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{3});
        const int cell = view->Cell().width();
        const int height = view->Cell().height();
        // Splits a row's ink into horizontal runs, joining gaps narrower than three quarters of a
        // cell, so each word comes out as one run.
        auto wordsOfRow = [&](int row) {
            const QImage shot = view->viewport()->grab().toImage();
            return InkRuns(shot, 4 + row * height, 4 + (row + 1) * height, cell * 3 / 4);
        };
        // Each '#' inside its own cell, however far along the row.
        const std::vector<std::pair<int, int>> hashes = wordsOfRow(0);
        // Four runs for the line prefix (name, type, time and hex value) and then one per '#'.
        QCOMPARE(hashes.size(), std::size_t{4 + 6});
        for (std::size_t i = 0; i < 6; ++i) {
            // Mark i must lie within column 31 + 10 i, e.g. mark 2 within column 51, pixel 4 + 51
            // cells.
            const int left = 4 + (31 + 10 * static_cast<int>(i)) * cell;
            QVERIFY2(hashes[4 + i].first >= left && hashes[4 + i].second <= left + cell,
                     qPrintable(QString("'#' %1 drawn at %2-%3, its cell at %4-%5")
                                    .arg(i)
                                    .arg(hashes[4 + i].first)
                                    .arg(hashes[4 + i].second)
                                    .arg(left)
                                    .arg(left + cell)));
        }
        // Dragging over a word from its first ink to its last copies that word.
        auto drag = [&](int row, std::size_t word) {
            // Word 4 is the first word of the text and word 5 the second, after the four prefix
            // words.
            const std::vector<std::pair<int, int>> words = wordsOfRow(row);
            const int y = 4 + row * height + height / 2;
            QTest::mousePress(view->viewport(), Qt::LeftButton, {},
                              QPoint(words.at(word).first + 1, y));
            // The move is sent by hand because a drag needs the left button held during the move,
            // which QTest's mouseMove does not simulate.
            QMouseEvent move(QEvent::MouseMove, QPointF(words.at(word).second - 1, y),
                             view->viewport()->mapToGlobal(QPointF(words.at(word).second - 1, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                                QPoint(words.at(word).second - 1, y));
            view->Copy();
            return QApplication::clipboard()->text();
        };
        QCOMPARE(drag(2, 5), QString("<ann@example.com>"));
        QCOMPARE(drag(2, 4), QString::fromUtf8("j\xc3\xbcrgen"));
        QCOMPARE(drag(1, 4), QString::fromUtf8("j\xc3\xbcrgen"));  // a Latin-1 line
        QCOMPARE(drag(1, 5), QString("<ann@example.com>"));
        // Find highlights exactly the cells of the match.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(view->Find("NUL here", true));
        QCOMPARE(view->Caret().line, std::size_t{2});
        // The column counts characters, not bytes: the UTF-8 'ü' takes two bytes but one column,
        // so QString::indexOf gives the drawn position.
        const int column = 31 + static_cast<int>(QString::fromUtf8(utf8).indexOf("NUL here"));
        const QImage shot = view->viewport()->grab().toImage();
        int blackFrom = -1;
        int blackTo = -1;
        for (int x = 0; x < shot.width(); ++x) {
            if (QColor(shot.pixel(x, 4 + 2 * height)) == QColor(Qt::black)) {
                blackFrom = blackFrom < 0 ? x : blackFrom;
                blackTo = x + 1;
            }
        }
        // The highlight covers exactly the 8 cells of "NUL here" from the match's first column.
        QCOMPARE(blackFrom, 4 + column * cell);
        QCOMPARE(blackTo, 4 + (column + 8) * cell);
        QCOMPARE(view->SelectedText(), std::string("NUL here"));
        // Ctrl+End stands behind the last character drawn.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        // "NUL here" ends the line, so the end of the last line is the end of that match.
        QCOMPARE(view->Caret().column, static_cast<std::size_t>(column + 8));
        QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
        view->Copy();
        // Shift+Home selects the whole last line; the expected copy is the line without its CR LF:
        // the 31-column prefix plus the text's bytes.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString::fromUtf8(Line('W', 2, utf8).substr(0, 31 + utf8.size()).c_str()));
    }

    void lockFollowsLinesAnotherProcessAppendsAndPageUpLetsGo() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        // A separate shell process appends one whole line and the start of another without a line
        // end, so the view has to follow a writer it does not control.
        QProcess::execute("sh",
                          {"-c", QString("printf 'gannet   E 11:00:00 0x1 late\\r\\npart' >> '%1'")
                                     .arg(QString::fromStdString(TodayFile()))});
        // Only the finished line is shown; the unfinished "part" does not count as a line yet.
        QTRY_COMPARE_WITH_TIMEOUT(view->Document().Displayed().LineCount(), std::size_t{61}, 500);
        QCOMPARE(view->FirstVisibleLine(), 61 - view->RowsPerPage());  // the new line in view
        Append(TodayFile(), "ial line\r\n");  // the unfinished line, now whole
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{62});
        QCOMPARE(view->Document().Displayed().LineText(61), std::string("partial line"));

        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        // Paging up from the end releases the lock, and after that appended lines no longer scroll
        // the view.
        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(!view->Locked());
        const int still = view->FirstVisibleLine();
        Append(TodayFile(), Line('I', 1, "more"));
        QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{63});
        QCOMPARE(view->FirstVisibleLine(), still);
    }

    void findWrapsAroundAndASingleMatchIsFoundAgain() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        QVERIFY(view->Find("dora", true));
        QCOMPARE(view->Caret().line, std::size_t{30});
        // Case is ignored, and with no later match the search wraps round to the same line.
        QVERIFY(view->Find("DORA", true));  // round the end and back to the only match
        QCOMPARE(view->Caret().line, std::size_t{30});
        QCOMPARE(view->SelectedText(), std::string("Dora"));
        // A found match unlocks the view so it stays where the match is shown.
        QVERIFY(!view->Locked());
        QVERIFY(view->Find("line 5", false));  // up from line 30: line 5 before lines 50-59
        QCOMPARE(view->Caret().line, std::size_t{5});
        // Nothing matches "nowhere", so a message box appears; it is accepted here, and the
        // previous selection has to stay.
        AcceptNextMessageBox();
        QVERIFY(!view->Find("nowhere", true));
        QCOMPARE(view->SelectedText(), std::string("line 5"));
    }

    void aSelectionAcrossALineEndIsCopiedWithIt() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 31; ++i) {
            QTest::keyClick(view, Qt::Key_Right);
        }
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        }
        view->Copy();
        // The copied text has the CR LF between the two lines.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("line 0\r\ngannet   W 10:00:01 0x000001a4 line"));
    }

    void theFilterBoxKeepsTheMatchingLines() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        TypeInto(*frame, frame->Bar()->filterBox, "*10:00:0?*");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{10});
        frame->Bar()->all->click();
        frame->Bar()->info->click();  // Info off: only the other types are left
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{8});
        QVERIFY(frame->windowTitle().startsWith("Gannet Today ("));
        // The applied pattern is recorded as the newest entry of the box's list.
        QCOMPARE(frame->Bar()->filterBox->itemText(0), QString("*10:00:0?*"));
        // Leaving the box applies what was typed there (the one line with
        // the word is an Info line, and Info is off).
        TypeInto(*frame, frame->Bar()->filterBox, "dora");
        view->setFocus();
        QCOMPARE(frame->Bar()->filterBox->itemText(0), QString("dora"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{0});
    }

    void enterInTheFindBoxFindsAndF3IsOfferedOnceThereIsText() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        QAction* findNext = frame->Action("Find &Next\tF3");
        // Find Next has no text to search for until the find box has some.
        QVERIFY(!findNext->isEnabled());
        TypeInto(*frame, frame->Bar()->findBox, "dora");
        QVERIFY(findNext->isEnabled());
        QVERIFY(frame->Action("Find &Prev\tShift+F3")->isEnabled());
        // Return in the find box searches from the caret and records the text in the box's list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->SelectedText(), std::string("Dora"));
        QCOMPARE(view->Caret().line, std::size_t{30});
        QCOMPARE(frame->Bar()->findBox->itemText(0), QString("dora"));
        // F3 in the view, from the top, finds it again.
        view->setFocus();
        // Ctrl+Home moves the caret to the top and clears the selection, so F3 has to search from
        // there.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(!view->HasSelection());
        QTest::keyClick(view, Qt::Key_F3);
        QCOMPARE(view->SelectedText(), std::string("Dora"));
        QCOMPARE(view->Caret().line, std::size_t{30});
    }

    void theDialogsOpenOnTheirTextSelectedAndAllHoldsTheTypeBoxes() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        // A preset find text, which the dialog is expected to open with all of it selected.
        frame->Bar()->findBox->setEditText("Mail");
        // Typing at once replaces the last text.
        QTimer::singleShot(50, [] {
            // Up and active, however loaded the machine.
            QTRY_VERIFY(qobject_cast<CFindDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CFindDialog*>(QApplication::activeModalWidget());
            // Held until the lambda ends, so a failed check rejects the dialog and FindWithDialog
            // returns.
            const auto closed = CloseOnReturn(dialog);
            QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClicks(QApplication::focusWidget(), "dora");
            dialog->grab().save(QDir::temp().filePath("tideview-find-dialog-typed.png"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        AcceptNextMessageBox(500);  // should the text typed be found nowhere
        frame->FindWithDialog();
        QCOMPARE(view->SelectedText(), std::string("Dora"));
        QCOMPARE(frame->Bar()->findBox->itemText(0), QString("dora"));
        // The Filter dialog: the pattern typed at once is its text; with All
        // on the five type boxes cannot be changed, with All off they can.
        QTimer::singleShot(50, [] {
            QTRY_VERIFY(qobject_cast<CFilterDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CFilterDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            QList<QCheckBox*> boxes = dialog->findChild<QGroupBox*>()->findChildren<QCheckBox*>();
            // Six boxes in the type group, All last; while All is checked the five type boxes are
            // disabled.
            QCOMPARE(boxes.size(), 6);
            QCheckBox* all = boxes.last();
            QCOMPARE(all->text(), QString("All"));
            for (int i = 0; i < 5; ++i) {
                QVERIFY2(!boxes[i]->isEnabled(), qPrintable(boxes[i]->text()));
            }
            QTest::keyClicks(QApplication::focusWidget(), "line 1");
            all->click();
            for (int i = 0; i < 5; ++i) {
                QVERIFY2(boxes[i]->isEnabled(), qPrintable(boxes[i]->text()));
            }
            boxes[0]->click();  // Info off
            dialog->grab().save(QDir::temp().filePath("tideview-filter-dialog-typed.png"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        frame->FilterWithDialog();
        // The pattern typed in the dialog becomes the filter box's text.
        QCOMPARE(frame->Bar()->filterBox->currentText(), QString("line 1"));
        // "line 1" and "line 10" to "line 19", Info lines (every sixth) left out.
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{9});
    }

    void aFilterThatMatchesNothingSaysSoAndTheLinesShownAreCounted() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        // The count label stays empty while no filter is applied.
        QCOMPARE(frame->Bar()->shownLines->text(), QString());
        TypeInto(*frame, frame->Bar()->filterBox, "nowhere");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{0});
        // The notice's second line counts every line searched, so it grows as the file grows.
        QCOMPARE(view->Notice(), QStringList({"No line matches", "60 lines searched"}));
        const QImage shot = view->viewport()->grab().toImage();
        shot.save(QDir::temp().filePath("tideview-no-line-matches.png"));
        QVERIFY(!InkRuns(shot, 0, shot.height(), 1).empty());  // said in the view
        QCOMPARE(frame->Bar()->shownLines->text(), QString("0 lines shown"));
        // Lines appended later are searched too.
        Append(TodayFile(), Line('I', 1, "more"));
        QTRY_COMPARE(view->Notice().value(1), QString("61 lines searched"));
        TypeInto(*frame, frame->Bar()->filterBox, "dora");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The label uses the singular for one line, and a filter that matches hides the notice.
        QCOMPARE(frame->Bar()->shownLines->text(), QString("1 line shown"));
        QVERIFY(view->Notice().isEmpty());
        Append(TodayFile(), Line('I', 2, "dora again"));
        QTRY_COMPARE(frame->Bar()->shownLines->text(), QString("2 lines shown"));
        frame->grab().save(QDir::temp().filePath("tideview-lines-shown.png"));
    }

    void theShownDaysSizeFollowsTheFileAndTodayComesBeforeALaterStrayDay() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        // A second day file that is not today's; the view has to open today's file all the same.
        std::ofstream(logDirectory_ + "/GN491231.log", std::ios::binary) << Line('I', 0, "stray");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(frame->windowTitle().startsWith("Gannet Today"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{60});
        QVERIFY(view->Locked());
        std::string more;
        for (int i = 0; i < 100; ++i) {
            more += Line('I', i, "growing " + std::to_string(i));
        }
        Append(TodayFile(), more);
        const QString grown =
            QString::fromStdString("Today" + SizeSuffix(TodaysDay().size() + more.size()));
        // The day list's second entry is expected to be today's, labelled with its size; it has to
        // grow to the file's new size of 60 + 100 lines.
        QTRY_COMPARE(frame->Bar()->dayList->itemText(1), grown);
        QCOMPARE(frame->windowTitle(), "Gannet " + grown + " - Harbor Log File Viewer");
        // A new file in the directory rebuilds the list: the locked view
        // stays on today.
        std::ofstream(logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 12, 1})),
                      std::ios::binary)
            << Line('I', 0, "old");
        // A new file in the directory rebuilds the list to three entries.
        QTRY_COMPARE(frame->Bar()->dayList->count(), 3);
        // Waits a moment so any reload after the rebuild could have happened, then checks the view
        // is still on today with all 160 lines.
        QTest::qWait(300);
        QVERIFY(frame->windowTitle().startsWith("Gannet Today"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{160});
    }

    void aMachineWithoutALogDirectorySaysWhereItLookedAndHowToChooseOne() {
        QDir(QString::fromStdString(logDirectory_)).removeRecursively();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(frame->windowTitle().startsWith("Gannet <no log>"));
        const QStringList notice = view->Notice();
        QCOMPARE(notice.value(0), QString::fromStdString("No log directory at " + logDirectory_));
        // The second notice line tells the user which command to use.
        QVERIFY(notice.value(1).contains("Select Local Directory..."));
        const QImage shot = frame->grab().toImage();
        shot.save(QDir::temp().filePath("tideview-no-log-directory.png"));
        const QImage rows = view->viewport()->grab().toImage();
        QVERIFY(!InkRuns(rows, 0, rows.height(), 1).empty());
        // The settings do not offer the command; with nothing to show it is
        // offered all the same.
        QVERIFY(frame->Action("Select Local &Directory...\tCtrl+D")->isVisible());
        QDir().mkpath(QString::fromStdString(logDirectory_));
        auto empty = Frame();
        // With an empty directory the notice changes to say no day files were found.
        QCOMPARE(empty->View()->Notice().value(0),
                 QString::fromStdString("No day files in " + logDirectory_));
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto shown = Frame();
        QTRY_VERIFY(shown->windowTitle().startsWith("Gannet Today"));
        QVERIFY(shown->View()->Notice().isEmpty());
        // Once a day file exists the notice is gone and the command is hidden again.
        QVERIFY(!shown->Action("Select Local &Directory...\tCtrl+D")->isVisible());
    }

    void recentLogsListsTheNewestSixteenDaysAndChecksTheShownOne() {
        // Twenty day files, none of them today's, all older than now_.
        for (int day = 1; day <= 20; ++day) {
            std::ofstream(logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 11, day})),
                          std::ios::binary)
                << Line('I', day, "day " + std::to_string(day));
        }
        auto frame = Frame();
        QMenu* recent = frame->RecentLogs();
        // Only sixteen entries are listed; the first, the newest, is the one shown and checked.
        QTRY_COMPARE(recent->actions().size(), 16);
        QVERIFY(recent->isEnabled());
        QVERIFY(recent->actions()[0]->isChecked());
        QVERIFY(!recent->actions()[1]->isChecked());
        // Entries run newest first, so index 3 is the fourth newest of days 20 down to 1, day 17.
        recent->actions()[3]->trigger();  // 17 November
        QCOMPARE(frame->View()->Document().Displayed().LineText(0).substr(31),
                 std::string("day 17"));
        // Choosing from the menu also moves the day list to the same entry, and the check mark
        // moves with it.
        QCOMPARE(frame->Bar()->dayList->currentIndex(), 3);
        QVERIFY(recent->actions()[3]->isChecked());
        QVERIFY(!recent->actions()[0]->isChecked());

        QDir(QString::fromStdString(logDirectory_)).removeRecursively();
        auto empty = Frame();
        // With no log directory the menu is disabled and the title says there is no log.
        QVERIFY(!empty->RecentLogs()->isEnabled());
        QVERIFY(empty->windowTitle().startsWith("Gannet <no log>"));
    }

    void theFilterAndFindDialogsApplyWhatIsChosenInThem() {
        std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        // The lambda runs inside the dialog's modal loop: it sets the text and accepts without
        // typing.
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<CFilterDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->findChild<QComboBox*>()->setEditText("dora");
            dialog->grab().save(QDir::temp().filePath("tideview-filter-dialog.png"));
            dialog->accept();
        });
        frame->FilterWithDialog();
        // Only one line contains "dora", so one line is left shown.
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        QCOMPARE(frame->Bar()->filterBox->currentText(), QString("dora"));
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<CFindDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->findChild<QComboBox*>()->setEditText("Mail");
            dialog->grab().save(QDir::temp().filePath("tideview-find-dialog.png"));
            dialog->accept();
        });
        frame->FindWithDialog();
        QCOMPARE(view->SelectedText(), std::string("Mail"));
        QCOMPARE(frame->Bar()->findBox->itemText(0), QString("Mail"));
    }

    // Shift-click in the day list: the days from the one shown to the one
    // clicked, as one view in time order, filtered and found across; a plain
    // click goes back to one day.
    void shiftClickInTheDayListShowsTheDaysBetweenAsOneView() {
        // Three days with two lines each; the newest is today, so that is the one shown at first.
        const int dates[] = {10, 11, 12};
        for (int date : dates) {
            std::ofstream(logDirectory_ + "/" + DayFileName("gn", MidnightOf({2026, 12, date})),
                          std::ios::binary)
                << Line('I', 1, "morning of the " + std::to_string(date))
                << Line('E', 2, "error on the " + std::to_string(date));
        }
        auto frame = Frame();
        CLogView* view = frame->View();
        QComboBox* days = frame->Bar()->dayList;
        QTRY_COMPARE(days->count(), 3);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{2});
        days->showPopup();
        QAbstractItemView* list = days->view();
        QTRY_VERIFY(list->isVisible());
        // The list holds the newest day at index 0, so a Shift-click on index 2, the oldest, spans
        // all three days.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          list->visualRect(list->model()->index(2, 0)).center());
        QTRY_VERIFY(!list->isVisible());
        const LogDocument& document = view->Document();
        QCOMPARE(document.ShownDays().size(), std::size_t{3});
        // All six lines in time order, from the oldest day's morning to the newest day's error.
        QCOMPARE(document.Displayed().LineCount(), std::size_t{6});
        QCOMPARE(document.Displayed().LineText(0).substr(31), std::string("morning of the 10"));
        QCOMPARE(document.Displayed().LineText(5).substr(31), std::string("error on the 12"));
        QVERIFY(frame->windowTitle().startsWith("Gannet Today (1K) + 2 days before"));
        // The day list stays on the day that was shown before the click.
        QCOMPARE(days->currentIndex(), 0);
        // Each line starts with its day ("Dec 10"), the text after it, and
        // the mouse finds the text's columns where they are drawn.
        view->SetLocked(false);
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        const int cell = view->Cell().width();
        const int height = view->Cell().height();
        const QImage shot = view->viewport()->grab().toImage();
        const std::vector<std::pair<int, int>> words = InkRuns(shot, 4, 4 + height, cell * 3 / 4);
        QVERIFY(words.size() >= 3);
        // Each line starts with a 7-column day prefix: "Dec" starts in the first cell, "10" ends
        // by column 6, and "gannet" starts in column 7.
        QVERIFY(words[0].first < 4 + cell && words[1].second <= 4 + 6 * cell);     // "Dec" "10"
        QVERIFY(words[2].first >= 4 + 7 * cell && words[2].first < 4 + 8 * cell);  // "gannet"
        // A click a quarter cell into column 7 + 33 puts the caret at text column 33, because the
        // day prefix is not counted in the line's columns.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(4 + (7 + 33) * cell + cell / 4, 4 + height / 2));
        QCOMPARE(view->Caret().column, std::size_t{33});
        frame->grab().save(QDir::temp().filePath("tideview-several-days.png"));

        TypeInto(*frame, frame->Bar()->filterBox, "error");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(document.Displayed().LineCount(), std::size_t{3});
        QCOMPARE(document.DayOfLine(1), MidnightOf({2026, 12, 11}));
        TypeInto(*frame, frame->Bar()->findBox, "the 11");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Find works across the days, landing on the middle day's line.
        QCOMPARE(view->Caret().line, std::size_t{1});

        days->showPopup();
        QTRY_VERIFY(list->isVisible());
        // A plain click on index 1 goes back to that one day; the "error" filter still applies, so
        // only its error line shows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QTRY_COMPARE(document.ShownDays().size(), std::size_t{1});
        QCOMPARE(document.Displayed().LineCount(), std::size_t{1});
        QCOMPARE(document.Displayed().LineText(0).substr(31), std::string("error on the 11"));
    }

    void atMidnightTheLockedViewOpensTheNewDayAndAnUnlockedOneStays() {
        for (bool locked : {true, false}) {
            QDir(QString::fromStdString(logDirectory_)).removeRecursively();
            QDir().mkpath(QString::fromStdString(logDirectory_));
            // The clock is one second before midnight, so TodayFile still names the same day.
            now_ = MidnightOf({2026, 12, 12}) + 23 * 3600 + 3599;
            std::ofstream(TodayFile(), std::ios::binary) << TodaysDay();
            auto frame = Frame();
            CLogView* view = frame->View();
            QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
            if (!locked) {
                view->SetLocked(false);
            }
            // Now TodayFile names the next day; writing that file adds a second day to the list.
            now_ += 2;  // past midnight
            std::ofstream(TodayFile(), std::ios::binary) << Line('I', 0, "a new day");
            QTRY_COMPARE(view->Document().Days().size(), std::size_t{2});
            if (locked) {
                // A locked view moves to the new day; an unlocked one keeps the old day, which is
                // now titled Yesterday.
                QTRY_COMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
                QVERIFY(frame->windowTitle().startsWith("Gannet Today"));
            } else {
                QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{60});
                QVERIFY(frame->windowTitle().startsWith("Gannet Yesterday"));
            }
        }
    }

    void theSourceCommandsFollowTheInstalledProducts() {
        CommandLine none;
        ViewerSettings settings;
        settings.remote = false;
        {
            // With only Gannet installed, neither source command is offered.
            CMainFrame onlyGannet(none, settings, DetectInstalledProducts(false));
            QVERIFY(!onlyGannet.Action("&Gannet Logs\tCtrl+W")->isVisible());
            QVERIFY(!onlyGannet.Action("&Harbor Logs\tCtrl+M")->isVisible());
        }
        // Registering Harbor as installed, with RemoteViewer set, makes both source commands
        // visible and adds the remote command.
        RegistryKey harbor;
        QVERIFY(harbor.Create(platform::kHkeyLocalMachine, kHarborKeyPath) == 0);
        harbor.WriteString("InstallPath", "/opt/harbor");
        harbor.WriteDword("RemoteViewer", 1);
        CMainFrame both(none, settings, DetectInstalledProducts(false));
        QVERIFY(both.Action("&Gannet Logs\tCtrl+W")->isVisible());
        QVERIFY(both.Action("&Harbor Logs\tCtrl+M")->isVisible());
        QVERIFY(both.Action("&Remote Harbor System...\tCtrl+R")->isVisible());
        QVERIFY(!both.Action("Thresher &Pro Logs\tCtrl+P")->isVisible());
        // The directory command stays hidden while there are installed products to choose from.
        QVERIFY(!both.Action("Select Local &Directory...\tCtrl+D")->isVisible());
    }

    void aWindowStartedWithoutItsMenuGetsItBackWithCtrlN() {
        CommandLine none;
        ViewerSettings settings;
        // A window started without its menu is also frameless.
        settings.menu = false;
        CMainFrame frame(none, settings, DetectInstalledProducts(true));
        frame.show();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QVERIFY(!frame.menuBar()->isVisible());
        QVERIFY(frame.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Ctrl+N in the view brings back the menu bar and the window frame and checks the Menu
        // action.
        QTest::keyClick(frame.View(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(frame.menuBar()->isVisible());
        QVERIFY(!frame.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(frame.Action("Me&nu\tCtrl+N")->isChecked());
    }

    void settingsAreWrittenWhenTheWindowGoes() {
        {
            auto frame = Frame();
            TypeInto(*frame, frame->Bar()->findBox, "ann");
            // The search for "ann" finds nothing in an empty log, so the message box is accepted.
            AcceptNextMessageBox();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            frame->ShowToolbar(false);
        }
        const ViewerSettings saved = LoadViewerSettings();
        QCOMPARE(saved.finds, std::vector<std::string>{"ann"});
        QVERIFY(!saved.toolbar);
        // The saved width is the window's, not the 500 default that LoadViewerSettings gives
        // without a key.
        QCOMPARE(saved.windowW, 900);
    }

    void helpPrintsTheOptionsAndEndsWithoutAWindow() {
        for (const char* help : {"--help", "-h"}) {
            QProcess viewer;
            // No display at all: a window could not even be tried.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
                environment.remove(name);
            }
            viewer.setProcessEnvironment(environment);
            viewer.start(QStringLiteral(TIDEVIEW_BINARY), {"-gannet", help});
            QVERIFY(viewer.waitForFinished(5000));
            QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(viewer.exitCode(), 0);
            const QString usage = QString::fromUtf8(viewer.readAllStandardOutput());
            // The usage text has to name every option the command line accepts.
            for (const char* option : {"-harbor", "-gannet", "-thresherpro", "-remote:HOST[:PORT]",
                                       "-flags:LETTERS", "-pwd:PASSWORD", "--help"}) {
                QVERIFY2(usage.contains(option), option);
            }
        }
    }

    void oneViewerPerProduct() {
        const QString program = QStringLiteral(TIDEVIEW_BINARY);
        QProcess first;
        first.start(program, {"-gannet"});
        QVERIFY(first.waitForStarted());
        // Gives the first viewer time to start before a second one is launched.
        QTest::qWait(700);
        // A second launch for the same product, with the switch in other case, exits with 0 while
        // the first keeps running.
        QCOMPARE(QProcess::execute(program, {"-GANNET"}), 0);  // told the first, and gone
        QCOMPARE(first.state(), QProcess::Running);
        QProcess other;
        other.start(program, {"-harbor"});
        QVERIFY(other.waitForStarted());
        // A viewer for another product is still running after 700 ms.
        QVERIFY(!other.waitForFinished(700));  // another product: a viewer of its own
        // Both processes are killed and waited for, so none outlives the test.
        other.kill();
        first.kill();
        other.waitForFinished();
        first.waitForFinished();
    }
};

QTEST_MAIN(ViewerWindowTest)
#include "viewer_window_tests.moc"
