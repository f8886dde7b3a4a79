/*
 * Loads and saves the viewer's per-user settings as named values under one current-user registry
 * key. Loading starts from the defaults in ViewerSettings and overwrites each field from its
 * value. Saving is split in two: one function stores the window, filter, find and highlight
 * fields, the other the remote connection fields, so either can be stored without the other.
 */
#include "logviewer/model/viewer_settings.h"

#include "common/registry_key.h"
#include "settings/settings_schema.h"

namespace {

void ReadFlag(RegistryKey& key, const char* name, bool& flag) {
    // value starts from the field's current value, and whatever ReadDword leaves there becomes the
    // field; any non-zero number means true.
    std::uint32_t value = flag ? 1 : 0;
    key.ReadDword(name, value);
    flag = value != 0;
}

void ReadInt(RegistryKey& key, const char* name, int& number) {
    // The int passes through a 32-bit unsigned value both ways, so a negative window position such
    // as -8 is stored as 0xFFFFFFF8 and read back as -8.
    std::uint32_t value = static_cast<std::uint32_t>(number);
    key.ReadDword(name, value);
    number = static_cast<int>(value);
}

}  // namespace

ViewerSettings LoadViewerSettings() {
    ViewerSettings settings;
    RegistryKey key;
    // A key that does not open leaves every field at its default.
    if (key.Open(platform::kHkeyCurrentUser, kViewerSettingsKeyPath, platform::kKeyRead) != 0) {
        return settings;
    }
    key.ReadStringList(settings::kViewerFilters.name, settings.filters);
    key.ReadStringList(settings::kViewerFind.name, settings.finds);
    ReadFlag(key, settings::kViewerLocalDirectory.name, settings.localDirectory);
    ReadFlag(key, settings::kViewerRemote.name, settings.remote);
    ReadInt(key, settings::kViewerWindowX.name, settings.windowX);
    ReadInt(key, settings::kViewerWindowY.name, settings.windowY);
    ReadInt(key, settings::kViewerWindowW.name, settings.windowW);
    ReadInt(key, settings::kViewerWindowH.name, settings.windowH);
    ReadFlag(key, settings::kViewerZoomed.name, settings.zoomed);
    ReadFlag(key, settings::kViewerToolbar.name, settings.toolbar);
    ReadFlag(key, settings::kViewerMenu.name, settings.menu);
    ReadFlag(key, settings::kViewerOnTop.name, settings.onTop);
    key.ReadStringList(settings::kViewerConnections.name, settings.connections);
    // Records whether ReadDword returned 0 for the flags, so a caller can tell a stored value from
    // the default.
    settings.remoteFlagsStored =
        key.ReadDword(settings::kViewerRemoteFlags.name, settings.remoteFlags) == 0;
    key.ReadDword(settings::kViewerConnectPort.name, settings.connectPort);
    key.ReadStringList(settings::kViewerHighlightRules.name, settings.highlightRules);
    return settings;
}

bool SaveViewerSettings(const ViewerSettings& settings) {
    RegistryKey key;
    // A non-zero result from Create returns false before any value is written; once the key is
    // created, the result is true.
    if (key.Create(platform::kHkeyCurrentUser, kViewerSettingsKeyPath) != 0) {
        return false;
    }
    key.WriteStringList(settings::kViewerFilters.name, settings.filters);
    // Flags are stored as 1 or 0, which ReadFlag reads back as true for anything non-zero.
    key.WriteDword(settings::kViewerZoomed.name, settings.zoomed ? 1 : 0);
    // The cast to unsigned is what ReadInt undoes on load.
    key.WriteDword(settings::kViewerWindowX.name, static_cast<std::uint32_t>(settings.windowX));
    key.WriteDword(settings::kViewerWindowY.name, static_cast<std::uint32_t>(settings.windowY));
    key.WriteDword(settings::kViewerWindowW.name, static_cast<std::uint32_t>(settings.windowW));
    key.WriteDword(settings::kViewerWindowH.name, static_cast<std::uint32_t>(settings.windowH));
    key.WriteDword(settings::kViewerToolbar.name, settings.toolbar ? 1 : 0);
    key.WriteDword(settings::kViewerMenu.name, settings.menu ? 1 : 0);
    key.WriteDword(settings::kViewerOnTop.name, settings.onTop ? 1 : 0);
    key.WriteStringList(settings::kViewerFind.name, settings.finds);
    key.WriteStringList(settings::kViewerHighlightRules.name, settings.highlightRules);
    return true;
}

bool SaveRemoteSettings(const ViewerSettings& settings) {
    RegistryKey key;
    if (key.Create(platform::kHkeyCurrentUser, kViewerSettingsKeyPath) != 0) {
        return false;
    }
    // Only the three remote fields are written here, so the values SaveViewerSettings stores are
    // left as they were.
    key.WriteStringList(settings::kViewerConnections.name, settings.connections);
    key.WriteDword(settings::kViewerRemoteFlags.name, settings.remoteFlags);
    key.WriteDword(settings::kViewerConnectPort.name, settings.connectPort);
    return true;
}
