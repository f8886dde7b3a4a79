#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_schema.h"

// The viewer's own settings, per user, under
// HKEY_CURRENT_USER\Software\Norwell\Harbor\tideview: read at start, written
// at the end (through the registry layer's atomic replace, so a viewer
// killed on the way loses only this run's changes).
inline constexpr const char* kViewerSettingsKeyPath = "Software\\Norwell\\Harbor\\tideview";

struct ViewerSettings {
    std::vector<std::string> filters;
    std::vector<std::string> finds;
    bool localDirectory = settings::kViewerLocalDirectory.Dword() != 0;  // read only
    bool remote = settings::kViewerRemote.Dword() != 0;                  // read only
    int windowX = settings::kViewerWindowX.SignedDword();
    int windowY = settings::kViewerWindowY.SignedDword();
    int windowW = settings::kViewerWindowW.SignedDword();
    int windowH = settings::kViewerWindowH.SignedDword();
    bool zoomed = settings::kViewerZoomed.Dword() != 0;
    bool toolbar = settings::kViewerToolbar.Dword() != 0;
    bool menu = settings::kViewerMenu.Dword() != 0;
    bool onTop = settings::kViewerOnTop.Dword() != 0;
    // Remote connection settings, kept for the remote dialog.
    std::vector<std::string> connections;
    std::uint32_t remoteFlags =
        settings::kViewerRemoteFlags.Dword();  // the dialog shows 255 when absent
    bool remoteFlagsStored = false;
    std::uint32_t connectPort = settings::kViewerConnectPort.Dword();
    // The highlight rules as stored (see highlight_rules.h for the form).
    std::vector<std::string> highlightRules;
};

// The defaults when the key is missing.
ViewerSettings LoadViewerSettings();
// False when the key cannot be created (the settings are then not saved).
bool SaveViewerSettings(const ViewerSettings& settings);
// The connect dialog's values (Connections, RemoteFlags, ConnectPort),
// written when it is confirmed.
bool SaveRemoteSettings(const ViewerSettings& settings);
