// tideview: the viewer of the day logs.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "common/event_log.h"
#include "logviewer/model/command_line.h"
#include "logviewer/model/log_sources.h"
#include "logviewer/model/private_temporary.h"
#include "logviewer/model/viewer_log.h"
#include "logviewer/model/viewer_settings.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "logviewer/ui/single_instance.h"
#include "logviewer/ui/timing_report.h"

namespace {

// Rejoins argv[1..] with single blanks, because ParseCommandLine takes one line: {"tideview",
// "-remote:h", "-flags:IE"} gives "-remote:h -flags:IE". Argument boundaries are not kept.
std::string JoinedArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        line += std::string(i > 1 ? " " : "") + argv[i];
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Before any window: --help works without a display too.
    if (HelpWanted(argc, argv)) {
        std::fputs(kCommandLineUsage, stdout);
        return 0;
    }
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    const CommandLine commandLine = ParseCommandLine(JoinedArguments(argc, argv));
    // A bad ssh URL ends the program with exit code 2 before any window opens.
    if (!commandLine.sshError.empty()) {
        std::fprintf(stderr, "tideview: %s\n", commandLine.sshError.c_str());
        return 2;
    }
    SingleInstance instance(commandLine.product);
    // A later viewer for the same product ends here with 0; the first one gets Raise and comes to
    // the front through the connection below.
    if (!instance.First()) {
        return 0;
    }
    RemoveStaleTemporaries();
    const ViewerSettings settings = LoadViewerSettings();
    CMainFrame frame(commandLine, settings, DetectInstalledProducts(settings.remote));
    QObject::connect(&instance, &SingleInstance::Raise, &frame, [&frame] {
        frame.showNormal();
        frame.raise();
        frame.activateWindow();
    });
    if (settings.zoomed) {
        frame.showMaximized();
    } else {
        frame.show();
    }
    if (qEnvironmentVariableIsSet("TIDEVIEW_REPORT_TIMINGS")) {
        new TimingReport(frame, sinceStart);
    }
    // For the README: the window as it first shows a day, saved as a picture.
    const QString screenshot = qEnvironmentVariable("TIDEVIEW_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // Single-shot connection: only the first paint triggers the grab. The grab is deferred by
        // a zero timer, so the paint that fired the signal finishes before the window is captured
        // and the application quits.
        QObject::connect(
            frame.View(), &CLogView::Painted, &frame,
            [&frame, screenshot] {
                QTimer::singleShot(0, &frame, [&frame, screenshot] {
                    frame.grab().save(screenshot);
                    QApplication::quit();
                });
            },
            Qt::SingleShotConnection);
    }
    // Queued, so Start runs once the event loop is running and the window has been shown.
    QTimer::singleShot(0, &frame, &CMainFrame::Start);
    try {
        return application.exec();
    } catch (const std::bad_alloc&) {
        viewer_log::ReportMemoryError(__FILE__, __LINE__);
    } catch (const std::exception&) {
        viewer_log::Write(kLogSystemReport,
                          "main.cpp(" + std::to_string(__LINE__) + ") Exception trapped");
    }
    return 1;
}
