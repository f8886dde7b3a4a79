#pragma once

#include <optional>
#include <string>

#include "logviewer/model/log_sources.h"

// A file dropped on the window: a collector's day file ("gn261213.log") is
// shown as the collector's days in its folder, any other day file
// ("hb261213.log") as a local folder's days. Nothing for a name that is no
// day file's.
struct DroppedDay {
    LogSource source;
    std::string fileName;
};
std::optional<DroppedDay> DroppedDayFile(const std::string& path);
