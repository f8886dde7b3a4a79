#pragma once

// Where the suite keeps its settings below the local-machine root.
inline constexpr const char* kGannetKeyPath = "Software\\Larchmont Software Ltd\\Gannet";
inline constexpr const char* kParametersKeyPath =
    "Software\\Larchmont Software Ltd\\Gannet\\Parameters";
// Account keys: this text followed by the account number in decimal.
inline constexpr const char* kCollectionKeyPathFormat =
    "Software\\Larchmont Software Ltd\\Gannet\\Collection%d";
