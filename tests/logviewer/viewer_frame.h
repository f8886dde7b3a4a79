// The viewer's main window as the window tests open it: one product's day
// logs, a fixed window size, and the day taken from the test's own clock, so
// "today" is whatever day the test has written.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "logviewer/model/command_line.h"
#include "logviewer/model/log_sources.h"
#include "logviewer/model/viewer_settings.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"
#include "tests/support/day_log.h"

// A fresh private installation of the collector for one window test:
// GANNET_HOME in the test's directory, emptied, with an empty log folder
// and the collector's InstallPath naming it. The log folder; empty when the
// settings could not be written.
inline std::string FreshGannetHome(const QTemporaryDir& home) {
    qputenv("GANNET_HOME", home.path().toUtf8());
    const std::string logDirectory = home.path().toStdString() + "/log";
    QDir(home.path()).removeRecursively();
    QDir().mkpath(QString::fromStdString(logDirectory));
    RegistryKey gannet;
    if (gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath) != 0) {
        return "";
    }
    gannet.WriteString("InstallPath", home.path().toStdString());
    return logDirectory;
}

inline std::unique_ptr<CMainFrame> OpenViewerFrame(ProductSwitch product,
                                                   std::function<std::time_t()> clock) {
    CommandLine commandLine;
    commandLine.product = product;
    ViewerSettings settings;
    settings.windowW = 900;
    settings.windowH = 420;
    auto frame = std::make_unique<CMainFrame>(commandLine, settings,
                                              DetectInstalledProducts(settings.remote));
    frame->View()->SetClock(std::move(clock));
    frame->show();
    frame->Start();
    return frame;
}

// Sixty lines of the collector after 10:00, the types in turn ("IWE*!D"),
// "line 0" to "line 59" but for "Mail from Dora delivered" at 30.
inline std::string SixtyDayLines() {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text +=
            DayLogLineAfterTen("gannet", "IWE*!D"[i % 6], i,
                               i == 30 ? "Mail from Dora delivered" : "line " + std::to_string(i));
    }
    return text;
}

// As a person types: the box is given the focus, its text is selected with
// Ctrl+A and replaced by what is typed, key by key, into the widget that has
// the focus.
inline void TypeIntoBox(CMainFrame& frame, QComboBox* box, const QString& text) {
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}
