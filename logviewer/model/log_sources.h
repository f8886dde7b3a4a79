#pragma once

#include <optional>
#include <string>

// Where the day files of each product are, from the registry (local-machine
// root). The two sibling products keep their keys in the same hive.
enum class SourceKind { kHarbor, kGannet, kThresherPro, kLocal, kRemote };

inline constexpr const char* kHarborKeyPath = "Software\\Norwell\\Harbor";
inline constexpr const char* kThresherProKeyPath = "Software\\Harbor Ltd\\Thresher Pro";

struct LogSource {
    SourceKind kind = SourceKind::kLocal;
    std::string directory;  // never ends in a separator; empty for remote
};

// The day file names' prefix: "gn" for the collector, "hb" for the others.
const char* DayFilePrefix(SourceKind kind);

// The directory of a product's day files; nothing when its key or value is
// missing, in which case the shown source must stay as it is.
std::optional<std::string> ResolveDirectory(SourceKind kind);

// The folder of the viewer's own executable + "/log": the last resort.
std::string FallbackDirectory();

// One trailing separator removed.
std::string WithoutTrailingSeparator(std::string path);

// Which products are installed, decided once at start.
struct InstalledProducts {
    bool harbor = false;
    bool gannet = false;
    bool thresherPro = false;
    // Whether the remote command is offered: RemoteViewer of the gateway's
    // key when that key exists, else the viewer's own Remote setting.
    bool remoteOffered = true;
};
InstalledProducts DetectInstalledProducts(bool remoteSetting);

// The first source a new viewer shows.
LogSource InitialSource(const InstalledProducts& installed, bool gannetSwitch, bool remoteMode);

// The document title for a day label: "Gannet Today", "/var/log/x/Today",
// "192.0.2.7 Today".
std::string SourceTitle(const LogSource& source, const std::string& label,
                        const std::string& remoteAddress = "");
