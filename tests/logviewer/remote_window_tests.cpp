// Remote mode through the viewer's widgets, headless, against the stand-in
// remote system: the connect dialog and what it stores, the remote day list
// and the type boxes it offers, following, reconnecting, each failure's
// message box, and closing the window in the middle of a transfer.
#include <sys/socket.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "common/registry_key.h"
#include "logviewer/model/day_list.h"
#include "logviewer/model/remote_connection.h"
#include "logviewer/ui/dialog_bar.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "tests/logviewer/next_modal.h"
#include "tests/support/day_log.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/remote_stand_in.h"
#include "tests/support/temp_home.h"

namespace {

// Builds one day-log line for the "harbor" product through DayLogLineAfterTen, with the given type
// character, second and text. The tests join these lines into day files and then check how many of
// them the view keeps.
std::string Line(char type, int second, const std::string& text) {
    return DayLogLineAfterTen("harbor", type, second, text);
}

// Returns one standard button of the dialog's QDialogButtonBox, so a test can check whether OK is
// enabled or click OK or Cancel as a user would.
QPushButton* Button(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>()->button(which);
}

}  // namespace

// Qt Test fixture driving a real CMainFrame against a RemoteStandIn on loopback. Before each slot,
// init gives it a fresh TempHome and a fresh clock reading, and cleanup destroys that home
// afterwards, so every test starts from its own files.
class RemoteWindowTest : public QObject {
    Q_OBJECT

  private:
    // The temporary home under which each test's remote directory lives; it is recreated in init
    // and destroyed in cleanup.
    std::unique_ptr<TempHome> home_;
    // Read once per test in init, so TodayFile and Today() work from the same instant and name the
    // same day.
    std::time_t now_ = 0;

    // Path of today's day file in the RemoteStandIn's day directory, named by DayFileName with the
    // "HB" prefix at now_.
    std::string TodayFile(const RemoteStandIn& standIn) const {
        return standIn.Days() + "/" + DayFileName("HB", now_);
    }
    // Writes the given text as today's file plus a one-line file for the day before. The remote
    // day list then has two entries, which the tests expect to be labelled "Today" and
    // "Yesterday".
    void WriteDays(const RemoteStandIn& standIn, const std::string& today) const {
        WriteFile(TodayFile(standIn), today);
        // Twelve hours before today's midnight falls around noon of the previous day, well clear
        // of both of that day's midnights. DayFileName therefore names yesterday even when a day
        // is 23 or 25 hours long.
        const std::time_t yesterday = MidnightOf(Today()) - 12 * 3600;
        WriteFile(standIn.Days() + "/" + DayFileName("HB", yesterday), Line('I', 0, "yesterday"));
    }
    // Turns now_ into a local calendar date; tm_year counts from 1900 and tm_mon from 0, hence the
    // two additions.
    DayDate Today() const {
        std::tm local{};
        localtime_r(&now_, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }
    // Five lines, one for each type character I, W, E, * and !, at seconds 1 to 5. A type filter
    // shows up as the number of lines left, for example three when only I, W and E are asked for.
    static std::string Mixed() {
        return Line('I', 1, "info") + Line('W', 2, "warning") + Line('E', 3, "error") +
               Line('*', 4, "io") + Line('!', 5, "system");
    }
    // Builds the window with no installed products, shows it at a fixed size, then calls Start.
    // With a remote command line it is already connecting when this returns, as the title checks
    // in the silent-peer tests rely on.
    std::unique_ptr<CMainFrame> Frame(const CommandLine& commandLine,
                                      const ViewerSettings& settings = ViewerSettings{}) {
        auto frame = std::make_unique<CMainFrame>(commandLine, settings, InstalledProducts{});
        frame->resize(900, 420);
        frame->show();
        frame->Start();
        return frame;
    }
    static CommandLine RemoteStart(int port, std::uint32_t flags) {
        CommandLine commandLine;
        commandLine.remote = true;
        commandLine.host = "127.0.0.1";
        commandLine.port = port;
        commandLine.flagsGiven = true;
        commandLine.flags = flags;
        commandLine.password = "secret";
        return commandLine;
    }
    // Counts the lines of the view's displayed document, that is, what is left after the type
    // filter.
    static std::size_t Lines(CMainFrame& frame) {
        return frame.View()->Document().Displayed().LineCount();
    }
    // Texts of the dialog bar's day list in order; the list is empty whenever remote mode has
    // ended or never got a day.
    static QStringList DayLabels(CMainFrame& frame) {
        QStringList labels;
        for (int i = 0; i < frame.Bar()->dayList->count(); ++i) {
            labels << frame.Bar()->dayList->itemText(i);
        }
        return labels;
    }
    // The text of the next message box, answered with OK; the box must be
    // captioned "Log File Viewer" with the exclamation icon.
    static void ExpectWarning(QString* text) {
        // The handler is armed before the code that opens the box runs, so it is waiting when the
        // modal appears.
        OnNextModal("Log File Viewer", [text](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            QVERIFY(box != nullptr);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            *text = box->text();
            // Answering with OK closes the box, so the window's own flow after the warning can go
            // on.
            box->accept();
        });
    }

  private slots:
    // Qt Test runs this before each test slot.
    void init() {
        home_ = std::make_unique<TempHome>();
        now_ = std::time(nullptr);
    }
    // Qt Test runs this after each test slot.
    void cleanup() { home_.reset(); }

    // Twenty stored connections and port 2500 prefill the dialog. The test then picks types, tries
    // blank and padded addresses, and checks what the registry holds afterwards and what remote
    // mode shows.
    void theConnectDialogStoresWhatIsChosenAndRemoteModeShowsTheDays() {
        RemoteStandIn standIn(home_->File("remote"), {});
        WriteDays(standIn, Mixed());
        ViewerSettings settings;
        // Filling the list to twenty means that storing one more address pushes the oldest out
        // instead of growing the list.
        for (int i = 0; i < 20; ++i) {
            settings.connections.push_back("host" + std::to_string(i) + ".example");
        }
        settings.connections[7] = "Gateway.Example";
        settings.connectPort = 2500;
        auto frame = Frame(CommandLine{}, settings);
        bool checked = false;
        // The handler is armed before ConnectToRemote opens the dialog; checked proves afterwards
        // that the handler actually ran.
        OnNextModal("Connect To Remote Server", [&](QWidget* dialog) {
            auto* address = dialog->findChild<QComboBox*>("address");
            auto* port = dialog->findChild<QSpinBox*>("port");
            QCOMPARE(address->currentText(), QString("host0.example"));
            QCOMPARE(address->count(), 20);
            QCOMPARE(port->value(), 2500);
            QCOMPARE(port->maximum(), 65535);
            QCOMPARE(dialog->findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
            // Nothing stored yet: every type ticked, and with All the other
            // five are off limits.
            QCheckBox* all = nullptr;
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                QVERIFY(box->isChecked());
                if (box->text() == "All") {
                    all = box;
                } else {
                    QVERIFY(!box->isEnabled());
                }
            }
            // Unticking All enables the five type boxes, which stay ticked until clicked.
            all->click();
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                QVERIFY(box->isEnabled());
                if (box->text() == "I/O" || box->text() == "System") {
                    box->click();  // only I, W, E left: mask 14
                }
            }
            // An address of spaces only keeps OK disabled, while the same name with spaces around
            // it enables it, so the dialog trims before it judges.
            address->setEditText("   ");
            QVERIFY(!Button(dialog, QDialogButtonBox::Ok)->isEnabled());
            address->setEditText(" gateway.example ");
            QVERIFY(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
            // The RemoteStandIn's real listening port, replacing the stored 2500.
            port->setValue(standIn.Port());
            QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "secret");
            checked = true;
            // The connection goes to this machine under the name typed.
            address->setEditText(" 127.0.0.1 ");
            Button(dialog, QDialogButtonBox::Ok)->click();
        });
        // Opens the dialog modally; it returns only after the handler has pressed OK.
        frame->ConnectToRemote();
        QVERIFY(checked);

        // Reads back what OK stored under the viewer's settings key.
        RegistryKey key;
        QCOMPARE(key.Open(platform::kHkeyCurrentUser, kViewerSettingsKeyPath, platform::kKeyRead),
                 0L);
        std::vector<std::string> connections;
        key.ReadStringList("Connections", connections);
        QCOMPARE(connections.size(), std::size_t{20});  // full: the oldest went
        // The address just used goes to the front, trimmed of its spaces.
        QCOMPARE(connections.front(), std::string("127.0.0.1"));
        // The old index 7 is now at index 8: one entry was put in front of it and none removed
        // before it.
        QCOMPARE(connections[8], std::string("Gateway.Example"));
        std::uint32_t flags = 0;
        std::uint32_t port = 0;
        key.ReadDword("RemoteFlags", flags);
        key.ReadDword("ConnectPort", port);
        QCOMPARE(flags, 14u);
        QCOMPARE(port, static_cast<std::uint32_t>(standIn.Port()));

        // QTRY waits for the listing and the transfer, which arrive after ConnectToRemote has
        // returned.
        QTRY_COMPARE(DayLabels(*frame), (QStringList{"Today", "Yesterday"}));
        QTRY_COMPARE(Lines(*frame), std::size_t{3});  // I, W, E: what was asked for
        QCOMPARE(frame->windowTitle(), QString("127.0.0.1 Today - Harbor Log File Viewer"));
        // While following today's remote day, the view reports Locked.
        QVERIFY(frame->View()->Locked());

        // Cancel stores nothing, whatever was typed.
        OnNextModal("Connect To Remote Server", [&](QWidget* dialog) {
            // The dialog now opens on the address stored last.
            QCOMPARE(dialog->findChild<QComboBox*>("address")->currentText(), QString("127.0.0.1"));
            dialog->findChild<QComboBox*>("address")->setEditText("GATEWAY.example");
            Button(dialog, QDialogButtonBox::Cancel)->click();
        });
        // Returns after the handler has pressed Cancel.
        frame->ConnectToRemote();
        std::vector<std::string> unchanged;
        key.ReadStringList("Connections", unchanged);
        QCOMPARE(unchanged, connections);  // Cancel stores nothing
    }

    // An IPv6 address typed as it is, or in brackets, reaches a remote system
    // that listens on ::1 only.
    void anIpv6AddressInTheConnectDialogReachesTheRemoteSystem() {
        RemoteStandIn standIn(home_->File("remote"), {"--ipv6"});
        WriteDays(standIn, Mixed());
        // A failure's message box is answered, so that the checks below fail
        // instead of waiting on it.
        QTimer answer;
        // Every 20 ms, any modal message box is logged and closed. A failed connection then lets
        // the QTRY checks time out and report, instead of leaving the test blocked.
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                qWarning("%s", qPrintable(box->text()));
                box->close();
            }
        });
        answer.start(20);
        // A new window for each form of the address. The title keeps the address exactly as typed,
        // brackets included.
        for (const QString address : {"::1", "[::1]"}) {
            auto frame = Frame(CommandLine{});
            OnNextModal("Connect To Remote Server", [&](QWidget* dialog) {
                dialog->findChild<QComboBox*>("address")->setEditText(address);
                dialog->findChild<QSpinBox*>("port")->setValue(standIn.Port());
                QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "secret");
                Button(dialog, QDialogButtonBox::Ok)->click();
            });
            frame->ConnectToRemote();
            QTRY_COMPARE(DayLabels(*frame), (QStringList{"Today", "Yesterday"}));
            // This home has nothing stored, so every type is asked for and all five lines arrive.
            QTRY_COMPARE(Lines(*frame), std::size_t{5});
            QCOMPARE(frame->windowTitle(), address + " Today - Harbor Log File Viewer");
        }
    }

    void theTypeBoxesOfferOnlyWhatWasTransferredAndNewLinesFollow() {
        RemoteStandIn standIn(home_->File("remote"), {});
        WriteDays(standIn, Mixed());
        // Only I, W and E are requested, so the copy holds the three lines of those types.
        auto frame = Frame(RemoteStart(standIn.Port(), 2 | 4 | 8));
        QTRY_COMPARE(Lines(*frame), std::size_t{3});
        CDialogBar* bar = frame->Bar();
        // The types that were never transferred can be neither chosen nor shown as chosen.
        for (QCheckBox* box : {bar->all, bar->io, bar->system}) {
            QVERIFY(!box->isEnabled());
            QVERIFY(!box->isChecked());
        }
        for (QCheckBox* box : {bar->info, bar->warning, bar->error}) {
            QVERIFY(box->isEnabled());
            QVERIFY(box->isChecked());
        }
        // A filter change reads the copy again without a new transfer.
        QTest::mouseClick(bar->error, Qt::LeftButton);
        QCOMPARE(Lines(*frame), std::size_t{2});
        QCOMPARE(QString::fromStdString(standIn.Commands()).count("SEND"), 1);
        QTest::mouseClick(bar->error, Qt::LeftButton);
        QCOMPARE(Lines(*frame), std::size_t{3});

        // Lines the remote system appends reach the view; a day line changes nothing.
        std::ofstream(TodayFile(standIn), std::ios::binary | std::ios::app)
            << Line('E', 6, "later") << Line('*', 7, "not transferred");
        standIn.Say("+DAY 261213");
        QTRY_COMPARE(Lines(*frame), std::size_t{4});
        // Leaves time for any reaction to the day line; a second LIST would show that it had been
        // acted on.
        QTest::qWait(300);
        QCOMPARE(QString::fromStdString(standIn.Commands()).count("LIST"), 1);

        // Another day is fetched when chosen.
        frame->Bar()->dayList->setCurrentIndex(1);
        emit frame->Bar()->dayList->activated(1);
        // Checked without waiting: the test expects yesterday's single line by the time the signal
        // handler has returned, fetched with a second SEND.
        QCOMPARE(Lines(*frame), std::size_t{1});
        QCOMPARE(QString::fromStdString(standIn.Commands()).count("SEND"), 2);
        // Locking is offered only while following today's day.
        QVERIFY(!frame->View()->LockEnabled());
    }

    // Any line other than a day line while following makes the viewer reconnect. The second AUTH,
    // FILT 1 and SEND show that it used the same host, password and mask.
    void anyOtherLineWhileFollowingReconnectsWithTheSameSettings() {
        RemoteStandIn standIn(home_->File("remote"), {});
        WriteDays(standIn, Mixed());
        auto frame = Frame(RemoteStart(standIn.Port(), 1));
        QTRY_COMPARE(Lines(*frame), std::size_t{5});
        standIn.Say("-RESTART");
        QTRY_COMPARE(QString::fromStdString(standIn.Commands()).count("SEND"), 2);
        QTRY_COMPARE(Lines(*frame), std::size_t{5});
        const QString commands = QString::fromStdString(standIn.Commands());
        QCOMPARE(commands.count("AUTH"), 2);
        QCOMPARE(commands.count("FILT 1"), 2);
        QCOMPARE(DayLabels(*frame), (QStringList{"Today", "Yesterday"}));
    }

    void aLocalSourceEndsRemoteMode() {
        RemoteStandIn standIn(home_->File("remote"), {});
        WriteDays(standIn, Mixed());
        auto frame = Frame(RemoteStart(standIn.Port(), 1));
        QTRY_COMPARE(Lines(*frame), std::size_t{5});
        // Showing a local directory ends remote mode. The RemoteStandIn then logs "(closed)", and
        // the day list is emptied.
        frame->View()->ShowSource({SourceKind::kLocal, home_->Path()});
        QTRY_VERIFY(QString::fromStdString(standIn.Commands()).contains("(closed)"));
        QVERIFY(DayLabels(*frame).isEmpty());
        QCOMPARE(frame->View()->Document().Source().kind, SourceKind::kLocal);
    }

    void eachFailureIsShownAndLeavesRemoteModeWithNoLog() {
        // A port on which the connection is refused, as the expected message below states.
        const int closed = ClosedPort();
        QString text;
        // Armed before Frame because Start already fails and raises the box while the window is
        // being built.
        ExpectWarning(&text);
        auto refused = Frame(RemoteStart(closed, 1));
        QTRY_VERIFY(!text.isEmpty());
        QCOMPARE(text, "Unable to connect Harbor system at 127.0.0.1:" + QString::number(closed) +
                           ", socket error 10061 (connection refused)");
        QCOMPARE(refused->View()->Document().Label(), std::string("<no log>"));
        // The first window is destroyed before the RemoteStandIn cases begin.
        refused.reset();

        const std::chrono::milliseconds saved = RemoteConnection::dataConnectLimit;
        // Shortens how long the viewer waits for the data connection, so the --never-connect-back
        // case fails within the test's wait; the value is put back after the loop.
        RemoteConnection::dataConnectLimit = std::chrono::milliseconds(300);
        // Each case holds the RemoteStandIn options that make one step fail and the exact warning
        // text that failure must produce.
        const struct {
            std::vector<std::string> options;
            QString text;
        } cases[] = {
            {{"--refuse-login"}, "Login to remote Harbor system failed"},
            {{"--never-connect-back"}, "Communications error, connection lost"},
            {{"--close-after-bytes", "20"}, "Communications error, connection lost"},
        };
        for (const auto& test : cases) {
            RemoteStandIn standIn(home_->File("remote"), test.options);
            WriteDays(standIn, Mixed());
            text.clear();
            ExpectWarning(&text);
            auto frame = Frame(RemoteStart(standIn.Port(), 1));
            QTRY_VERIFY(!text.isEmpty());
            QCOMPARE(text, test.text);
            // QTRY because the day list may be emptied after the box has been answered.
            QTRY_VERIFY(DayLabels(*frame).isEmpty());
            QCOMPARE(frame->View()->Document().Label(), std::string("<no log>"));
            QVERIFY(!frame->View()->Document().RemoteList());
        }
        RemoteConnection::dataConnectLimit = saved;
    }

    // A remote system that accepts and never greets: the window says at once
    // what it is waiting for.
    void theWindowSaysAtOnceThatItIsConnecting() {
        // The peer accepts and then blocks reading a byte it never gets, so the viewer never
        // receives a greeting.
        LoopbackPeer silent([](int connection) {
            char byte;
            (void)!recv(connection, &byte, 1, 0);  // until the viewer gives up
        });
        auto frame = Frame(RemoteStart(silent.Port(), 1));
        const QString connecting =
            "127.0.0.1 Connecting to 127.0.0.1:" + QString::number(silent.Port()) +
            "... - Harbor Log File Viewer";
        QCOMPARE(frame->windowTitle(), connecting);
        // The title is unchanged after 300 ms: the window still says what it waits for instead of
        // failing or going blank.
        QTest::qWait(300);
        QCOMPARE(frame->windowTitle(), connecting);
        // Destroying the window ends the attempt. Accepted() being 1 proves that the viewer did
        // reach the peer.
        frame.reset();
        QCOMPARE(silent.Accepted(), 1);
    }

    // The port of an IPv6 address is written after it in brackets.
    void anIpv6AddressIsShownInBracketsBeforeItsPort() {
        LoopbackPeer::Options options;
        // The peer listens on the IPv6 loopback, so the connection can only succeed over IPv6.
        options.ipv6Loopback = true;
        LoopbackPeer silent(
            [](int connection) {
                char byte;
                (void)!recv(connection, &byte, 1, 0);  // until the viewer gives up
            },
            options);
        CommandLine commandLine = RemoteStart(silent.Port(), 1);
        commandLine.host = "::1";
        auto frame = Frame(commandLine);
        // The host part of the title keeps "::1" as given, while the address-and-port part
        // brackets it so the port cannot be read as part of the address.
        QCOMPARE(frame->windowTitle(), "::1 Connecting to [::1]:" + QString::number(silent.Port()) +
                                           "... - Harbor Log File Viewer");
        QTest::qWait(300);
        frame.reset();
        QCOMPARE(silent.Accepted(), 1);  // reached over IPv6
    }

    void aListWithoutDaysShowsNoLogAtOnce() {
        // With --list-comment the listing holds no day at all.
        RemoteStandIn standIn(home_->File("remote"), {"--list-comment"});
        auto frame = Frame(RemoteStart(standIn.Port(), 1));
        QTRY_VERIFY(QString::fromStdString(standIn.Commands()).contains("LIST"));
        // Gives the viewer time to send a SEND it should not send.
        QTest::qWait(200);
        QVERIFY(DayLabels(*frame).isEmpty());
        QCOMPARE(frame->View()->Document().Label(), std::string("<no log>"));
        QVERIFY(!QString::fromStdString(standIn.Commands()).contains("SEND"));
    }

    // The remote system closed the data connection after the whole file: the
    // thread has ended, and choosing another day must not wait for it.
    void aDayChosenAfterTheThreadEndedShowsEmptyAtOnce() {
        // Closing after 100000 bytes, far more than the two small day files, means the whole file
        // arrives and the data connection then closes.
        RemoteStandIn standIn(home_->File("remote"), {"--close-after-bytes", "100000"});
        WriteDays(standIn, Mixed());
        auto frame = Frame(RemoteStart(standIn.Port(), 1));
        QTRY_COMPARE(Lines(*frame), std::size_t{5});
        // Lets the transfer thread end before another day is chosen.
        QTest::qWait(300);
        emit frame->Bar()->dayList->activated(1);
        // The day is shown at once under its label, empty, because no transfer thread is left to
        // wait for.
        QCOMPARE(frame->View()->Document().Label(), std::string("Yesterday"));
        QCOMPARE(Lines(*frame), std::size_t{0});
    }

    void closingTheWindowDuringATransferStopsTheThread() {
        // With no connection back, the transfer stays pending and the "Transferring log" modal
        // appears. The window is closed from inside that modal.
        RemoteStandIn standIn(home_->File("remote"), {"--never-connect-back"});
        WriteDays(standIn, Mixed());
        auto frame = Frame(RemoteStart(standIn.Port(), 1));
        bool closed = false;
        OnNextModal("Transferring log", [&](QWidget*) {
            frame->close();
            closed = true;
        });
        QTRY_VERIFY(closed);
        // The modal has gone with the window.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        // Closed, not only hidden: the connection has been given up.
        QTRY_VERIFY(QString::fromStdString(standIn.Commands()).contains("(closed)"));
    }
};

QTEST_MAIN(RemoteWindowTest)
#include "remote_window_tests.moc"
