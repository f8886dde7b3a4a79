#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collector/run/collection_run.h"
#include "platform/install_layout.h"
#include "platform/service_account.h"

// The collector takes no arguments; whatever is passed is ignored.
int main() {
    if (!platform::BecomeServiceUser()) {
        std::fprintf(stderr, "gannet: cannot run as the service user %s: %s\n",
                     platform::kServiceUser, std::strerror(errno));
        return 1;
    }
    return RunCollection();
}
