// Compiled into each executable (not into a library) with the project's
// version numbers defined on the command line.
#include "platform/version_stamp.h"

namespace {

[[gnu::section(".gannet_version"), gnu::used]] const platform::VersionStamp kStamp = {
    platform::kVersionStampSignature,
    (GANNET_VERSION_MAJOR << 16) | GANNET_VERSION_MINOR,
    (GANNET_VERSION_PATCH << 16) | GANNET_VERSION_TWEAK,
};

}  // namespace
