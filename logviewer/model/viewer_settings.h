#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The viewer's own settings, per user, under
// HKEY_CURRENT_USER\Software\Norwell\Harbor\tideview: read at start, written
// at the end (through the registry layer's atomic replace, so a viewer
// killed on the way loses only this run's changes).
inline constexpr const char* kViewerSettingsKeyPath = "Software\\Norwell\\Harbor\\tideview";

struct ViewerSettings {
    std::vector<std::string> filters;
    std::vector<std::string> finds;
    bool localDirectory = false;  // read only
    bool remote = true;           // read only
    int windowX = 50;
    int windowY = 50;
    int windowW = 500;
    int windowH = 400;
    bool zoomed = false;
    bool toolbar = true;
    bool menu = true;
    bool onTop = false;
    // Remote connection settings, kept for the remote dialog.
    std::vector<std::string> connections;
    std::uint32_t remoteFlags = 0;  // the dialog shows 255 when the value is absent
    bool remoteFlagsStored = false;
    std::uint32_t connectPort = 20000;
};

// The defaults when the key is missing.
ViewerSettings LoadViewerSettings();
// False when the key cannot be created (the settings are then not saved).
bool SaveViewerSettings(const ViewerSettings& settings);
// The connect dialog's values (Connections, RemoteFlags, ConnectPort),
// written when it is confirmed.
bool SaveRemoteSettings(const ViewerSettings& settings);
