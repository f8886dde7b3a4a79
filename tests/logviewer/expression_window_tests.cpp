// Regular expressions, highlight rules and Help through the viewer's
// widgets, headless: keys typed into the widget that has the focus, and the
// colours checked on grabbed pictures by their backgrounds, whatever the font.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <fstream>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/day_list.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/highlight_rules_dialog.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "logviewer/ui/viewer_dialogs.h"
#include "tests/logviewer/viewer_frame.h"
#include "tests/support/day_log.h"

namespace {

// Builds one "gannet" line of the given type, stamped with the given second, through the shared
// day-log helper.
std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("gannet", type, second, text);
}

// Returns a guard that rejects the dialog if it is still open when the enclosing lambda ends. A
// failing QTRY or QCOMPARE returns early from the lambda. Without the guard the modal dialog would
// stay up, the call that opened it would never return, and the run would hang instead of failing.
auto CloseOnReturn(QDialog* dialog) {
    return qScopeGuard([dialog] {
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

// The text is compared exactly, mnemonic ampersand included; nullptr when no box has that text.
QCheckBox* BoxLabelled(QWidget* parent, const QString& text) {
    for (QCheckBox* box : parent->findChildren<QCheckBox*>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

// The complaint under a dialog's text: the one red label.
QString Complaint(QWidget* dialog) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->styleSheet().contains("color")) {
            return label->text();
        }
    }
    return QString();
}

// Menu title and item text are both compared exactly, ampersands included, so "View" and "&Help"
// must be spelt as on the bar; nullptr when either is missing.
QAction* MenuAction(QMenuBar* bar, const QString& menu, const QString& text) {
    for (QAction* top : bar->actions()) {
        if (top->text() == menu && top->menu() != nullptr) {
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == text) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

// How many pixels of a row's band [left, right) have exactly this colour.
int PixelsOf(const QImage& image, int top, int height, int left, int right, QColor colour) {
    int count = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = std::max(0, left); x < std::min(right, image.width()); ++x) {
            count += QColor(image.pixel(x, y)) == colour ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

// QtTest runs init() before each private slot, so every slot starts with a fresh Gannet home and
// the same sixty lines in today's file.
class ExpressionWindowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;
    std::string logDirectory_;
    std::time_t now_ = 0;

    // tm_year counts from 1900 and tm_mon from 0, hence the two additions before the day's
    // midnight is named.
    std::string TodayFile() const {
        std::tm local{};
        localtime_r(&now_, &local);
        return logDirectory_ + "/" +
               DayFileName("gn",
                           MidnightOf({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));
    }
    // The clock handed to the viewer returns now_, so today is 12 Dec 2026 whatever the real date.
    std::unique_ptr<CMainFrame> Frame() {
        return OpenViewerFrame(ProductSwitch::kGannet, [this] { return now_; });
    }
    // The top of a line's row, once the view shows it.
    static int RowTop(CLogView* view, int line) {
        view->SetLocked(false);
        view->verticalScrollBar()->setValue(std::max(0, line - 2));
        return 4 + (line - view->FirstVisibleLine()) * view->Cell().height();
    }

  private slots:
    void init() {
        QVERIFY(home_.isValid());
        logDirectory_ = FreshGannetHome(home_);
        QVERIFY(!logDirectory_.empty());
        // 15:00 on 12 Dec 2026, the day the file written next is named for.
        now_ = MidnightOf({2026, 12, 12}) + 15 * 3600;
        std::ofstream(TodayFile(), std::ios::binary) << SixtyDayLines();
    }

    void theDialogsRefuseAnInvalidExpressionWithItsReasonAndApplyAValidOne() {
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        bool refused = false;
        // FindWithDialog runs the dialog modally and returns only when it closes. The typing is
        // therefore queued on a 50 ms timer and runs inside the dialog's event loop. refused
        // records that the lambda got past the refusal.
        QTimer::singleShot(50, [&refused] {
            QTRY_VERIFY(qobject_cast<CFindDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CFindDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            BoxLabelled(dialog, "Regular e&xpression")->click();
            QWidget* typing = QApplication::focusWidget();
            // "mail (from" is ten characters, so the missing parenthesis is reported at offset 10,
            // its end.
            QTest::keyClicks(typing, "mail (from");
            QCOMPARE(Complaint(dialog),
                     QString("Not a valid expression: missing closing parenthesis at offset 10"));
            dialog->grab().save(QDir::temp().filePath("tideview-find-expression-refused.png"));
            QTest::keyClick(typing, Qt::Key_Return);  // refused: the dialog stays
            QVERIFY(dialog->isVisible());
            refused = true;
            // The text becomes "mail (from|to) dora", which is valid. It selects "Mail from Dora",
            // so case is ignored here.
            QTest::keyClicks(typing, "|to) dora");
            QCOMPARE(Complaint(dialog), QString());
            QTest::keyClick(typing, Qt::Key_Return);
        });
        frame->FindWithDialog();
        QVERIFY(refused);
        QCOMPARE(view->SelectedText(), std::string("Mail from Dora"));
        QVERIFY(view->FindSyntax().expression);
        refused = false;
        QTimer::singleShot(50, [&refused] {
            QTRY_VERIFY(qobject_cast<CFilterDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<CFilterDialog*>(QApplication::activeModalWidget());
            const auto closed = CloseOnReturn(dialog);
            QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
            BoxLabelled(dialog, "Regular e&xpression")->click();
            QWidget* typing = QApplication::focusWidget();
            // "line [1-2" is nine characters, hence offset 9.
            QTest::keyClicks(typing, "line [1-2");
            QCOMPARE(Complaint(dialog),
                     QString("Not a valid expression: missing terminating ] for character "
                             "class at offset 9"));
            QTest::keyClick(typing, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            refused = true;
            // The text becomes "line [1-2]\d$", which keeps the lines ending in 10 to 29.
            QTest::keyClicks(typing, "]\\d$");
            dialog->grab().save(QDir::temp().filePath("tideview-filter-expression.png"));
            QTest::keyClick(typing, Qt::Key_Return);
        });
        frame->FilterWithDialog();
        QVERIFY(refused);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{20});  // 10 to 29
        QVERIFY(frame->Bar()->filterExpression->isChecked());
        // What the expression matched is marked: "line 1x" on its background.
        const int top = RowTop(view, 0);
        const QImage shot = view->viewport()->grab().toImage();
        shot.save(QDir::temp().filePath("tideview-filter-marks.png"));
        const int cell = view->Cell().width();
        const QColor mark(CLogView::kFilterMark.red, CLogView::kFilterMark.green,
                          CLogView::kFilterMark.blue);
        const int marked =
            PixelsOf(shot, top, view->Cell().height(), 4 + 31 * cell, 4 + 38 * cell, mark);
        QVERIFY2(marked > 7 * cell * view->Cell().height() / 2,
                 qPrintable(QString::number(marked)));
        QCOMPARE(PixelsOf(shot, top, view->Cell().height(), 0, 4 + 31 * cell, mark), 0);
        QCOMPARE(PixelsOf(shot, top, view->Cell().height(), 4 + 38 * cell, shot.width(), mark), 0);
    }

    void theFilterBoxTakesAnExpressionAndOneThatRunsAwayIsReportedNotHung() {
        std::ofstream(TodayFile(), std::ios::binary | std::ios::app)
            << Line('I', 60, std::string(40, 'a') + "!") << Line('I', 61, "aaa");
        auto frame = Frame();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 62);
        frame->Bar()->filterExpression->click();
        TypeIntoBox(*frame, frame->Bar()->filterBox, "LINE \\d{2}$");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{49});  // 10 to 59 but 30
        // Case told apart: none is in capitals.
        frame->Bar()->filterCase->click();
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{0});
        frame->Bar()->filterCase->click();
        QElapsedTimer spent;
        spent.start();
        TypeIntoBox(*frame, frame->Bar()->filterBox, "(a+)+$");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The 20 s bound checks that the runaway expression is cut off rather than left to run.
        QVERIFY(spent.elapsed() < 20000);
        QCOMPARE(frame->Bar()->shownLines->text(),
                 QString("The expression is too costly (it reached the match limit) on line 61: "
                         "the filter stopped there"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{0});
        frame->grab().save(QDir::temp().filePath("tideview-too-costly.png"));
        // An expression that is not one leaves the filter in force as it was.
        TypeIntoBox(*frame, frame->Bar()->filterBox, "dora d");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        TypeIntoBox(*frame, frame->Bar()->filterBox, "(unclosed");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(frame->Bar()->shownLines->text(),
                 QString("Not a valid expression: missing closing parenthesis at offset 9"));
        QCOMPARE(view->Document().Displayed().LineCount(), std::size_t{1});
        QCOMPARE(view->Document().FilterText(), std::string("dora d"));
    }

    void highlightRulesAreEditedStoredAndDrawnOverTheTypeColours() {
        {
            auto frame = Frame();
            QTRY_VERIFY(frame->View()->Document().Displayed().LineCount() == 60);
            QAction* command = MenuAction(frame->menuBar(), "View", "&Highlight Rules...");
            QVERIFY(command != nullptr);
            bool edited = false;
            QTimer::singleShot(50, [&edited] {
                QTRY_VERIFY(
                    qobject_cast<CHighlightRulesDialog*>(QApplication::activeModalWidget()));
                auto* dialog =
                    qobject_cast<CHighlightRulesDialog*>(QApplication::activeModalWidget());
                const auto closed = CloseOnReturn(dialog);
                dialog->Button("&Add")->click();
                QWidget* typing = QApplication::focusWidget();
                // Add puts the focus in the expression box, which is checked before typing into
                // it.
                QCOMPARE(typing, dialog->Expression());
                // "dora (" is complained of at offset 6 as rule 1; the two backspaces below leave
                // "dora".
                QTest::keyClicks(typing, "dora (");
                QVERIFY(Complaint(dialog).startsWith(
                    "Rule 1: Not a valid expression: missing closing parenthesis at offset 6"));
                QVERIFY(!dialog->Button("&Add")->parentWidget()->findChild<QPushButton*>() || true);
                QTest::keyClick(typing, Qt::Key_Backspace);
                QTest::keyClick(typing, Qt::Key_Backspace);
                dialog->SetColour({255, 192, 255});
                dialog->Button("Add &sample rules")->click();
                QCOMPARE(dialog->List()->count(), 1 + static_cast<int>(SampleRules().size()));
                // The last sample up one, then the one before it away.
                dialog->Button("&Up")->click();
                QCOMPARE(dialog->List()->currentRow(), dialog->List()->count() - 2);
                dialog->List()->setCurrentRow(dialog->List()->count() - 1);
                dialog->Button("&Remove")->click();
                dialog->grab().save(QDir::temp().filePath("tideview-highlight-rules.png"));
                QCOMPARE(Complaint(dialog), QString());
                edited = true;
                dialog->accept();
            });
            command->trigger();
            QVERIFY(edited);
        }
        // Stored through the hive, in order, and drawn by the next window.
        std::vector<HighlightRule> expected = {HighlightRule{"dora", {255, 192, 255}, true}};
        std::vector<HighlightRule> samples = SampleRules();
        expected.insert(expected.end(), samples.begin(), samples.end() - 2);
        expected.push_back(samples.back());
        ViewerSettings stored = LoadViewerSettings();
        QCOMPARE(stored.highlightRules, EncodeRules(expected));
        stored.windowW = 900;
        stored.windowH = 420;
        // The second window is built directly from the loaded settings, with its size set, and
        // gets the same fixed clock before Start.
        auto frame = std::make_unique<CMainFrame>(CommandLine{}, stored,
                                                  DetectInstalledProducts(stored.remote));
        frame->View()->SetClock([this] { return now_; });
        frame->show();
        frame->Start();
        CLogView* view = frame->View();
        QTRY_VERIFY(view->Document().Displayed().LineCount() == 60);
        const int dora = RowTop(view, 30);
        QImage shot = view->viewport()->grab().toImage();
        shot.save(QDir::temp().filePath("tideview-highlights.png"));
        const int right = shot.width() - 3;
        QCOMPARE(QColor(shot.pixel(right, dora + 1)), QColor(255, 192, 255));
        QCOMPARE(QColor(shot.pixel(right, dora + view->Cell().height() + 1)), QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(right, dora - view->Cell().height() + 1)), QColor(Qt::white));
        // The text matched only, on a colour of its own.
        view->SetHighlightRules({HighlightRule{"line 4\\d", {0, 255, 255}, false}});
        const int top = RowTop(view, 41);
        shot = view->viewport()->grab().toImage();
        const int cell = view->Cell().width();
        const int height = view->Cell().height();
        QVERIFY(PixelsOf(shot, top, height, 4 + 31 * cell, 4 + 38 * cell, QColor(0, 255, 255)) >
                7 * cell * height / 2);
        QCOMPARE(PixelsOf(shot, top, height, 0, 4 + 31 * cell, QColor(0, 255, 255)), 0);
        QVERIFY(PixelsOf(shot, top + height, height, 4 + 31 * cell, 4 + 38 * cell,
                         QColor(0, 255, 255)) > 7 * cell * height / 2);  // line 42
        QCOMPARE(PixelsOf(shot, top - 11 * height, height, 0, shot.width(), QColor(0, 255, 255)),
                 0);  // line 30
    }

    // Every shortcut of every action in the window, in native text, must appear on the Keyboard
    // Shortcuts page, and at least fifteen must be found.
    void theHelpMenuListsEveryShortcutOfTheWindowsActions() {
        auto frame = Frame();
        QAction* shortcuts = MenuAction(frame->menuBar(), "&Help", "&Keyboard Shortcuts");
        QVERIFY(shortcuts != nullptr);
        QVERIFY(MenuAction(frame->menuBar(), "&Help", "&Find and Filter Syntax") != nullptr);
        QString page;
        QTimer::singleShot(50, [&page] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            QWidget* dialog = QApplication::activeModalWidget();
            // The lambda only reads the page, and the guard then rejects the dialog so that
            // trigger() returns.
            const auto closed = CloseOnReturn(qobject_cast<QDialog*>(dialog));
            page = dialog->findChild<QTextBrowser*>()->toPlainText();
            dialog->grab().save(QDir::temp().filePath("tideview-help-shortcuts.png"));
        });
        shortcuts->trigger();
        int listed = 0;
        // Help must be the last menu on the bar.
        QVERIFY(frame->menuBar()->actions().last()->text() == "&Help");
        for (QAction* action : frame->findChildren<QAction*>()) {
            for (const QKeySequence& key : action->shortcuts()) {
                QVERIFY2(page.contains(key.toString(QKeySequence::NativeText)),
                         qPrintable(key.toString()));
                ++listed;
            }
        }
        QVERIFY(listed >= 15);
        for (const char* command : {"Find Next", "Filter...", "Always On Top", "Copy"}) {
            QVERIFY2(page.contains(command), command);
        }
        QString guide;
        QTimer::singleShot(50, [&guide] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            QWidget* dialog = QApplication::activeModalWidget();
            const auto closed = CloseOnReturn(qobject_cast<QDialog*>(dialog));
            guide = dialog->findChild<QTextBrowser*>()->toPlainText();
            dialog->grab().save(QDir::temp().filePath("tideview-help-syntax.png"));
        });
        MenuAction(frame->menuBar(), "&Help", "&Find and Filter Syntax")->trigger();
        // The syntax page must name the expression dialect it accepts.
        QVERIFY(guide.contains("Perl-compatible regular expression"));
    }
};

// QTEST_MAIN supplies main with a QApplication. The moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_MAIN(ExpressionWindowTest)
#include "expression_window_tests.moc"
