#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "setup/model/settings_change.h"

// The pop accounts, as the applet's account page and dialog edit them:
// listed, added, edited, enabled, disabled, moved and deleted, the whole
// list stored in its place when it changed.

void ShowAccounts(std::ostream& out);

// arguments: the subcommand (list, add, edit, enable, disable, move,
// delete) and what follows it. A status (tool_status.h), with each problem
// written to err and what was listed to out.
int RunAccountCommand(const std::vector<std::string>& arguments, SettingsChange& change,
                      std::ostream& out, std::ostream& err);

// The help text of the account commands.
std::string AccountHelp();
