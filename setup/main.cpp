// gannetc: the setup applet of the collector.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <clocale>

#include "common/event_log.h"
#include "setup/ui/gannet_sheet.h"

namespace {

// For the README: each page as it first shows, saved as a picture in the
// given directory, and the sheet closed without saving anything.
void SaveScreenshots(CGannetSheet& sheet, const QDir& directory) {
    QTabWidget* tabs = sheet.Tabs();
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        const QString name = tabs->tabText(page).toLower().replace(' ', '-');
        sheet.grab().save(directory.filePath("gannetc-" + name + ".png"));
    }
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
