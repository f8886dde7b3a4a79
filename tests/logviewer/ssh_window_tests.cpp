// The viewer's ssh mode through its widgets, headless, against a real
// OpenSSH server on loopback: the Open Over SSH dialog, the day list and the
// day shown and followed, a lost connection told and tried again once the
// server is back, a changed host key refused in OpenSSH's words, and a
// transfer cancelled from its progress dialog.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "logviewer/model/day_list.h"
#include "logviewer/model/ssh_connection.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "tests/logviewer/next_modal.h"
#include "tests/support/day_log.h"
#include "tests/support/ssh_test_server.h"
#include "tests/support/temp_home.h"

namespace {

std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("gannet", type, second, text);
}

// Where the pictures of the windows go: $TIDEVIEW_TEST_PICTURES, else nowhere.
void Picture(QWidget* window, const QString& name) {
    // The directory comes from the environment, so ordinary runs write no files; grab() renders
    // the widget as it is drawn on screen.
    const QString directory = qEnvironmentVariable("TIDEVIEW_TEST_PICTURES");
    if (!directory.isEmpty()) {
        window->grab().save(directory + "/" + name);
    }
}

}  // namespace

// Qt Test runs init before each private slot and cleanup after it, so every test gets its own
// home, its own running server and freshly written day files.
class SshWindowTest : public QObject {
    Q_OBJECT

  private:
    // Both are held by unique_ptr so cleanup can end them before the next init builds new ones.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<SshTestServer> server_;
    // The name DayFileName gives for "GN" and the time init read, so it is the file the viewer
    // takes as today.
    std::string today_;

    // The path of today's file in the server's days directory; the first and last tests write into
    // it directly while the viewer shows it.
    std::string Day() const { return server_->Days() + "/" + today_; }
    // An ssh location with an empty first field, the loopback address, the server's port and its
    // days directory: what the dialog test types, given here without the dialog.
    SshLocation Location() const {
        return SshLocation{"", "127.0.0.1", server_->Port(), server_->Days()};
    }
    // Default settings and no installed products, so only the command line decides what the window
    // opens; the window is shown before Start runs.
    std::unique_ptr<CMainFrame> Frame(const CommandLine& commandLine) {
        auto frame =
            std::make_unique<CMainFrame>(commandLine, ViewerSettings{}, InstalledProducts{});
        frame->resize(900, 420);
        frame->show();
        frame->Start();
        return frame;
    }
    // The lines of the displayed document; the tests poll it with QTRY, because fetched lines
    // arrive some time after the window starts.
    static std::size_t Lines(CMainFrame& frame) {
        return frame.View()->Document().Displayed().LineCount();
    }
    // The day list's entries in order; with two day files on the server there are two, "Today"
    // first, and the file with the odd name is not among them.
    static QStringList DayLabels(CMainFrame& frame) {
        QStringList labels;
        for (int i = 0; i < frame.Bar()->dayList->count(); ++i) {
            labels << frame.Bar()->dayList->itemText(i);
        }
        return labels;
    }
    // The next warning's text, answered with the button given.
    static void AnswerWarning(QString* text, QMessageBox::StandardButton answer,
                              std::function<void()> before = {}) {
        // The handler is armed before the failure that raises the warning. It keeps the text for
        // the test to poll, runs before before clicking (so a restarted server is listening when
        // Retry tries again), and checks Retry is offered whichever answer is given.
        OnNextModal("Log File Viewer", [text, answer, before](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            QVERIFY(box != nullptr);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            *text = box->text();
            Picture(box, "ssh-failure.png");
            if (before) {
                before();
            }
            QVERIFY(box->button(QMessageBox::Retry) != nullptr);
            box->button(answer)->click();
        });
    }

  private slots:
    void init() {
        const std::string missing = SshTestServer::Missing();
        // A non-empty answer names what the machine lacks to run the server; QSKIP in init skips
        // the test that was about to run.
        if (!missing.empty()) {
            QSKIP(("ssh mode not tested: " + missing).c_str());
        }
        home_ = std::make_unique<TempHome>();
        server_ = std::make_unique<SshTestServer>();
        QVERIFY2(server_->Start(), server_->Log().c_str());
        // The viewer's ssh is pointed at the test server's client configuration; cleanup unsets
        // it.
        qputenv("GANNET_SSH_CONFIG", QByteArray::fromStdString(server_->ClientConfig()));
        // Polling every 100 ms keeps following and reconnecting well inside the QTRY timeouts.
        SshConnection::pollInterval = std::chrono::milliseconds(100);
        const std::time_t now = std::time(nullptr);
        today_ = DayFileName("GN", now);
        // Today holds two lines and yesterday (86400 seconds earlier) one, so the line count tells
        // which day is shown and whether it is whole.
        WriteFile(Day(), Line('I', 1, "collected 3 messages") + Line('E', 2, "refused"));
        WriteFile(server_->Days() + "/" + DayFileName("GN", now - 86400),
                  Line('I', 0, "yesterday"));
        // A name with a semicolon and a shell command: it must not be listed as a day, and the
        // first test checks that its text never appears in the commands the server ran.
        WriteFile(server_->Days() + "/x; rm -rf ~", "not a day\n");
    }
    void cleanup() {
        server_.reset();
        home_.reset();
        qunsetenv("GANNET_SSH_CONFIG");
    }

    void theDialogOpensTheDaysAndTodayIsFollowed() {
        auto frame = Frame(CommandLine{});
        QAction* open = frame->Action("Open Over &SSH...");
        QVERIFY(open != nullptr);
        bool checked = false;
        OnNextModal("Open Over SSH", [&](QWidget* dialog) {
            auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            auto* directory = dialog->findChild<QLineEdit*>("directory");
            QCOMPARE(directory->text(), QString("/var/log/gannet"));
            QVERIFY(!ok->isEnabled());
            // Typed as a person would: the host field has the focus first.
            QTest::keyClicks(QApplication::focusWidget(), "-oProxyCommand=x");
            QVERIFY(!ok->isEnabled());
            auto* host = dialog->findChild<QLineEdit*>("host");
            QCOMPARE(QApplication::focusWidget(), host);
            host->clear();
            QTest::keyClicks(host, "127.0.0.1");
            QVERIFY(ok->isEnabled());
            // The first Tab passes over the user field, left empty; the second reaches the port.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // user: left to ssh
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // 70000 is above the largest port, 65535, so OK is disabled again.
            QTest::keyClicks(QApplication::focusWidget(), "70000");
            QVERIFY(!ok->isEnabled());
            dialog->findChild<QLineEdit*>("port")->clear();
            QTest::keyClicks(QApplication::focusWidget(), QString::number(server_->Port()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), directory);
            directory->selectAll();
            QTest::keyClicks(directory, QString::fromStdString(server_->Days()));
            QVERIFY(ok->isEnabled());
            QCOMPARE(dialog->findChild<QLabel*>("address")->text(),
                     QString::fromStdString("ssh://127.0.0.1:" + std::to_string(server_->Port()) +
                                            server_->Days()));
            Picture(dialog, "ssh-dialog.png");
            checked = true;
            ok->click();
        });
        // The dialog is modal, so the handler above runs inside trigger; checked proves it ran at
        // all.
        open->trigger();
        QVERIFY(checked);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(*frame), std::size_t{2}, 15000);
        QCOMPARE(DayLabels(*frame).size(), 2);
        QCOMPARE(DayLabels(*frame).front(), QString("Today"));
        QVERIFY(
            frame->windowTitle().startsWith(QString("127.0.0.1:%1 Today").arg(server_->Port())));

        // Appended to the server's file behind the viewer's back: a followed day grows to three
        // lines.
        std::FILE* day = std::fopen(Day().c_str(), "ab");
        std::fputs(Line('W', 3, "written later").c_str(), day);
        std::fclose(day);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(*frame), std::size_t{3}, 10000);
        // The expected text is the stamp part of the same line with empty text, less its last two
        // characters, followed by the text.
        QCOMPARE(
            frame->View()->Document().Displayed().LineText(2),
            Line('W', 3, "written later").substr(0, Line('W', 3, "").size() - 2) + "written later");
        Picture(frame.get(), "ssh-window.png");

        // Yesterday is fetched when chosen.
        frame->View()->OpenDay(1);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(*frame), std::size_t{1}, 10000);
        QVERIFY(server_->Commands().find("rm -rf") == std::string::npos);
    }

    void aLostConnectionIsToldAndRetriedOnceTheServerIsBack() {
        CommandLine commandLine = ParseCommandLine(
            "ssh://127.0.0.1:" + std::to_string(server_->Port()) + server_->Days());
        QVERIFY(commandLine.ssh.has_value());
        auto frame = Frame(commandLine);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(*frame), std::size_t{2}, 15000);

        QString text;
        SshTestServer* server = server_.get();
        // server is a raw pointer because the lambda runs later, from within the modal warning.
        AnswerWarning(&text, QMessageBox::Retry, [server] { QVERIFY(server->Start()); });
        // Killing the server while the day is followed must raise the warning.
        server_->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 15000);
        QVERIFY2(text.contains("127.0.0.1"), qPrintable(text));
        // Tried again: the days and today's lines are back.
        QTRY_COMPARE_WITH_TIMEOUT(DayLabels(*frame).size(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(*frame), std::size_t{2}, 15000);

        // Given up: no log.
        text.clear();
        AnswerWarning(&text, QMessageBox::Close);
        server_->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(frame->View()->Document().Label(), std::string("<no log>"), 5000);
    }

    // The key is changed before Start, so the key the client already knows no longer matches the
    // server's.
    void aChangedHostKeyIsRefusedInOpenSshsWords() {
        server_->ChangeHostKey();
        QVERIFY(server_->Start());
        QString text;
        // Armed before Frame, because starting with an ssh location is what raises the warning.
        AnswerWarning(&text, QMessageBox::Close);
        CommandLine commandLine;
        commandLine.ssh = Location();
        auto frame = Frame(commandLine);
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 15000);
        QVERIFY2(text.contains("REMOTE HOST IDENTIFICATION HAS CHANGED"), qPrintable(text));
        QVERIFY2(text.contains("Host key verification failed"), qPrintable(text));
        // The connection is refused before any command is run: no lines, and an empty command log.
        QCOMPARE(Lines(*frame), std::size_t{0});
        QCOMPARE(server_->Commands(), std::string());
    }

    void aTransferIsCancelledFromItsProgressDialog() {
        const std::string line = Line('I', 5, std::string(200, 'x'));
        std::string block;
        // Whole lines are repeated until the block reaches at least 1 MiB; 400 blocks make a file
        // of at least 400 MiB, too long to finish before the cancel.
        while (block.size() < (std::size_t{1} << 20)) {
            block += line;
        }
        std::FILE* day = std::fopen(Day().c_str(), "wb");
        for (int i = 0; i < 400; ++i) {
            std::fwrite(block.data(), 1, block.size(), day);
        }
        std::fclose(day);
        bool cancelled = false;
        OnNextModal("Transferring log", [&](QWidget* dialog) {
            auto* cancel = dialog->findChild<QPushButton*>("cancel");
            QVERIFY(cancel != nullptr);
            // Waits until the bytes label shows a count, so the transfer has begun before it is
            // cancelled.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->findChild<QLabel*>("bytes")->text().isEmpty(), 10000);
            Picture(dialog, "ssh-transfer.png");
            // Escape cancels the progress dialog as its cancel button would.
            QTest::keyClick(dialog, Qt::Key_Escape);
            cancelled = true;
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
        });
        CommandLine commandLine;
        commandLine.ssh = Location();
        auto frame = Frame(commandLine);
        QTRY_VERIFY_WITH_TIMEOUT(cancelled, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(Lines(*frame) > 0, 10000);
        const std::size_t shown = Lines(*frame);
        // Fewer lines than the whole file holds: 400 blocks of block.size() / line.size() lines
        // each.
        QVERIFY(shown < 400 * (block.size() / line.size()));
        // Half a second later the count is unchanged: the cancelled transfer is not resumed behind
        // the window.
        QTest::qWait(500);
        QCOMPARE(Lines(*frame), shown);  // no more is fetched
    }
};

// QTEST_MAIN creates the QApplication the widgets need; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(SshWindowTest)
#include "ssh_window_tests.moc"
