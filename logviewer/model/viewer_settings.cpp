#include "logviewer/model/viewer_settings.h"

#include "common/registry_key.h"

namespace {

void ReadFlag(RegistryKey& key, const char* name, bool& flag) {
    std::uint32_t value = flag ? 1 : 0;
    key.ReadDword(name, value);
    flag = value != 0;
}

void ReadInt(RegistryKey& key, const char* name, int& number) {
    std::uint32_t value = static_cast<std::uint32_t>(number);
    key.ReadDword(name, value);
    number = static_cast<int>(value);
}

}  // namespace

ViewerSettings LoadViewerSettings() {
    ViewerSettings settings;
    RegistryKey key;
    if (key.Open(platform::kHkeyCurrentUser, kViewerSettingsKeyPath, platform::kKeyRead) != 0) {
        return settings;
    }
    key.ReadStringList("Filters", settings.filters);
    key.ReadStringList("Find", settings.finds);
    ReadFlag(key, "LocalDirectory", settings.localDirectory);
    ReadFlag(key, "Remote", settings.remote);
    ReadInt(key, "WindowX", settings.windowX);
    ReadInt(key, "WindowY", settings.windowY);
    ReadInt(key, "WindowW", settings.windowW);
    ReadInt(key, "WindowH", settings.windowH);
    ReadFlag(key, "IsZoomed", settings.zoomed);
    ReadFlag(key, "Toolbar", settings.toolbar);
    ReadFlag(key, "Menu", settings.menu);
    ReadFlag(key, "OnTop", settings.onTop);
    key.ReadStringList("Connections", settings.connections);
    settings.remoteFlagsStored = key.ReadDword("RemoteFlags", settings.remoteFlags) == 0;
    key.ReadDword("ConnectPort", settings.connectPort);
    return settings;
}

bool SaveViewerSettings(const ViewerSettings& settings) {
    RegistryKey key;
    if (key.Create(platform::kHkeyCurrentUser, kViewerSettingsKeyPath) != 0) {
        return false;
    }
    key.WriteStringList("Filters", settings.filters);
    key.WriteDword("IsZoomed", settings.zoomed ? 1 : 0);
    key.WriteDword("WindowX", static_cast<std::uint32_t>(settings.windowX));
    key.WriteDword("WindowY", static_cast<std::uint32_t>(settings.windowY));
    key.WriteDword("WindowW", static_cast<std::uint32_t>(settings.windowW));
    key.WriteDword("WindowH", static_cast<std::uint32_t>(settings.windowH));
    key.WriteDword("Toolbar", settings.toolbar ? 1 : 0);
    key.WriteDword("Menu", settings.menu ? 1 : 0);
    key.WriteDword("OnTop", settings.onTop ? 1 : 0);
    key.WriteStringList("Find", settings.finds);
    return true;
}

bool SaveRemoteSettings(const ViewerSettings& settings) {
    RegistryKey key;
    if (key.Create(platform::kHkeyCurrentUser, kViewerSettingsKeyPath) != 0) {
        return false;
    }
    key.WriteStringList("Connections", settings.connections);
    key.WriteDword("RemoteFlags", settings.remoteFlags);
    key.WriteDword("ConnectPort", settings.connectPort);
    return true;
}
