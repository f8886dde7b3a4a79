#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "setup/config_tool/secret_input.h"
#include "setup/model/settings_change.h"

// The global settings: every value of the Parameters key listed, and the
// values of the General, Logging and Time-out pages (with their SMTP
// log-in and security dialogs) set and unset with the applet's limits and
// messages.

void ShowParameters(std::ostream& out);

// Each assignment is NAME=VALUE, or NAME alone for a credential, which is
// then read from source. Adds what differs from what is stored to change;
// a status (tool_status.h), with each problem written to err.
int SetParameters(const std::vector<std::string>& assignments, SecretSource source,
                  SettingsChange& change, std::ostream& err);

// Removes the values named, so that the collector assumes its defaults.
int UnsetParameters(const std::vector<std::string>& names, SettingsChange& change,
                    std::ostream& err);

// The names that set and unset take, for the help text.
std::string EditableParameterNames();
