#pragma once

#include <string>
#include <vector>

// What gannet was asked to do. Without arguments: one collection run over
// every account, as it has always been.
struct RunOptions {
    bool help = false;
    bool version = false;
    bool verbose = false;  // the run's day-log lines also on standard error
    bool check = false;    // test the settings and the servers; collect nothing
    // --account: an account key's number or its account@server; empty for all.
    std::vector<std::string> accounts;
};

// The options of argv[1] onwards; false with a message (without the
// program's name) when they make no sense.
bool ParseCommandLine(const std::vector<std::string>& arguments, RunOptions& options,
                      std::string& problem);

// The text of --help, exit statuses included.
std::string UsageText();
