// The setup applet's widgets, driven as an administrator would, headless:
// each page's defaults, limits and writes, the credentials dialog, the
// account list and its dialogs, the log viewer button, and an account made
// here collected by the real collector.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWhatsThis>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "setup/ui/about_page.h"
#include "setup/ui/gannet_sheet.h"
#include "setup/ui/general_page.h"
#include "setup/ui/logging_page.h"
#include "setup/ui/pop_account_dialog.h"
#include "setup/ui/pop_collection_page.h"
#include "setup/ui/smtp_security_dialog.h"
#include "tests/support/process.h"
#include "tests/support/real_mail_servers.h"

namespace {

// Builds the key path of the account numbered number under kGannetKeyPath, so 2 gives the path
// ending in "\Collection2". The tests treat the accounts numbered from 0 upwards, up to the first
// missing number, as the stored list.
std::string AccountPath(int number) {
    return std::string(kGannetKeyPath) + "\\Collection" + std::to_string(number);
}

// Opens the key in the machine hive and reads one DWORD. The starting value 0xdeadbeef comes back
// untouched when the key cannot be opened, and the tests compare against it to show that a value
// was never written.
std::uint32_t StoredNumber(const std::string& name, const std::string& path = kParametersKeyPath) {
    RegistryKey key;
    std::uint32_t number = 0xdeadbeef;
    if (key.Open(platform::kHkeyLocalMachine, path) == 0) {
        key.ReadDword(name, number);
    }
    return number;
}

std::string StoredText(const std::string& name, const std::string& path = kParametersKeyPath) {
    RegistryKey key;
    std::string text = "<none>";
    if (key.Open(platform::kHkeyLocalMachine, path) == 0) {
        key.ReadString(name, text);
    }
    return text;
}

// Reads a multi-string value; the list comes back empty when the key cannot be opened.
std::vector<std::string> StoredList(const std::string& name, const std::string& path) {
    RegistryKey key;
    std::vector<std::string> list;
    if (key.Open(platform::kHkeyLocalMachine, path) == 0) {
        key.ReadStringList(name, list);
    }
    return list;
}

// Creates the key, or opens it if it already exists, and hands it to write. A failed create is
// recorded as a test failure and returns before write runs.
void Store(const std::string& path, const std::function<void(RegistryKey&)>& write) {
    RegistryKey key;
    QVERIFY(key.Create(platform::kHkeyLocalMachine, path) == 0);
    write(key);
}

// Stores an account as the applet would: account name and password encrypted with kCredentialKey,
// server in plain text. The password is always "pw", because no test reads it back.
void StoreAccount(int number, const std::string& account, const std::string& server) {
    Store(AccountPath(number), [&](RegistryKey& key) {
        key.WriteString("Account", Encrypter(kCredentialKey).Encrypt(account));
        key.WriteString("Server", server);
        key.WriteString("Password", Encrypter(kCredentialKey).Encrypt("pw"));
    });
}

// Replaces the file's contents; a file that cannot be opened fails the calling test.
void WriteFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// What a file of trusted certificates holds; the check looks for the PEM
// block, not at the certificate inside.
const QByteArray kCertificatePem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ2FubmV0IHRlc3QgYXV0aG9yaXR5MAoGCCqGSM49\n"
    "-----END CERTIFICATE-----\n";

// An account counts as present when its key can be opened; none of its values are looked at.
bool AccountExists(int number) {
    RegistryKey key;
    return key.Open(platform::kHkeyLocalMachine, AccountPath(number)) == 0;
}

// Watches for the modal windows of one test; a watch the test did not use
// up ends with it, so that it never acts on the next test's windows.
QObject* modalWatches = nullptr;

// Runs act on the next modal window of the given kind and title once it is
// up; the caller then does what opens it.
template <class Window>
void OnNextModal(const QString& title, std::function<void(Window*)> act) {
    // Parented to modalWatches, so cleanup() deletes any watch that never fired, together with its
    // timer.
    auto* timer = new QTimer(modalWatches);
    timer->setInterval(20);
    // Each tick looks at the active modal widget, and acts only if it is of kind Window and has
    // the given title. Stopping and scheduling deletion before act matters: act may open a nested
    // modal, whose own event loop keeps delivering ticks, and this watch must not fire a second
    // time.
    QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (window != nullptr && window->windowTitle() == title) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    // Started before the caller's click, because the click enters the modal's exec() and does not
    // return until the window closes. The timer then keeps ticking inside that loop.
    timer->start();
}

template <class Control>
Control* Find(QWidget* root, const char* name) {
    // findChild searches the whole subtree by object name. qFatal ends the whole run, not just one
    // test, because a missing name means the widget tree is not the one these tests expect.
    auto* control = root->findChild<Control*>(name);
    if (control == nullptr) {
        qFatal("no control named %s", name);
    }
    return control;
}

// Takes the first QDialogButtonBox below dialog. The sheet and each dialog used here hold one.
QPushButton* OkOf(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

QPushButton* CancelOf(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
}

// Line edits and plain text edits are emptied first, so the typed text replaces the old text. Any
// other widget receives the keys on top of what it already holds.
void Type(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->clear();
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        box->clear();
    }
    QTest::keyClicks(field, text);
}

// Near the left edge: a radio button or check box spanning a wide cell
// answers only on its indicator and text.
void Click(QAbstractButton* button) {
    // x is min(12, width / 2). A 300-pixel-wide check box is clicked at x = 12, near its
    // indicator; a 16-pixel button is clicked at x = 8, its middle.
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(std::min(12, button->width() / 2), button->height() / 2));
}

// Types into a number field as a person would: all of it replaced.
void TypeNumber(QSpinBox* box, const QString& text) {
    // Selecting all first makes the typed digits replace the old value instead of being inserted
    // into it. The spin box then reads the text as a number.
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Answers the next message box titled title with the button of the given
// text, and keeps its text in said.
void AnswerNextMessage(const QString& title, const QString& button, QString* said) {
    // The text is kept before the click, because the click closes the box. If no button carries
    // the given text, qFatal ends the run.
    OnNextModal<QMessageBox>(title, [button, said](QMessageBox* box) {
        *said = box->text();
        for (QAbstractButton* choice : box->buttons()) {
            if (choice->text() == button) {
                choice->click();
                return;
            }
        }
        qFatal("no button %s", qPrintable(button));
    });
}

// Clicks the middle of the row's rectangle in viewport coordinates, which selects the row and
// makes it current, as a mouse click would. The row must exist.
void ClickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// What a person sees in a list, row by row.
QStringList Rows(QTreeWidget* list, int column = 0) {
    // Reads column column of each top-level row, top to bottom; column 0 holds the account name,
    // column 1 the server.
    QStringList rows;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        rows << list->topLevelItem(row)->text(column);
    }
    return rows;
}

}  // namespace

class SetupWindowTest : public QObject {
    Q_OBJECT

  private:
    // A fresh temporary directory for each test. GANNET_HOME points at it, so the store of
    // settings, including machine.reg, lives there and disappears with it.
    std::unique_ptr<QTemporaryDir> home_;
    // The sheet under test. It is replaced by Sheet() and destroyed in cleanup().
    std::unique_ptr<CGannetSheet> sheet_;

    // Each call builds a new sheet, which reads the store as it is at that moment, and shows it.
    // The sheet it replaces is destroyed.
    CGannetSheet* Sheet() {
        sheet_ = std::make_unique<CGannetSheet>();
        sheet_->show();
        return sheet_.get();
    }
    // Selects a tab by its text and returns the page. Several tests rely on a page being shown
    // before OK, because a page that is never shown is neither loaded nor saved. Pass sheet to
    // drive a second sheet; an unknown title ends the run through qFatal.
    QWidget* ShowPage(const QString& title, CGannetSheet* sheet = nullptr) {
        QTabWidget* tabs = (sheet != nullptr ? sheet : sheet_.get())->Tabs();
        for (int page = 0; page < tabs->count(); ++page) {
            if (tabs->tabText(page) == title) {
                tabs->setCurrentIndex(page);
                return tabs->widget(page);
            }
        }
        qFatal("no page %s", qPrintable(title));
    }
    void PressOk() { Click(OkOf(sheet_.get())); }
    void PressCancel() { Click(CancelOf(sheet_.get())); }

    // The sheet over a hive this process may read but not write.
    void CheckReadOnlySheet() {
        Sheet();
        auto* notice = Find<QLabel>(sheet_.get(), "notice");
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains("read-only") || notice->text().contains("read but not"),
                 qPrintable(notice->text()));
        QVERIFY(notice->text().contains("error 5, access denied"));
        QVERIFY(!OkOf(sheet_.get())->isEnabled());
        QCOMPARE(Find<QLineEdit>(ShowPage("General"), "server")->text(),
                 QString("mail.example.com"));
        // A picture of the notice is saved to the temporary directory so that it can be looked at
        // after the run.
        sheet_->grab().save(QDir::temp().filePath("gannetc-read-only.png"));
        QCOMPARE(Rows(Find<QTreeWidget>(ShowPage("Pop Collection"), "list")), QStringList({"ann"}));
        QWidget* logging = ShowPage("Logging");
        QStringList ticked;
        for (QCheckBox* box : logging->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                ticked << box->text();
            }
        }
        // The count of ticked boxes on the Logging page is checked against 5.
        QCOMPARE(ticked.size(), 5);  // 0x547: every box, and the debug bit unseen
        // Asked to store all the same (the pages hold values absent from
        // the hive), the sheet says that nothing could be stored.
        QString said;
        // The watch is set before accept(), because accept() shows its message modally and does
        // not return until the message is answered.
        AnswerNextMessage("Gannet Setup", "OK", &said);
        // accept() is called directly because OK is disabled, and a click on a disabled button
        // does nothing.
        sheet_->accept();
        QCOMPARE(said, QString("Nothing was stored: the settings could not be written (error 5, "
                               "access denied)."));
        // After a failed store the sheet stays open; Cancel then closes it.
        QVERIFY(sheet_->isVisible());
        PressCancel();
    }

    // Fills the open account dialog's fields as a person would.
    static void FillAccount(QWidget* dialog, const QString& account, const QString& server) {
        Type(Find<QLineEdit>(dialog, "account"), account);
        Type(Find<QLineEdit>(dialog, "password"), "secret");
        Type(Find<QLineEdit>(dialog, "server"), server);
    }

  private slots:
    // Each test gets its own home, so no test sees values stored by another test. Each test also
    // gets a new parent for its modal watches.
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        qputenv("GANNET_HOME", home_->path().toUtf8());
        modalWatches = new QObject;
    }

    // The sheet goes first, then the parent of the watches. Deleting the parent also deletes every
    // timer that never fired.
    void cleanup() {
        sheet_.reset();
        delete modalWatches;
        modalWatches = nullptr;
    }

    void anEmptyMachineShowsTheDefaultsAndOkWritesThem() {
        Sheet();
        // With an empty store, every value checked below is the sheet's own default.
        QCOMPARE(sheet_->windowTitle(), QString("Gannet Setup"));
        QStringList titles;
        for (int page = 0; page < sheet_->Tabs()->count(); ++page) {
            titles << sheet_->Tabs()->tabText(page);
        }
        QCOMPARE(titles,
                 QStringList({"General", "Pop Collection", "Logging", "Timeouts", "About"}));
        QWidget* general = ShowPage("General");
        QVERIFY(Find<QCheckBox>(general, "useDunAddress")->isChecked());
        QCOMPARE(Find<QLineEdit>(general, "server")->text(), QString("localhost"));
        QCOMPARE(Find<QSpinBox>(general, "port")->value(), 25);
        QCOMPARE(Find<QLineEdit>(general, "defaultMailbox")->text(), QString("postmaster"));
        QCOMPARE(Find<QLineEdit>(general, "defaultSender")->text(), QString("gannet"));
        QCOMPARE(Find<QSpinBox>(general, "threads")->value(), 2);
        QWidget* logging = ShowPage("Logging");
        QStringList ticked;
        for (QCheckBox* box : logging->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                ticked << box->text();
            }
        }
        QCOMPARE(ticked, QStringList({"Log error messages", "Log warning messages",
                                      "Log information messages"}));
        QWidget* timeouts = ShowPage("Timeouts");
        QCOMPARE(Find<QSpinBox>(timeouts, "popTx")->value(), 60);
        QCOMPARE(Find<QSpinBox>(timeouts, "popRx")->value(), 120);
        QCOMPARE(Find<QSpinBox>(timeouts, "smtpTx")->value(), 15);
        QCOMPARE(Find<QSpinBox>(timeouts, "smtpRx")->value(), 30);
        // All four pages that hold settings were shown above, so OK writes all of their values,
        // defaults included.
        PressOk();
        QCOMPARE(StoredText("SmtpServer"), std::string("localhost"));
        QCOMPARE(StoredNumber("SmtpPort"), 25u);
        QCOMPARE(StoredNumber("PoolThreads"), 2u);
        QCOMPARE(StoredText("DefaultMailbox"), std::string("postmaster"));
        QCOMPARE(StoredNumber("SmtpUseDunAddress"), 1u);
        QCOMPARE(StoredText("DefaultSender"), std::string("gannet"));
        // 0x37 is stored with only the three message boxes ticked;
        // loggingKeepsTheBitsItDoesNotShow traces which bits the boxes own.
        QCOMPARE(StoredNumber("Logging"), 0x37u);
        QCOMPARE(StoredNumber("PopTxTimeout"), 60u);
        QCOMPARE(StoredNumber("PopRxTimeout"), 120u);
        QCOMPARE(StoredNumber("SmtpTxTimeout"), 15u);
        QCOMPARE(StoredNumber("SmtpRxTimeout"), 30u);
    }

    // Only the General page is shown: the other pages' values stay exactly
    // as they were, however odd.
    void aPageNeverShownIsNeitherLoadedNorSaved() {
        // Odd values stored ahead of time on pages that this test never shows.
        Store(kParametersKeyPath, [](RegistryKey& key) {
            key.WriteDword("Logging", 0x37);
            key.WriteDword("PopRxTimeout", 9999);
        });
        StoreAccount(1, "orphan", "pop1");  // no Collection0: a save would not list it
        Sheet();
        ShowPage("General");
        PressOk();
        QCOMPARE(StoredNumber("Logging"), 0x37u);
        QCOMPARE(StoredNumber("PopRxTimeout"), 9999u);
        // SmtpPort is written although nobody changed it, because the General page was shown and
        // saves all of its fields.
        QCOMPARE(StoredNumber("SmtpPort"), 25u);
        // The Pop Collection page was never shown, so its save did not run and the account at
        // number 1 survives.
        QVERIFY(AccountExists(1));
    }

    // With a dial-up link up, the server field follows the box.
    void theServerFieldFollowsTheDialUpBoxAndIsWrittenEitherWay() {
        Sheet();
        // Replaces the detection of a dial-up link with one that always reports a link, before the
        // page is first shown, as each test here that sets it does.
        sheet_->General()->SetDialUpCheck([] { return true; });
        QWidget* general = ShowPage("General");
        auto* dialUp = Find<QCheckBox>(general, "useDunAddress");
        auto* server = Find<QLineEdit>(general, "server");
        // With a link up and the box ticked (the default), the server field is disabled.
        QVERIFY(!server->isEnabled());
        Click(dialUp);
        QVERIFY(server->isEnabled());
        Type(server, "mail.example.com");
        // Ticking the box again disables the field but keeps its text, and both the text and the
        // box are stored.
        Click(dialUp);
        QVERIFY(!server->isEnabled());
        PressOk();
        QCOMPARE(StoredText("SmtpServer"), std::string("mail.example.com"));
        QCOMPARE(StoredNumber("SmtpUseDunAddress"), 1u);
    }

    // The bits the page does not show (debug 0x400, 0x010, 0x020 ...) stay
    // as stored, whether the shown ones were changed or not.
    void loggingKeepsTheBitsItDoesNotShow() {
        // Each case stores a value, unticks at most one box, and expects the written value. The
        // cases show that the information box owns 0x4 (0x547 becomes 0x543) and the smtp
        // exchanges box owns 0x100 (0xffff becomes 0xfeff).
        const struct {
            std::uint32_t stored;
            const char* untick;  // a box to untick, or none
            std::uint32_t written;
        } cases[] = {{0x37, nullptr, 0x37},
                     {0x547, nullptr, 0x547},
                     {0x547, "Log information messages", 0x543},
                     {0xffff, "Log smtp session exchanges", 0xfeff}};
        // Each case opens a new sheet over the store left by the previous case.
        for (const auto& test : cases) {
            Store(kParametersKeyPath,
                  [&](RegistryKey& key) { key.WriteDword("Logging", test.stored); });
            Sheet();
            QWidget* logging = ShowPage("Logging");
            for (QCheckBox* box : logging->findChildren<QCheckBox*>()) {
                if (test.untick != nullptr && box->text() == test.untick) {
                    Click(box);
                }
            }
            PressOk();
            QCOMPARE(StoredNumber("Logging"), test.written);
        }
        // The store now holds 0xfeff from the last case. Ticking only the boxes whose text
        // contains "exchanges" and unticking the rest clears 0x7 and sets 0x100: 0xfeff becomes
        // 0xfef8, then 0xfff8. Bits no box shows come through unchanged.
        Sheet();
        QWidget* logging = ShowPage("Logging");
        for (QCheckBox* box : logging->findChildren<QCheckBox*>()) {
            // setChecked changes the boxes without clicks; the written value shows that the sheet
            // reads the boxes' states at OK.
            box->setChecked(box->text().contains("exchanges"));
        }
        PressOk();
        QCOMPARE(StoredNumber("Logging"), 0xfff8u);
    }

    // The credentials wait for the sheet's OK like everything else: Cancel
    // drops them.
    void theCredentialsWaitForTheSheetsOk() {
        // The same steps serve the first two sheets: the first is then cancelled, the second
        // confirmed.
        auto enterCredentials = [](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Smtp Authentication"));
            auto* required = Find<QCheckBox>(dialog, "required");
            auto* user = Find<QLineEdit>(dialog, "user");
            auto* password = Find<QLineEdit>(dialog, "password");
            // User and password stay disabled until the "required" box is ticked.
            QVERIFY(!user->isEnabled() && !password->isEnabled());
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            Click(required);
            QVERIFY(user->isEnabled() && password->isEnabled());
            Type(user, "relay-user");
            Type(password, "p4ss word");
            Click(OkOf(dialog));
        };
        Sheet();
        QWidget* general = ShowPage("General");
        // The watch goes in before the click, because the click blocks in the dialog's exec().
        OnNextModal<QDialog>("Smtp Authentication", enterCredentials);
        Click(Find<QPushButton>(general, "auth"));
        // The dialog was confirmed, but the sheet was cancelled, so neither SmtpAuth nor
        // SmtpAuthUser is found in the store.
        PressCancel();
        QCOMPARE(StoredNumber("SmtpAuth"), 0xdeadbeefu);
        QCOMPARE(StoredText("SmtpAuthUser"), std::string("<none>"));
        Sheet();
        general = ShowPage("General");
        OnNextModal<QDialog>("Smtp Authentication", enterCredentials);
        Click(Find<QPushButton>(general, "auth"));
        PressOk();
        // The expected values are encrypted with the same key, so the test relies on equal input
        // giving equal output.
        Encrypter scrambler(kCredentialKey);
        QCOMPARE(StoredNumber("SmtpAuth"), 1u);
        QCOMPARE(StoredText("SmtpAuthUser"), scrambler.Encrypt("relay-user"));
        QCOMPARE(StoredText("SmtpAuthPass"), scrambler.Encrypt("p4ss word"));
        // Opened again, the dialog shows them decoded.
        Sheet();
        general = ShowPage("General");
        OnNextModal<QDialog>("Smtp Authentication", [](QDialog* dialog) {
            QVERIFY(Find<QCheckBox>(dialog, "required")->isChecked());
            QCOMPARE(Find<QLineEdit>(dialog, "user")->text(), QString("relay-user"));
            QCOMPARE(Find<QLineEdit>(dialog, "password")->text(), QString("p4ss word"));
            Click(CancelOf(dialog));
        });
        Click(Find<QPushButton>(general, "auth"));
    }

    // OAuth 2.0 for the smtp log-in: the token command takes the password's
    // place, chosen and typed from the keyboard through the labels' mnemonics.
    void theSmtpLogInCanUseAnOAuthTokenCommand() {
        Sheet();
        QWidget* general = ShowPage("General");
        OnNextModal<QDialog>("Smtp Authentication", [](QDialog* dialog) {
            auto* password = Find<QLineEdit>(dialog, "password");
            auto* tokenCommand = Find<QLineEdit>(dialog, "tokenCommand");
            // The dialog must be the active window before the Alt shortcuts reach its labels.
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            Click(Find<QCheckBox>(dialog, "required"));
            QVERIFY(password->isEnabled() && !tokenCommand->isEnabled());
            // Alt+M moves the focus to the method box, and End picks its last entry, which is
            // OAuth 2.0. Choosing it disables the password field and enables the token command
            // field.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), Find<QWidget>(dialog, "method"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            QCOMPARE(Find<QComboBox>(dialog, "method")->currentText(), QString("OAuth 2.0"));
            QVERIFY(!password->isEnabled() && tokenCommand->isEnabled());
            Type(Find<QLineEdit>(dialog, "user"), "relay@example.com");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), tokenCommand);
            QTest::keyClicks(tokenCommand, "gannet-oauth2 token '/var/lib/gannet/smtp.token'");
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(general, "auth"));
        PressOk();
        QCOMPARE(StoredNumber("SmtpAuth"), 1u);
        // The sheet stores 1 for OAuth 2.0 as the smtp method, while the account dialog below
        // stores 16 for its own OAuth 2.0 choice.
        QCOMPARE(StoredNumber("SmtpLoginMethod"), 1u);
        QCOMPARE(StoredText("SmtpTokenCommand"),
                 std::string("gannet-oauth2 token '/var/lib/gannet/smtp.token'"));
        // With OAuth 2.0 chosen no password is written, so none is found.
        QCOMPARE(StoredText("SmtpAuthPass"), std::string("<none>"));
        Sheet();
        general = ShowPage("General");
        OnNextModal<QDialog>("Smtp Authentication", [](QDialog* dialog) {
            QCOMPARE(Find<QComboBox>(dialog, "method")->currentText(), QString("OAuth 2.0"));
            QCOMPARE(Find<QLineEdit>(dialog, "tokenCommand")->text(),
                     QString("gannet-oauth2 token '/var/lib/gannet/smtp.token'"));
            QVERIFY(!Find<QLineEdit>(dialog, "password")->isEnabled());
            Click(CancelOf(dialog));
        });
        Click(Find<QPushButton>(general, "auth"));
    }

    // An OAuth 2.0 account needs its token command, not a password; an
    // account that never had a token command gains no value when stored.
    void anOAuthAccountTakesATokenCommandInsteadOfAPassword() {
        // The existing account takes number 0, so the account added below becomes number 1.
        StoreAccount(0, "old", "pop.example.com");
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            auto* password = Find<QLineEdit>(dialog, "password");
            auto* tokenCommand = Find<QLineEdit>(dialog, "tokenCommand");
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QVERIFY(password->isEnabled() && !tokenCommand->isEnabled());
            Type(Find<QLineEdit>(dialog, "account"), "ann@example.com");
            Type(Find<QLineEdit>(dialog, "server"), "outlook.office365.com:995");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), Find<QWidget>(dialog, "loginMethod"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            QCOMPARE(Find<QComboBox>(dialog, "loginMethod")->currentText(), QString("OAuth 2.0"));
            QVERIFY(!password->isEnabled() && tokenCommand->isEnabled());
            // With OAuth 2.0 chosen and the token command still empty, OK stays disabled; typing
            // the command enables it.
            QVERIFY(!OkOf(dialog)->isEnabled());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), tokenCommand);
            QTest::keyClicks(tokenCommand, "gannet-oauth2 token /var/lib/gannet/ann.token");
            QVERIFY(OkOf(dialog)->isEnabled());
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(page, "add"));
        // The old account, opened and changed in another field.
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            // The stored account has no login method of its own, so it opens without OAuth 2.0 and
            // with its token command field disabled.
            QVERIFY(!Find<QLineEdit>(dialog, "tokenCommand")->isEnabled());
            Type(Find<QLineEdit>(dialog, "mapping"), "example.net");
            Click(OkOf(dialog));
        });
        ClickRow(Find<QTreeWidget>(page, "list"), 0);
        Click(Find<QPushButton>(page, "edit"));
        PressOk();
        QCOMPARE(StoredText("Mapping", AccountPath(0)), std::string("example.net"));
        // The added account keeps its OAuth 2.0 method, stored as 16, and its command.
        QCOMPARE(StoredNumber("LoginMethod", AccountPath(1)), 16u);
        QCOMPARE(StoredText("TokenCommand", AccountPath(1)),
                 std::string("gannet-oauth2 token /var/lib/gannet/ann.token"));
        // Editing another field of the old account gave it no TokenCommand value.
        QCOMPARE(StoredText("TokenCommand", AccountPath(0)), std::string("<none>"));
    }

    // The connection security: the smtp side and the certificates in a dialog
    // of the General page, the pop side per account; stored at the sheet's OK.
    void theSecuritySettingsAreWrittenWhereTheCollectorReadsThem() {
        // The certificate file lives in the test's home, so it is removed with it.
        const QString authority = home_->path() + "/authority.pem";
        WriteFile(authority, kCertificatePem);
        Sheet();
        QWidget* general = ShowPage("General");
        OnNextModal<QDialog>("Connection Security", [&authority](QDialog* dialog) {
            auto* security = Find<QComboBox>(dialog, "smtpSecurity");
            QCOMPARE(security->currentText(), QString("None"));
            QVERIFY(Find<QCheckBox>(dialog, "tlsVerify")->isChecked());
            // The entry is chosen by index; its text is not checked here, only the stored number.
            security->setCurrentIndex(2);
            Click(Find<QCheckBox>(dialog, "tlsVerify"));
            Type(Find<QLineEdit>(dialog, "tlsCaFile"), authority);
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(general, "security"));
        // The dialog was confirmed, but nothing reaches the store until the sheet's own OK.
        QCOMPARE(StoredNumber("SmtpSecurity"), 0xdeadbeefu);  // not before the sheet's OK
        PressOk();
        QCOMPARE(StoredNumber("SmtpSecurity"), 2u);
        // Unticking the certificate check stores 0.
        QCOMPARE(StoredNumber("TlsVerify"), 0u);
        QCOMPARE(StoredText("TlsCaFile"), authority.toStdString());

        // The second half: the pop side of the security settings, per account.
        StoreAccount(0, "ann", "pop.example.com");
        Sheet();
        auto* list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            auto* security = Find<QComboBox>(dialog, "security");
            QCOMPARE(security->currentText(), QString("None"));
            security->setCurrentIndex(2);
            Click(OkOf(dialog));
        });
        ClickRow(list, 0);
        // A double click on the selected row opens the edit dialog, just as the Edit button does.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(list->topLevelItem(0)).center());
        PressOk();
        QCOMPARE(StoredNumber("PopSecurity", AccountPath(0)), 2u);
    }

    void theSpinsStopAtTheirLimitsYetKeepAValueStoredBeyondThem() {
        Sheet();
        QWidget* general = ShowPage("General");
        QWidget* timeouts = ShowPage("Timeouts");
        const struct {
            QWidget* page;
            const char* name;
            int lowest;
            int highest;
        } spins[] = {{general, "port", 1, 30000},  {general, "threads", 1, 25},
                     {timeouts, "popTx", 1, 600},  {timeouts, "popRx", 1, 600},
                     {timeouts, "smtpTx", 1, 600}, {timeouts, "smtpRx", 1, 600}};
        for (const auto& spin : spins) {
            auto* box = Find<QSpinBox>(spin.page, spin.name);
            // From one below the top, the first Up reaches the top and the second changes nothing;
            // for example a port of 29999 goes to 30000 and stays there. The Down presses check
            // the bottom limit the same way.
            box->setValue(spin.highest - 1);
            QTest::keyClick(box, Qt::Key_Up);
            QTest::keyClick(box, Qt::Key_Up);
            QCOMPARE(box->value(), spin.highest);
            box->setValue(spin.lowest + 1);
            QTest::keyClick(box, Qt::Key_Down);
            QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->value(), spin.lowest);
        }
        // Typed beyond the limits, a number is taken as it is.
        auto* port = Find<QSpinBox>(general, "port");
        // 40025 is above the arrows' limit of 30000, yet typed in it is kept, and the Up press
        // after it leaves it as it is, as the stored value shows.
        port->selectAll();
        QTest::keyClicks(port, "40025");
        QTest::keyClick(port, Qt::Key_Up);
        PressOk();
        QCOMPARE(StoredNumber("SmtpPort"), 40025u);
        // A thread count of 64, beyond the arrows' limit of 25, is shown and written back
        // unchanged.
        Store(kParametersKeyPath, [](RegistryKey& key) { key.WriteDword("PoolThreads", 64); });
        Sheet();
        QCOMPARE(Find<QSpinBox>(ShowPage("General"), "threads")->value(), 64);
        PressOk();
        QCOMPARE(StoredNumber("PoolThreads"), 64u);
    }

    void anAccountBehindAGapIsNeitherListedNorTouched() {
        // Number 1 is missing, so the list stops after account 0, and account 2 is neither shown
        // nor rewritten.
        StoreAccount(0, "first", "pop0");
        StoreAccount(2, "behind", "pop2");
        Sheet();
        auto* list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        QCOMPARE(Rows(list), QStringList({"first"}));
        QCOMPARE(Rows(list, 1), QStringList({"pop0"}));
        PressOk();
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop0"));
        QVERIFY(!AccountExists(1));
        QCOMPARE(StoredText("Server", AccountPath(2)), std::string("pop2"));
    }

    void deletingTheSecondOfThreeAsksFirstAndRenumbers() {
        StoreAccount(0, "a", "pop-a");
        StoreAccount(1, "b", "pop-b");
        StoreAccount(2, "c", "pop-c");
        // An extra value on account c shows that renumbering moves the whole account, not just the
        // fields the list shows.
        Store(AccountPath(2), [](RegistryKey& key) { key.WriteString("ConnectServer", "wake-c"); });
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        auto* list = Find<QTreeWidget>(page, "list");
        auto* remove = Find<QPushButton>(page, "delete");
        // Edit and Delete stay disabled until a row is selected.
        QVERIFY(!remove->isEnabled() && !Find<QPushButton>(page, "edit")->isEnabled());
        ClickRow(list, 1);
        QVERIFY(remove->isEnabled());
        QString asked;
        // The first answer is No, which leaves the list as it was.
        OnNextModal<QMessageBox>("Gannet", [&asked](QMessageBox* box) {
            asked = box->windowTitle() + "|" + box->text();
            QCOMPARE(box->icon(), QMessageBox::Question);
            box->button(QMessageBox::No)->click();
        });
        Click(remove);
        // The question names the account and its server, with a line break between them.
        QCOMPARE(asked, QString("Gannet|Are you sure you wish to delete pop account b\non server "
                                "pop-b from the collection list?"));
        QCOMPARE(Rows(list), QStringList({"a", "b", "c"}));
        OnNextModal<QMessageBox>("Gannet",
                                 [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        Click(remove);
        QCOMPARE(Rows(list), QStringList({"a", "c"}));
        QVERIFY(AccountExists(2));  // nothing leaves the registry before OK
        PressOk();
        // After OK, c has moved from Collection2 to Collection1 with every value, ConnectServer
        // included, and Collection2 is gone.
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-c"));
        QCOMPARE(StoredText("ConnectServer", AccountPath(1)), std::string("wake-c"));
        QVERIFY(!AccountExists(2));
    }

    void theLegacyFieldIsMigratedAndGoneEvenAfterCancel() {
        StoreAccount(0, "old", "pop-old");
        // An account in the old form: an empty Routing list next to a Field value.
        Store(AccountPath(0), [](RegistryKey& key) {
            key.WriteStringList("Routing", {});
            key.WriteString("Field", "X-Rcpt-To");
        });
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        // Showing the page alone removed Field from the store, before any OK.
        QCOMPARE(StoredText("Field", AccountPath(0)), std::string("<none>"));
        ClickRow(Find<QTreeWidget>(page, "list"), 0);
        QStringList shown;
        QList<bool> on;
        OnNextModal<QDialog>("POP Collection", [&](QDialog* dialog) {
            auto* routing = Find<QTreeWidget>(dialog, "routing");
            shown = Rows(routing);
            for (int row = 0; row < routing->topLevelItemCount(); ++row) {
                on << (routing->topLevelItem(row)->checkState(0) == Qt::Checked);
            }
            Click(CancelOf(dialog));
        });
        Click(Find<QPushButton>(page, "edit"));
        // The nine rows appear in a fixed order.
        QCOMPARE(shown, QStringList({"Apparently-To:", "X-Apparently-To:", "Originally-To:",
                                     "X-Originally-To:", "Envelope-To:", "X-Envelope-To:",
                                     "X-Rcpt-To:", "Received: * for *", "To/Cc:"}));
        // The first seven rows are ticked; the last two are not.
        QCOMPARE(on, QList<bool>({true, true, true, true, true, true, true, false, false}));
        PressCancel();
        // Cancelling the sheet does not bring Field back.
        QCOMPARE(StoredText("Field", AccountPath(0)), std::string("<none>"));
    }

    void theForEverWarningShowsOnceAndAgainAtALaterChange() {
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        QStringList warnings;
        // Each call registers one watch, and each watch answers one warning. Every warning the
        // test expects needs its own call, or the warning would block the test.
        auto countWarning = [&warnings] {
            OnNextModal<QMessageBox>("Please Note!", [&warnings](QMessageBox* box) {
                warnings << box->windowTitle() + "|" + box->text();
                QCOMPARE(box->icon(), QMessageBox::Warning);
                box->accept();
            });
        };
        OnNextModal<QDialog>("POP Collection", [&](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("POP Collection"));
            auto* days = Find<QSpinBox>(dialog, "leaveDays");
            QVERIFY(!OkOf(dialog)->isEnabled());
            Type(Find<QLineEdit>(dialog, "account"), "ann");
            Type(Find<QLineEdit>(dialog, "password"), "pw");
            QVERIFY(!OkOf(dialog)->isEnabled());
            Type(Find<QLineEdit>(dialog, "server"), "pop.example.com");
            QVERIFY(OkOf(dialog)->isEnabled());
            countWarning();
            // Going from 0 to -1 raises the warning once.
            days->stepDown();  // 0 to -1
            QCOMPARE(warnings.size(), 1);
            // A second step down leaves the value at -1, so no new warning appears.
            days->stepDown();  // the arrows stop at -1
            QCOMPARE(days->value(), -1);
            QCOMPARE(warnings.size(), 1);
            countWarning();
            // While the days are still -1, deleting the last letter of the server is a later
            // change, and it warns again. That letter is also missing from the stored server.
            QTest::keyClick(Find<QLineEdit>(dialog, "server"), Qt::Key_Backspace);
            QCOMPARE(warnings.size(), 2);
            // Two steps up leave the days at 1, so changing the account does not warn.
            days->stepUp();
            days->stepUp();
            Find<QLineEdit>(dialog, "account")->setText("bob");
            QCOMPARE(warnings.size(), 2);
            countWarning();
            // Setting -1 again warns a third time, whether it comes from the arrows or from the
            // code.
            days->setValue(-1);
            QCOMPARE(warnings.size(), 3);
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(page, "add"));
        QCOMPARE(warnings.first(), QString("Please Note!|") + kLeaveForeverWarning);
        PressOk();
        // -1 is stored as a DWORD, which reads back as 0xffffffff.
        QCOMPARE(StoredNumber("LeaveDays", AccountPath(0)), 0xffffffffu);
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop.example.co"));
    }

    // An edited account waits for the sheet's OK: Cancel drops the edit.
    void anEditedStoredAccountWaitsForTheSheetsOk() {
        StoreAccount(0, "ann", "pop-old");
        // A value the edit dialog is not used to change, to show that the edit keeps it.
        Store(AccountPath(0), [](RegistryKey& key) { key.WriteDword("MaxMessages", 5); });
        Sheet();
        auto* list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            QCOMPARE(Find<QLineEdit>(dialog, "account")->text(), QString("ann"));
            Type(Find<QLineEdit>(dialog, "server"), "pop-new");
            Click(OkOf(dialog));
        });
        ClickRow(list, 0);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(list->topLevelItem(0)).center());
        // The list already shows the new server, but the store still holds the old one.
        QCOMPARE(Rows(list, 1), QStringList({"pop-new"}));
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop-old"));
        PressCancel();
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop-old"));
        Sheet();
        list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            Type(Find<QLineEdit>(dialog, "server"), "pop-new");
            Click(OkOf(dialog));
        });
        ClickRow(list, 0);
        // This time the Edit button opens the dialog, on the row selected above.
        Click(Find<QPushButton>(ShowPage("Pop Collection"), "edit"));
        PressOk();
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop-new"));
        QCOMPARE(StoredNumber("MaxMessages", AccountPath(0)), 5u);
    }

    // A Latin-1 text from an older export is shown as such and, unedited,
    // stored again byte for byte; an edited text is stored as UTF-8.
    void anUneditedTextKeepsItsBytes() {
        Store(kParametersKeyPath, [](RegistryKey& key) {
            // A single byte above 0x7f, as Latin-1 text would store it.
            key.WriteString("DefaultSender", "g\xe9rard");
            key.WriteString("DefaultMailbox", "postmaster");
        });
        StoreAccount(0, "ann", "pop.caf\xe9.example");
        Sheet();
        QWidget* general = ShowPage("General");
        // That byte is shown as the Latin-1 character.
        QCOMPARE(Find<QLineEdit>(general, "defaultSender")->text(), QString("g\u00e9rard"));
        Find<QLineEdit>(general, "defaultMailbox")->setText("ren\u00e9");  // keys are ASCII only
        ShowPage("Pop Collection");
        PressOk();
        // The sender was not edited, so the same single byte is written back.
        QCOMPARE(StoredText("DefaultSender"), std::string("g\xe9rard"));
        // The edited mailbox is written as UTF-8, two bytes for the one character.
        QCOMPARE(StoredText("DefaultMailbox"), std::string("ren\xc3\xa9"));
        // The Pop Collection page was shown and saved, yet the account's server keeps its single
        // byte.
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop.caf\xe9.example"));
    }

    void theFilterBoxKeepsEveryPatternAndDropsEmptyOnes() {
        const struct {
            const char* typed;
            std::vector<std::string> stored;
        } cases[] = {
            {"ann@example.com bob@example.com\n\n*@example.org\n",
             {"ann@example.com", "bob@example.com", "*@example.org"}},
            {"", {"*"}},
        };
        // Each case adds one account in a new sheet, and earlier accounts stay, so the first case
        // writes Collection0 and the second Collection1.
        int added = 0;
        for (const auto& test : cases) {
            Sheet();
            QWidget* page = ShowPage("Pop Collection");
            OnNextModal<QDialog>("POP Collection", [&](QDialog* dialog) {
                QCOMPARE(Find<QPlainTextEdit>(dialog, "filter")->toPlainText(), QString("*"));
                FillAccount(dialog, "ann", "pop");
                // setPlainText replaces the default "*" that the dialog starts with.
                Find<QPlainTextEdit>(dialog, "filter")->setPlainText(test.typed);
                Click(OkOf(dialog));
            });
            Click(Find<QPushButton>(page, "add"));
            PressOk();
            // A space and line breaks both separate patterns, and the blank line yields nothing.
            // Empty text is stored as the single pattern "*".
            QCOMPARE(StoredList("Filter", AccountPath(added++)), test.stored);
        }
    }

    void routingRowsMoveAndASwitchedOffFieldStaysOff() {
        StoreAccount(0, "ann", "pop");
        Store(AccountPath(0), [](RegistryKey& key) {
            // A leading "!" marks a field that is switched off; it is shown unticked and without
            // the "!".
            key.WriteStringList("Routing", {"Envelope-To:", "!To/Cc:", "Delivered-To:"});
        });
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        ClickRow(Find<QTreeWidget>(page, "list"), 0);
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            auto* routing = Find<QTreeWidget>(dialog, "routing");
            // The first row is current when the dialog opens.
            QCOMPARE(routing->currentItem(), routing->topLevelItem(0));
            // From row 2, two moves up bring Delivered-To: to the top, and the third press at the
            // top changes nothing.
            ClickRow(routing, 2);
            Click(Find<QToolButton>(dialog, "fieldUp"));
            Click(Find<QToolButton>(dialog, "fieldUp"));
            Click(Find<QToolButton>(dialog, "fieldUp"));  // already first
            QCOMPARE(Rows(routing), QStringList({"Delivered-To:", "Envelope-To:", "To/Cc:"}));
            QCOMPARE(routing->currentItem()->text(0), QString("Delivered-To:"));
            // One move down puts the current row back in second place.
            Click(Find<QToolButton>(dialog, "fieldDown"));
            QCOMPARE(Rows(routing), QStringList({"Envelope-To:", "Delivered-To:", "To/Cc:"}));
            // Editing the switched-off field through the Routing Info dialog.
            ClickRow(routing, 2);
            OnNextModal<QDialog>("Routing Info", [](QDialog* info) {
                QCOMPARE(info->windowTitle(), QString("Routing Info"));
                QVERIFY(Find<QRadioButton>(info, "toCc")->isChecked());
                QCOMPARE(Find<QLineEdit>(info, "otherName")->text(), QString());
                Click(Find<QRadioButton>(info, "other"));
                QVERIFY(!OkOf(info)->isEnabled());
                // Spaces around the typed name are dropped and a colon is added, so "
                // X-Original-To " becomes "X-Original-To:".
                Type(Find<QLineEdit>(info, "otherName"), "  X-Original-To ");
                QVERIFY(OkOf(info)->isEnabled());
                Click(OkOf(info));
            });
            Click(Find<QPushButton>(dialog, "editField"));
            QCOMPARE(routing->topLevelItem(2)->text(0), QString("X-Original-To:"));
            QCOMPARE(routing->topLevelItem(2)->checkState(0), Qt::Unchecked);  // still off
            // The last row deleted: the new last row is selected.
            Click(Find<QPushButton>(dialog, "deleteField"));
            QCOMPARE(routing->currentItem(), routing->topLevelItem(1));
            // Two more deletes empty the list, and with no row left Edit and Up are disabled.
            Click(Find<QPushButton>(dialog, "deleteField"));
            Click(Find<QPushButton>(dialog, "deleteField"));
            QVERIFY(!Find<QPushButton>(dialog, "editField")->isEnabled());
            QVERIFY(!Find<QToolButton>(dialog, "fieldUp")->isEnabled());
            // Back to three rows, the rule added last.
            for (const char* field : {"Envelope-To:", "X-Original-To:"}) {
                OnNextModal<QDialog>("Routing Info", [field](QDialog* info) {
                    Click(Find<QRadioButton>(info, "other"));
                    Type(Find<QLineEdit>(info, "otherName"), field);
                    Click(OkOf(info));
                });
                Click(Find<QPushButton>(dialog, "addField"));
            }
            OnNextModal<QDialog>("Routing Info", [](QDialog* info) {
                Click(Find<QRadioButton>(info, "receivedFor"));
                Click(OkOf(info));
            });
            Click(Find<QPushButton>(dialog, "addField"));
            QCOMPARE(routing->currentItem(), routing->topLevelItem(2));
            // Unticking row 1, X-Original-To:, makes it stored with a leading "!".
            routing->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(page, "edit"));
        // The dialog was confirmed, but the store still holds the old routing until the sheet's
        // OK.
        QCOMPARE(StoredList("Routing", AccountPath(0)),
                 std::vector<std::string>({"Envelope-To:", "!To/Cc:", "Delivered-To:"}));
        PressOk();
        QCOMPARE(
            StoredList("Routing", AccountPath(0)),
            std::vector<std::string>({"Envelope-To:", "!X-Original-To:", "Received: * for *"}));
    }

    void viewLogsStartsTheViewerFromADirectoryWithBlanks() {
        const QString directory = home_->path() + "/Gannet Suite";
        QVERIFY(QDir().mkpath(directory));
        const QString record = home_->path() + "/viewer-arguments";
        QFile viewer(directory + "/tideview");
        QVERIFY(viewer.open(QIODevice::WriteOnly));
        viewer.write(("#!/bin/sh\necho \"$@\" > '" + record + "'\n").toUtf8());
        viewer.close();
        // Only the owner may read, write and run it, which is enough for this process.
        viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Sheet();
        ShowPage("Logging");
        // Points the page at the directory with the space in its name.
        sheet_->Logging()->SetViewerDirectory(directory);
        Click(Find<QPushButton>(sheet_->Logging(), "viewLogs"));
        // The viewer runs as a separate process, so the check repeats until the file has content
        // or the wait runs out.
        QTRY_VERIFY(QFile::exists(record) && QFile(record).size() > 0);
        QFile arguments(record);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // The viewer got one argument, -gannet.
        QCOMPARE(arguments.readAll(), QByteArray("-gannet\n"));
        // No viewer there: nothing is said, nothing breaks.
        sheet_->Logging()->SetViewerDirectory(home_->path() + "/nowhere");
        Click(Find<QPushButton>(sheet_->Logging(), "viewLogs"));
        // A missing viewer shows no message.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void theAboutPageShowsTheProgramsVersionOnItsPicture() {
        Sheet();
        QWidget* about = ShowPage("About");
        // GANNET_VERSION_TEXT comes from the build, so the expected line follows whatever version
        // is built.
        QCOMPARE(sheet_->About()->VersionLine(), QString("Version " GANNET_VERSION_TEXT));
        const QImage shot = about->grab().toImage();
        shot.save(QDir::temp().filePath("gannetc-about.png"));
        // The one-pixel black frame just outside the picture, 1 pixel from the top.
        QCOMPARE(QColor(shot.pixel(about->width() / 2, 1)), QColor(Qt::black));
    }

    void everyControlExplainsItself() {
        Sheet();
        std::vector<QWidget*> windows;
        for (const char* page : {"General", "Pop Collection", "Logging", "Timeouts", "About"}) {
            windows.push_back(ShowPage(page));
        }
        // The two dialogs are built with empty settings and checked while hidden; whatsThis does
        // not need them shown.
        CPopAccountDlg account(CCollectionEntry(), nullptr);
        windows.push_back(&account);
        CSmtpSecurityDlg security(TlsSettings(), nullptr);
        windows.push_back(&security);
        // The sheet's button box needs no text of its own, but its buttons are checked like any
        // other control.
        windows.push_back(sheet_->findChild<QDialogButtonBox*>());
        for (QWidget* window : windows) {
            QVERIFY(!window->whatsThis().isEmpty() || qobject_cast<QDialogButtonBox*>(window));
            for (QWidget* control : window->findChildren<QWidget*>()) {
                // A control counts as operated when a person can click, type into, pick from or
                // scroll it.
                const bool operated =
                    qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                    qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QComboBox*>(control) ||
                    qobject_cast<QTreeWidget*>(control) || qobject_cast<QPlainTextEdit*>(control);
                // Widgets inside a spin box or a combo box, such as their line edits, are skipped;
                // the outer control carries the text.
                if (operated && control->parentWidget() != nullptr &&
                    !qobject_cast<QAbstractSpinBox*>(control->parentWidget()) &&
                    !qobject_cast<QComboBox*>(control->parentWidget())) {
                    // Each operated control needs more than 20 characters of What's This text; on
                    // failure the message names the control and its class.
                    QVERIFY2(control->whatsThis().size() > 20,
                             qPrintable(control->objectName() + " " +
                                        control->metaObject()->className()));
                }
            }
        }
        // Shown only so that the picture of the dialog has something to capture.
        account.show();
        account.grab().save(QDir::temp().filePath("gannetc-account.png"));
        // Shift+F1, then a click, shows a control's text.
        sheet_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet_.get()));
        // Shift+F1 enters What's This mode; the mode is left again so that it does not carry over
        // into later tests.
        QTest::keyClick(sheet_.get(), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(QWhatsThis::inWhatsThisMode());
        QWhatsThis::leaveWhatsThisMode();
    }

    // Two applets at once, each a sheet over the store. Applet B adds an
    // account while A shows the list; A's OK, with nothing changed, keeps it.
    void anOkThatChangedNothingKeepsAnotherAppletsAccount() {
        StoreAccount(0, "first", "pop-first");
        // A stored server, which sheet B changes below.
        Store(kParametersKeyPath, [](RegistryKey& key) { key.WriteString("SmtpServer", "mail"); });
        Sheet();
        for (const char* page : {"General", "Pop Collection", "Logging", "Timeouts"}) {
            ShowPage(page);
        }
        // The second sheet is built after the first, and both read the same store.
        CGannetSheet other;
        other.show();
        OnNextModal<QDialog>("POP Collection", [](QDialog* dialog) {
            FillAccount(dialog, "second", "pop-second");
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(ShowPage("Pop Collection", &other), "add"));
        Type(Find<QLineEdit>(ShowPage("General", &other), "server"), "mail-b");
        // B's OK stores the new account as number 1 and the server mail-b.
        Click(OkOf(&other));
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-second"));
        // A changed nothing, so its OK asks nothing, closes, and leaves both of B's changes in
        // place.
        PressOk();
        QVERIFY(!sheet_->isVisible());
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-second"));
        QCOMPARE(StoredText("SmtpServer"), std::string("mail-b"));
    }

    // B deletes account a; A then edits c, which it read as Collection2. A's
    // OK says so instead of writing c over a key that now holds nothing or
    // another account; Reload shows the accounts as they are now.
    void accountsChangedMeanwhileAreReloadedOrOverwrittenOnlyKnowingly() {
        StoreAccount(0, "a", "pop-a");
        StoreAccount(1, "b", "pop-b");
        StoreAccount(2, "c", "pop-c");
        Sheet();
        auto* list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        {
            CGannetSheet other;
            other.show();
            QWidget* page = ShowPage("Pop Collection", &other);
            ClickRow(Find<QTreeWidget>(page, "list"), 0);
            OnNextModal<QMessageBox>(
                "Gannet", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
            // B deletes a, so b moves to Collection0, c to Collection1, and Collection2 goes.
            Click(Find<QPushButton>(page, "delete"));
            Click(OkOf(&other));
        }
        // Sets the watch, selects the row in A's list, and opens it with Edit, whose dialog types
        // the new server.
        auto editServer = [this, &list](int row, const QString& server) {
            OnNextModal<QDialog>("POP Collection", [server](QDialog* dialog) {
                Type(Find<QLineEdit>(dialog, "server"), server);
                Click(OkOf(dialog));
            });
            ClickRow(list, row);
            Click(Find<QPushButton>(ShowPage("Pop Collection"), "edit"));
        };
        // For A, row 2 is still c, read from Collection2.
        editServer(2, "pop-c2");
        QString said;
        // Reload discards A's pending edit and rereads the list from the store.
        AnswerNextMessage("Gannet Setup", "Reload", &said);
        PressOk();
        QVERIFY2(said.contains("Another program changed these settings") &&
                     said.contains("the pop accounts"),
                 qPrintable(said));
        QVERIFY(sheet_->isVisible());
        // After the reload A shows b and c, and its edit of c to pop-c2 is gone.
        QCOMPARE(Rows(list), QStringList({"b", "c"}));
        QCOMPARE(Rows(list, 1), QStringList({"pop-b", "pop-c"}));
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-c"));
        QVERIFY(!AccountExists(2));
        // Changed again after the reload: stored without a question.
        editServer(1, "pop-c3");
        PressOk();
        QVERIFY(!sheet_->isVisible());
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop-b"));
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-c3"));
        QVERIFY(!AccountExists(2));

        // Overwrite: this sheet's list replaces the one stored meanwhile.
        Sheet();
        list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        // Account d is stored as Collection2 after this sheet read a list of two.
        StoreAccount(2, "d", "pop-d");
        editServer(0, "pop-b2");
        // Overwrite makes this sheet's list of two the stored list, so d's key is removed.
        AnswerNextMessage("Gannet Setup", "Overwrite", &said);
        PressOk();
        QVERIFY(!sheet_->isVisible());
        QCOMPARE(StoredText("Server", AccountPath(0)), std::string("pop-b2"));
        QCOMPARE(StoredText("Server", AccountPath(1)), std::string("pop-c3"));
        QVERIFY(!AccountExists(2));
    }

    // A value another program changed meanwhile is asked about only when this
    // sheet changes it too; Cancel in the question stores nothing.
    void aValueChangedMeanwhileIsOverwrittenOnlyKnowingly() {
        Store(kParametersKeyPath, [](RegistryKey& key) {
            key.WriteString("SmtpServer", "mail-a");
            key.WriteDword("SmtpPort", 25);
            key.WriteString("DefaultSender", "gannet");
        });
        Sheet();
        sheet_->General()->SetDialUpCheck([] { return false; });
        QWidget* general = ShowPage("General");
        // Another program changes SmtpServer and DefaultSender after the sheet has read them.
        Store(kParametersKeyPath, [](RegistryKey& key) {
            key.WriteString("SmtpServer", "mail-b");
            key.WriteString("DefaultSender", "robot");
        });
        Type(Find<QLineEdit>(general, "server"), "mail-c");
        // The port was not changed by the other program, so it is no conflict.
        TypeNumber(Find<QSpinBox>(general, "port"), "2525");
        QString said;
        AnswerNextMessage("Gannet Setup", "Cancel", &said);
        PressOk();
        // The question names only SmtpServer, the one value that both sides changed.
        QVERIFY(said.contains("SmtpServer") && !said.contains("DefaultSender"));
        QVERIFY(sheet_->isVisible());
        // Cancel in the question stores nothing: neither the server nor the port.
        QCOMPARE(StoredText("SmtpServer"), std::string("mail-b"));
        QCOMPARE(StoredNumber("SmtpPort"), 25u);
        // Overwrite stores only this sheet's changes, so the other program's DefaultSender stays.
        AnswerNextMessage("Gannet Setup", "Overwrite", &said);
        PressOk();
        QVERIFY(!sheet_->isVisible());
        QCOMPARE(StoredText("SmtpServer"), std::string("mail-c"));
        QCOMPARE(StoredNumber("SmtpPort"), 2525u);
        QCOMPARE(StoredText("DefaultSender"), std::string("robot"));  // not this sheet's change
    }

    // Settings another user may read but not write: the sheet shows them as
    // stored, says they are read-only, and cannot store. Root may write
    // whatever the file's mode says, so as root the check runs again as
    // nobody, on the same hive.
    void aReadOnlyHiveIsShownAsStoredAndNothingIsStored() {
        // Set only in the child process started below; the child then checks the sheet over the
        // parent's home.
        const QByteArray childHome = qgetenv("GANNETC_READ_ONLY_HOME");
        if (!childHome.isEmpty()) {
            qputenv("GANNET_HOME", childHome);
            CheckReadOnlySheet();
            return;
        }
        // The values that CheckReadOnlySheet expects to see.
        Store(kParametersKeyPath, [](RegistryKey& key) {
            key.WriteString("SmtpServer", "mail.example.com");
            key.WriteDword("Logging", 0x547);
        });
        StoreAccount(0, "ann", "pop-ann");
        const QString hive = home_->path() + "/machine.reg";
        QFile original(hive);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        // The hive file is made read-only for everyone, and the home directory loses its write
        // permission, so no file can be created beside it either.
        QVERIFY(
            QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(home_->path(), QFile::ReadOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        // For root the mode bits would not stop a write. So this test binary runs again, with only
        // this test's name, under user and group 65534 and no extra groups; the variable sends it
        // into the branch above.
        if (geteuid() == 0) {
            qputenv("GANNETC_READ_ONLY_HOME", home_->path().toUtf8());
            const int status = RunProcess({QStandardPaths::findExecutable("setpriv").toStdString(),
                                           "--reuid=65534", "--regid=65534", "--clear-groups",
                                           QCoreApplication::applicationFilePath().toStdString(),
                                           "aReadOnlyHiveIsShownAsStoredAndNothingIsStored"});
            // Unset so that later tests in this process do not take that branch.
            qunsetenv("GANNETC_READ_ONLY_HOME");
            QCOMPARE(status, 0);
        } else {
            CheckReadOnlySheet();
        }
        // Write permission comes back so that the temporary directory can be removed after the
        // test.
        QVERIFY(QFile::setPermissions(home_->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile after(hive);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The hive file is byte for byte what it was before the sheet opened.
        QCOMPARE(after.readAll(), before);
    }

    // A settings file the store cannot understand is never saved over: the
    // sheet names the file, the line and the reason, and cannot store.
    void aFileThatCannotBeReadIsNamedAndNeverSavedOver() {
        const QString hive = home_->path() + "/machine.reg";
        const QByteArray text =
            "[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software Ltd\\Gannet\\Parameters]\n"
            "\"SmtpServer\"=\"mail.example.com\"\n";
        WriteFile(hive, text);
        Sheet();
        auto* notice = Find<QLabel>(sheet_.get(), "notice");
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(hive + ", line 1: the file does not begin with"),
                 qPrintable(notice->text()));
        QVERIFY(!OkOf(sheet_.get())->isEnabled());
        sheet_->grab().save(QDir::temp().filePath("gannetc-unreadable.png"));
        QString said;
        AnswerNextMessage("Gannet Setup", "OK", &said);
        // accept() is called directly because OK is disabled.
        sheet_->accept();
        QVERIFY2(said.startsWith("Nothing was stored"), qPrintable(said));
        PressCancel();
        QFile after(hive);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Nothing was written over the file.
        QCOMPARE(after.readAll(), text);
    }

    // An edited value the collector cannot use is named with its range, the
    // focus goes to it, and nothing at all is stored.
    void anUnusableValueIsNamedWithItsRangeAndNothingIsStored() {
        // The ranges in these messages are wider than the spin boxes' arrow limits: 1 to 65535
        // against 30000 for the port, 1 to 100 against 25 for threads, and 1 to 3600 against 600
        // for the timeouts.
        const struct {
            const char* page;
            const char* field;
            const char* typed;
            const char* said;
        } cases[] = {
            {"General", "server", "", "Smtp Server: this cannot be empty."},
            {"General", "server", "mail:99999", "Smtp Server: the port after the colon in"},
            {"General", "port", "99999",
             "Smtp Port: 99999 cannot be used. Enter a number from 1 to 65535."},
            {"General", "port", "0",
             "Smtp Port: 0 cannot be used. Enter a number from 1 to 65535."},
            {"General", "threads", "0", "Threads: 0 cannot be used. Enter a number from 1 to 100."},
            {"General", "defaultMailbox", " ", "Default address: this cannot be empty."},
            {"Timeouts", "popRx", "0",
             "Pop Receive timeout: 0 cannot be used. Enter a number from 1 to 3600."},
            {"Timeouts", "smtpTx", "99999",
             "Smtp Transmission timeout: 99999 cannot be used. Enter a number from 1 to 3600."},
        };
        for (const auto& test : cases) {
            Sheet();
            sheet_->General()->SetDialUpCheck([] { return false; });
            QWidget* page = ShowPage(test.page);
            // A valid change that would be stored if the bad value were not there; it shows that
            // the refusal stores nothing at all.
            Type(Find<QLineEdit>(ShowPage("General"), "defaultSender"),
                 "robot");  // a usable change
            auto* field = Find<QWidget>(page, test.field);
            if (auto* number = qobject_cast<QSpinBox*>(field)) {
                TypeNumber(number, test.typed);
            } else {
                Type(field, test.typed);
            }
            // Moving to another tab makes the check bring back the field's page on its own.
            ShowPage("About");
            QString said;
            AnswerNextMessage("Gannet Setup", "OK", &said);
            PressOk();
            QVERIFY2(said.startsWith(test.said), qPrintable(said));
            QVERIFY(sheet_->isVisible());
            // The refusal switched the tab back to the field's page and put the focus on the
            // field.
            QCOMPARE(sheet_->Tabs()->currentWidget(), page);
            QCOMPARE(sheet_->focusWidget(), field);
            // Even the valid change to DefaultSender was not stored.
            QCOMPARE(StoredText("DefaultSender"), std::string("<none>"));
            PressCancel();
        }
        // A value stored by hand beyond the range and not edited stays.
        Store(kParametersKeyPath, [](RegistryKey& key) {
            key.WriteDword("SmtpPort", 99999);
            key.WriteDword("PopRxTimeout", 0);
        });
        Sheet();
        Type(Find<QLineEdit>(ShowPage("General"), "defaultSender"), "robot");
        ShowPage("Timeouts");
        PressOk();
        QVERIFY(!sheet_->isVisible());
        QCOMPARE(StoredNumber("SmtpPort"), 99999u);
        QCOMPARE(StoredNumber("PopRxTimeout"), 0u);
        QCOMPARE(StoredText("DefaultSender"), std::string("robot"));
    }

    void theAccountDialogRefusesAServerPortOrDaysTheCollectorCannotUse() {
        const struct {
            const char* field;
            const char* typed;
            const char* said;
        } cases[] = {
            {"server", "pop.example.com:99999", "Pop server: the port after the colon in"},
            {"server", "pop.example.com:", "Pop server: the port after the colon in"},
            {"leaveDays", "365",
             "Leave email on server for: 365 cannot be used. Enter a number from -1 to 30."},
        };
        for (const auto& test : cases) {
            Sheet();
            QWidget* page = ShowPage("Pop Collection");
            bool stayed = false;
            QString said;
            OnNextModal<QDialog>("POP Collection", [&](QDialog* dialog) {
                FillAccount(dialog, "ann", "pop.example.com");
                auto* field = Find<QWidget>(dialog, test.field);
                if (auto* number = qobject_cast<QSpinBox*>(field)) {
                    TypeNumber(number, test.typed);
                } else {
                    Type(field, test.typed);
                }
                // The nested watch answers the message that the dialog's OK raises inside the
                // dialog's own loop.
                AnswerNextMessage("POP Collection", "OK", &said);
                Click(OkOf(dialog));
                // After the refusal, the dialog is still open with the bad field focused. Cancel
                // then closes it without adding an account.
                stayed = dialog->isVisible() && dialog->focusWidget() == field;
                Click(CancelOf(dialog));
            });
            Click(Find<QPushButton>(page, "add"));
            QVERIFY2(said.startsWith(test.said), qPrintable(said));
            QVERIFY(stayed);
            QCOMPARE(Rows(Find<QTreeWidget>(page, "list")), QStringList());
            PressCancel();
        }
    }

    // On a machine without a dial-up link the collector delivers to the
    // server named on the page, so its field is open even with the stored
    // default "use dial-up address" (which stays).
    void withoutADialUpLinkTheServerFieldIsOpenOnFirstUse() {
        Sheet();
        sheet_->General()->SetDialUpCheck([] { return false; });
        QWidget* general = ShowPage("General");
        // The box stays ticked, as stored, yet with no link the server field is enabled.
        QVERIFY(Find<QCheckBox>(general, "useDunAddress")->isChecked());
        auto* server = Find<QLineEdit>(general, "server");
        QVERIFY(server->isEnabled());
        Type(server, "mail.example.com");
        PressOk();
        QCOMPARE(StoredText("SmtpServer"), std::string("mail.example.com"));
        // Both the server and the ticked box are stored.
        QCOMPARE(StoredNumber("SmtpUseDunAddress"), 1u);
    }

    // Port 995 without TLS, and unticked certificate checks, each get one
    // line of warning beside the fields.
    void riskySecuritySettingsEachGetAOneLineWarning() {
        Sheet();
        QWidget* page = ShowPage("Pop Collection");
        QStringList shown;
        OnNextModal<QDialog>("POP Collection", [&shown](QDialog* dialog) {
            auto* warning = Find<QLabel>(dialog, "portWarning");
            auto* security = Find<QComboBox>(dialog, "security");
            QVERIFY(!warning->isVisible());
            // A server ending in :995 with security None shows the warning.
            FillAccount(dialog, "ann", "pop.example.com:995");
            QVERIFY(warning->isVisible());
            shown << warning->text();
            dialog->grab().save(QDir::temp().filePath("gannetc-account-warning.png"));
            // Choosing index 2 hides the warning. Going back to index 0 with port 110 does not
            // show it either.
            security->setCurrentIndex(2);
            QVERIFY(!warning->isVisible());
            security->setCurrentIndex(0);
            Type(Find<QLineEdit>(dialog, "server"), "pop.example.com:110");
            QVERIFY(!warning->isVisible());
            Click(CancelOf(dialog));
        });
        Click(Find<QPushButton>(page, "add"));
        QCOMPARE(shown, QStringList({"Port 995 expects TLS from the start: choose Security "
                                     "\"TLS (port 995)\"."}));
        // On the smtp security dialog, unticking the certificate check shows a warning on a single
        // line.
        CSmtpSecurityDlg security(TlsSettings(), nullptr);
        security.show();
        auto* verifyWarning = Find<QLabel>(&security, "verifyWarning");
        QVERIFY(!verifyWarning->isVisible());
        Click(Find<QCheckBox>(&security, "tlsVerify"));
        QVERIFY(verifyWarning->isVisible());
        QVERIFY(!verifyWarning->text().contains('\n'));
        security.grab().save(QDir::temp().filePath("gannetc-security-warning.png"));
    }

    // The file of further trusted certificates: chosen in a file dialog, and
    // refused at OK when it is missing or holds no certificate.
    void theTrustedCertificatesFileIsChosenAndChecked() {
        const QString good = home_->path() + "/site-authority.pem";
        WriteFile(good, kCertificatePem);
        const QString empty = home_->path() + "/notes.txt";
        WriteFile(empty, "not a certificate\n");
        CSmtpSecurityDlg security(TlsSettings(), nullptr);
        security.show();
        auto* caFile = Find<QLineEdit>(&security, "tlsCaFile");
        const struct {
            QString path;
            const char* said;
        } refused[] = {{home_->path() + "/missing.pem", "does not exist."},
                       {empty, "holds no certificate"}};
        // Each refused file gets a message that names it, the dialog stays open, and the focus
        // returns to the field.
        for (const auto& test : refused) {
            Type(caFile, test.path);
            QString said;
            AnswerNextMessage("Connection Security", "OK", &said);
            Click(OkOf(&security));
            QVERIFY2(said.startsWith("Also trust: the file \"" + test.path + "\"") &&
                         said.contains(test.said),
                     qPrintable(said));
            QVERIFY(security.isVisible());
            QCOMPARE(security.focusWidget(), caFile);
        }
        // The field points at the home directory, where the file chooser is expected to open.
        caFile->setText(home_->path());
        // "Browse..." opens a chooser of existing files where the field
        // points; cancelled, it changes nothing.
        bool existingOnly = false;
        OnNextModal<QFileDialog>("Also trust", [&existingOnly](QFileDialog* dialog) {
            existingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
            // reject is a slot, so it can be called by name on the chooser.
            QMetaObject::invokeMethod(dialog, "reject");
        });
        Click(Find<QPushButton>(&security, "browseCaFile"));
        QVERIFY(existingOnly);
        // Cancelling the chooser leaves the field's text unchanged.
        QCOMPARE(caFile->text(), home_->path());
        Type(caFile, good);
        Click(OkOf(&security));
        QVERIFY(!security.isVisible());
        // After OK, Settings() returns the chosen path.
        QCOMPARE(security.Settings().caFile, good.toStdString());
    }

    // The sheet opens on the first field, not the tab bar, and the labels
    // take the focus to their fields with Alt and a letter.
    void theKeyboardStartsOnTheFirstFieldAndLabelsHaveMnemonics() {
        Sheet();
        sheet_->General()->SetDialUpCheck([] { return false; });
        sheet_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet_.get()));
        QWidget* general = ShowPage("General");
        // The sheet opens with the focus on the first field, not on the tab bar.
        QCOMPARE(QApplication::focusWidget(), Find<QWidget>(general, "useDunAddress"));
        const struct {
            Qt::Key key;
            const char* field;
        } mnemonics[] = {{Qt::Key_S, "server"},
                         {Qt::Key_O, "port"},
                         {Qt::Key_A, "defaultMailbox"},
                         {Qt::Key_E, "defaultSender"},
                         {Qt::Key_T, "threads"}};
        for (const auto& mnemonic : mnemonics) {
            // Each Alt+letter is sent to whatever holds the focus, and must move the focus to its
            // field.
            QTest::keyClick(QApplication::focusWidget(), mnemonic.key, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), Find<QWidget>(general, mnemonic.field));
        }
    }

    void theAccountListShowsWhetherEachIsEnabledAndHowItIsSecured() {
        StoreAccount(0, "ann", "pop-ann");
        StoreAccount(1, "bob", "pop-bob");
        Store(AccountPath(0), [](RegistryKey& key) { key.WriteDword("PopSecurity", 2); });
        Store(AccountPath(1), [](RegistryKey& key) { key.WriteDword("Enabled", 0); });
        Sheet();
        auto* list = Find<QTreeWidget>(ShowPage("Pop Collection"), "list");
        QCOMPARE(list->headerItem()->text(2), QString("Enabled"));
        QCOMPARE(list->headerItem()->text(3), QString("Security"));
        // Ann has no Enabled value and shows Yes; bob's stored 0 shows No.
        QCOMPARE(Rows(list, 2), QStringList({"Yes", "No"}));
        // A stored PopSecurity of 2 shows TLS; no value shows None.
        QCOMPARE(Rows(list, 3), QStringList({"TLS", "None"}));
        sheet_->grab().save(QDir::temp().filePath("gannetc-pop-collection.png"));
    }

    // An account made through the widgets, then the real collector run on
    // what the applet stored: the message travels from Dovecot to the SMTP server.
    void anAccountMadeHereIsCollectedByTheRealCollector() {
        namespace fs = std::filesystem;
        const std::string root = home_->path().toStdString();
        // A POP3 server process with one mailbox, ann, and its password; the SMTP server process
        // below records what it receives.
        Pop3ServerProcess pop(root + "/pop3", {"ann:s3cret"});
        SmtpServerProcess smtp(root + "/smtp");
        pop.Drop("ann", "1.eml",
                 "From: Dora <dora@partner.example.org>\r\nTo: ann@example.com\r\n"
                 "Subject: set up by hand\r\n\r\nHello from the applet.\r\n");
        Sheet();
        QWidget* general = ShowPage("General");
        // The click unticks the default, so the collector delivers to the server typed below.
        Click(Find<QCheckBox>(general, "useDunAddress"));
        Type(Find<QLineEdit>(general, "server"), "127.0.0.1");
        Find<QSpinBox>(general, "port")->setValue(smtp.Port());
        QWidget* page = ShowPage("Pop Collection");
        OnNextModal<QDialog>("POP Collection", [&pop](QDialog* dialog) {
            Type(Find<QLineEdit>(dialog, "account"), "ann");
            Type(Find<QLineEdit>(dialog, "password"), "s3cret");
            Type(Find<QLineEdit>(dialog, "server"), QString("127.0.0.1:%1").arg(pop.Port()));
            Find<QComboBox>(dialog, "loginMethod")->setCurrentIndex(1);  // APOP
            Click(OkOf(dialog));
        });
        Click(Find<QPushButton>(page, "add"));
        // The sheet's OK stores every setting the collector run below reads.
        PressOk();
        const std::string install = root + "/install";
        fs::create_directory(install);
        // The collector is copied from GANNET_BINARY into a directory of its own under the test's
        // home, and runs from there.
        fs::copy_file(GANNET_BINARY, install + "/gannet");
        // The collector must end with status 0.
        QCOMPARE(RunProcess({install + "/gannet"}), 0);
        const std::vector<std::string> delivered = smtp.Delivered("ann@example.com");
        // Exactly one message reached ann's address, and its body is the one that was dropped.
        QCOMPARE(delivered.size(), std::size_t(1));
        QVERIFY(delivered[0].find("Hello from the applet.") != std::string::npos);
        // The message no longer waits on the POP3 server.
        QCOMPARE(pop.Count("ann"), 0);
    }
};

// Creates the application object and runs each private slot in declaration order, with init()
// before and cleanup() after each test.
QTEST_MAIN(SetupWindowTest)
#include "setup_window_tests.moc"
