#pragma once

#include <cstdio>
#include <string>

#include "oauth2/oauth2_command_line.h"
#include "oauth2/oauth2_status.h"

// init: signs in with the device authorization grant or in a browser (the
// redirect's address may come pasted on standard input), the user told on
// out what to do, and writes options.file.
Problem RunInit(const Oauth2Options& options, std::FILE* out);

// token: a valid access token from options.file, refreshed (and the file
// rewritten) when it expires within the margin.
Problem RunToken(const Oauth2Options& options, std::string& accessToken);
