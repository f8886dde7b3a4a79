#pragma once

#include <string>
#include <vector>

// What --check finds wrong in the stored settings, before it connects to
// anything: each problem names the key, the value, what is stored and why it
// will not do.
struct SettingProblem {
    std::string key;    // "Parameters" or "Collection0"
    std::string value;  // the value's name
    std::string shown;  // the stored value as text
    std::string why;
};

// "Collection0\PopSecurity = 7: not one of 0 (none), 1 (STLS), 2 (TLS from the start)"
std::string ProblemLine(const SettingProblem& problem);

// The problems of the Parameters key (none when it is missing: that the run
// reports on its own).
std::vector<SettingProblem> ParameterProblems();

// The problems of the account key Collection followed by index.
std::vector<SettingProblem> AccountProblems(int index);
