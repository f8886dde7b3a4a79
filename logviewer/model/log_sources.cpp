/*
 * Finds where each kind of log source keeps its day files, reading values from the local-machine
 * registry through RegistryKey and falling back to a directory from the install layout.
 * ResolveDirectory dispatches by kind to helpers that prefer an explicit log path, then a per-user
 * folder, then the log directory beside an install path. DetectInstalledProducts and InitialSource
 * use whether the install-path values are present to choose the first source, and SourceTitle
 * builds the title shown for a day label.
 */
#include "logviewer/model/log_sources.h"

#include <cstdint>
#include <cstdlib>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/install_layout.h"
#include "settings/settings_schema.h"

namespace {

std::optional<std::string> ReadString(const char* keyPath, const char* name) {
    RegistryKey key;
    // A key that does not open and a value that cannot be read both give nothing, so callers
    // cannot tell the two apart.
    if (key.Open(platform::kHkeyLocalMachine, keyPath, platform::kKeyRead) != 0) {
        return std::nullopt;
    }
    std::string value;
    if (key.ReadString(name, value) != 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> LogBelow(const std::optional<std::string>& installPath) {
    // A missing or empty install path gives no directory.
    if (!installPath || installPath->empty()) {
        return std::nullopt;
    }
    return platform::LogDirectoryBeside(WithoutTrailingSeparator(*installPath));
}

// The per-user application-data folder.
std::string ApplicationDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An XDG_DATA_HOME that is set but empty counts as unset, as the XDG base-directory rules ask;
    // otherwise HOME plus "/.local/share" is used.
    if (data != nullptr && *data != '\0') {
        return data;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

std::optional<std::string> ThresherProDirectory() {
    RegistryKey key;
    if (key.Open(platform::kHkeyLocalMachine, kThresherProKeyPath, platform::kKeyRead) != 0) {
        return std::nullopt;
    }
    // The variable starts at the setting's schema default before the read; any non-zero value puts
    // the logs in the per-user data folder instead of beside the install path.
    std::uint32_t multiUser = settings::kThresherProMultiUser.Dword();
    key.ReadDword(settings::kThresherProMultiUser.name, multiUser);
    if (multiUser != 0) {
        return ApplicationDataFolder() + "/Harbor Ltd/Thresher Pro/Log";
    }
    std::string installPath;
    key.ReadString(settings::kThresherProInstallPath.name, installPath);
    return LogBelow(installPath);
}

std::optional<std::string> GannetDirectory() {
    std::optional<std::string> logPath = ReadString(kParametersKeyPath, settings::kLogPath.name);
    // An explicit, non-empty log path wins, with one trailing separator dropped; otherwise the
    // directory comes from the install path.
    if (logPath && !logPath->empty()) {
        return WithoutTrailingSeparator(*logPath);
    }
    return LogBelow(ReadString(kGannetKeyPath, settings::kInstallPath.name));
}

bool HasInstallPath(const char* keyPath, const settings::Setting& installPath) {
    // Counts as installed whenever the value can be read, even when it is empty.
    return ReadString(keyPath, installPath.name).has_value();
}

}  // namespace

const char* DayFilePrefix(SourceKind kind) {
    // Only the collector kind gets its own prefix; every other kind, remote included, shares the
    // other one.
    return kind == SourceKind::kGannet ? "gn" : "hb";
}

std::string WithoutTrailingSeparator(std::string path) {
    // Requiring a size above one keeps a lone root separator; only one separator is removed, so
    // "a//" becomes "a/".
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

std::optional<std::string> ResolveDirectory(SourceKind kind) {
    switch (kind) {
        case SourceKind::kHarbor:
            return LogBelow(ReadString(kHarborKeyPath, settings::kHarborInstallPath.name));
        case SourceKind::kGannet:
            return GannetDirectory();
        case SourceKind::kThresherPro:
            return ThresherProDirectory();
        case SourceKind::kLocal:
            return FallbackDirectory();
        // Remote has no local directory, so it falls through to nothing.
        case SourceKind::kRemote:
            break;
    }
    return std::nullopt;
}

std::string FallbackDirectory() {
    return platform::CurrentLayout().logDirectory;
}

InstalledProducts DetectInstalledProducts(bool remoteSetting) {
    InstalledProducts installed;
    installed.harbor = HasInstallPath(kHarborKeyPath, settings::kHarborInstallPath);
    installed.gannet = HasInstallPath(kGannetKeyPath, settings::kInstallPath);
    installed.thresherPro = HasInstallPath(kThresherProKeyPath, settings::kThresherProInstallPath);
    // The setting passed in holds only when that key cannot be opened; an open key replaces it
    // with its own value.
    installed.remoteOffered = remoteSetting;
    RegistryKey harbor;
    if (harbor.Open(platform::kHkeyLocalMachine, kHarborKeyPath, platform::kKeyRead) == 0) {
        std::uint32_t remoteViewer = settings::kHarborRemoteViewer.Dword();
        harbor.ReadDword(settings::kHarborRemoteViewer.name, remoteViewer);
        installed.remoteOffered = remoteViewer != 0;
    }
    return installed;
}

LogSource InitialSource(const InstalledProducts& installed, bool gannetSwitch, bool remoteMode) {
    // Order of choice: the first kind when it is installed and neither the collector switch nor
    // remote mode is on; then the collector when installed, even in remote mode; then remote; then
    // the fallback directory. A directory that cannot be resolved becomes an empty string.
    if (installed.harbor && !gannetSwitch && !remoteMode) {
        return {SourceKind::kHarbor, ResolveDirectory(SourceKind::kHarbor).value_or("")};
    }
    if (installed.gannet) {
        return {SourceKind::kGannet, ResolveDirectory(SourceKind::kGannet).value_or("")};
    }
    if (remoteMode) {
        return {SourceKind::kRemote, ""};
    }
    return {SourceKind::kLocal, FallbackDirectory()};
}

std::string SourceTitle(const LogSource& source, const std::string& label,
                        const std::string& remoteAddress) {
    switch (source.kind) {
        case SourceKind::kHarbor:
            return "Harbor " + label;
        case SourceKind::kGannet:
            return "Gannet " + label;
        case SourceKind::kThresherPro:
            return "Thresher Pro " + label;
        case SourceKind::kLocal:
            // A local source shows its directory joined to the label; the remote kind breaks out
            // of the switch and puts the address before the label.
            return source.directory + "/" + label;
        case SourceKind::kRemote:
            break;
    }
    return remoteAddress + " " + label;
}
