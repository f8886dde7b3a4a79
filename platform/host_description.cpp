/*
 * Builds a one-line host description from the kernel's uname fields, parsing the release into
 * three numbers; when uname fails it describes an "unknown" machine with zero numbers.
 */
#include "platform/host_description.h"

#include <sys/utsname.h>

#include <cstdio>

namespace platform {

namespace {

constexpr std::size_t kDescriptionField = 128;

}  // namespace

std::string DescribeHost(const std::string& machine, const std::string& release,
                         const std::string& version) {
    int major = 0;
    int minor = 0;
    int build = 0;
    // Parts the release cannot supply stay 0: "6.1" gives 6, 1 and build 0, and "" gives 0.0 build
    // 0.
    std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &build);
    char text[kDescriptionField];
    std::string system = "Linux (" + machine + ")";
    std::snprintf(text, sizeof text, "%s %d.%d build %d %s", system.c_str(), major, minor, build,
                  version.c_str());
    return text;
}

std::string HostDescription() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return DescribeHost("unknown", "", "");
    }
    return DescribeHost(names.machine, names.release, names.version);
}

}  // namespace platform
