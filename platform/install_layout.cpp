/*
 * Decides where the suite's files live from the executable's directory. LayoutFor matches that
 * directory against a fixed list of system program directories and picks either fixed system paths
 * or paths beside the executable and under the user configuration directory; a non-empty
 * $GANNET_HOME then replaces both hives and the objects directory. CurrentLayout feeds it the live
 * process values, and LogDirectoryBeside reuses it for some other install directory.
 */
#include "platform/install_layout.h"

#include <cstdlib>

#include "platform/config_directory.h"
#include "platform/install_path.h"

namespace platform {

namespace {

constexpr const char* kSystemProgramDirectories[] = {
    "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin",
};

bool AmongSystemPrograms(const std::string& directory) {
    for (const char* system : kSystemProgramDirectories) {
        // The comparison is exact text, so "/usr/bin/" with a trailing slash, or a directory below
        // /usr/bin, does not count as a system directory.
        if (directory == system) {
            return true;
        }
    }
    return false;
}

// /usr/sbin gives /usr, /sbin gives "".
std::string ParentOf(const std::string& directory) {
    std::string::size_type slash = directory.find_last_of('/');
    return slash == std::string::npos ? std::string() : directory.substr(0, slash);
}

}  // namespace

InstallLayout LayoutFor(const std::string& executableDirectory, const std::string& gannetHome,
                        const std::string& userConfigDirectory) {
    InstallLayout layout;
    layout.system = AmongSystemPrograms(executableDirectory);
    if (layout.system) {
        layout.machineHive = "/etc/gannet/machine.reg";
        layout.objectsDirectory = "/run/gannet";
        layout.stateDirectory = "/var/lib/gannet";
        layout.logDirectory = "/var/log/gannet";
        std::string prefix = ParentOf(executableDirectory);
        // For /usr/local/bin the prefix is /usr/local, giving /usr/local/lib/gannet; for /bin the
        // prefix is empty, so /usr/lib/gannet is used.
        layout.libraryDirectory = (prefix.empty() ? std::string("/usr") : prefix) + "/lib/gannet";
    } else {
        layout.machineHive = userConfigDirectory + "/machine.reg";
        layout.objectsDirectory = userConfigDirectory + "/objects";
        layout.stateDirectory = executableDirectory;
        layout.logDirectory = executableDirectory + "/log";
        layout.libraryDirectory = executableDirectory;
    }
    layout.userHive = userConfigDirectory + "/user.reg";
    if (!gannetHome.empty()) {
        layout.machineHive = gannetHome + "/machine.reg";
        layout.userHive = gannetHome + "/user.reg";
        layout.objectsDirectory = gannetHome + "/objects";
    }
    return layout;
}

InstallLayout CurrentLayout() {
    const char* home = std::getenv("GANNET_HOME");
    return LayoutFor(InstallDirectory(), home != nullptr ? home : "", UserConfigDirectory());
}

std::string LogDirectoryBeside(const std::string& installDirectory) {
    // The empty home and user directory only shape the hive and objects paths, which are thrown
    // away here, so the result depends on installDirectory alone.
    return LayoutFor(installDirectory, "", "").logDirectory;
}

}  // namespace platform
