/*
 * Splits a dropped path at its last slash and tries the name first as a collector's day file and
 * then as a local one. It returns the folder as that kind of source.
 */
#include "logviewer/model/dropped_day_file.h"

#include "logviewer/model/day_list.h"

std::optional<DroppedDay> DroppedDayFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::string name = path.substr(slash + 1);
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    for (SourceKind kind : {SourceKind::kGannet, SourceKind::kLocal}) {
        if (ParseDayFileName(name, DayFilePrefix(kind))) {
            return DroppedDay{LogSource{kind, directory}, name};
        }
    }
    return std::nullopt;
}
