#pragma once

#include <string>

namespace platform {

// Where the suite keeps its files, decided by where its executable lies.
//
// A program installed among the system's own programs (/usr/bin, /usr/sbin,
// /usr/local/bin, /usr/local/sbin, /bin, /sbin) keeps them where an installed
// system has them: the machine-wide settings in /etc/gannet, the named
// objects in /run/gannet, the seen-message files and journals in
// /var/lib/gannet, the day logs in /var/log/gannet and its loadable libraries
// in lib/gannet beside that bin directory. Anywhere else (the build tree, a
// tree of its own under /opt) it keeps them all beside its executable and
// its settings in the configuration directory of the user.
//
// $GANNET_HOME, when set, names the settings and named objects of a machine
// of its own (tests, the demo); the other places do not change with it.
struct InstallLayout {
    bool system = false;           // installed among the system's programs
    std::string machineHive;       // HKEY_LOCAL_MACHINE
    std::string userHive;          // HKEY_CURRENT_USER
    std::string objectsDirectory;  // named objects' lock files
    std::string stateDirectory;    // seen-message files, journals
    std::string logDirectory;      // day logs unless LogPath says otherwise
    std::string libraryDirectory;  // the libraries the collector loads
};

// The layout of a program whose executable lies in executableDirectory,
// with the given $GANNET_HOME and per-user configuration directory.
InstallLayout LayoutFor(const std::string& executableDirectory, const std::string& gannetHome,
                        const std::string& userConfigDirectory);

// The layout of the running program, read afresh on every call.
InstallLayout CurrentLayout();

// The directory of the day logs of a program installed in installDirectory
// (the collector's InstallPath, for one).
std::string LogDirectoryBeside(const std::string& installDirectory);

// The service account that runs the collector on an installed system.
inline constexpr const char* kServiceUser = "gannet";

}  // namespace platform
