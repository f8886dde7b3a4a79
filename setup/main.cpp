// gannetc: the setup applet of the collector.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <clocale>

#include "common/event_log.h"
#include "setup/model/collection_store.h"
#include "setup/model/parameter_settings.h"
#include "setup/ui/gannet_sheet.h"
#include "setup/ui/pop_account_dialog.h"
#include "setup/ui/smtp_auth_dialog.h"
#include "setup/ui/smtp_security_dialog.h"

namespace {

// For the README: each page as it first shows, the account dialog on the
// first account and the SMTP dialogs, saved as pictures in the given directory; the sheet is
// closed without saving anything.
void SaveScreenshots(CGannetSheet& sheet, const QDir& directory) {
    QTabWidget* tabs = sheet.Tabs();
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        const QString name = tabs->tabText(page).toLower().replace(' ', '-');
        sheet.grab().save(directory.filePath("gannetc-" + name + ".png"));
    }
    const std::vector<CCollectionEntry> accounts = LoadCollectionEntries();
    CPopAccountDlg account(accounts.empty() ? CCollectionEntry() : accounts.front(), &sheet);
    account.show();
    QApplication::processEvents();
    account.grab().save(directory.filePath("gannetc-account.png"));
    KeyAsRead asRead;
    CSmtpSecurityDlg security(LoadTlsSettings(asRead), &sheet);
    security.show();
    QApplication::processEvents();
    security.grab().save(directory.filePath("gannetc-security.png"));
    CSmtpAuthDlg logIn(LoadSmtpAuthSettings(asRead), &sheet);
    logIn.show();
    QApplication::processEvents();
    logIn.grab().save(directory.filePath("gannetc-smtp-login.png"));
    sheet.reject();
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    EventLog log;  // makes sure the shared log directory exists
    CGannetSheet sheet;
    const QString screenshots = qEnvironmentVariable("GANNETC_SCREENSHOTS");
    if (!screenshots.isEmpty()) {
        QTimer::singleShot(0, &sheet,
                           [&sheet, screenshots] { SaveScreenshots(sheet, QDir(screenshots)); });
    }
    sheet.exec();
    return 0;
}
