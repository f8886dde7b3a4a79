// The viewer's main window as the window tests open it: one product's day
// logs, a fixed window size, and the day taken from the test's own clock, so
// "today" is whatever day the test has written.
#pragma once

#include <ctime>
#include <functional>
#include <memory>

#include "logviewer/model/command_line.h"
#include "logviewer/model/log_sources.h"
#include "logviewer/model/viewer_settings.h"
#include "logviewer/ui/log_view.h"
#include "logviewer/ui/main_frame.h"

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
