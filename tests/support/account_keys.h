#pragma once

#include <string>

// The account keys as the setup applet's model tests make them.

// "Software\...\Gannet\Collection" followed by the number.
std::string AccountPath(int number);

// An account key with Account and Password (scrambled, the password
// "pw-" followed by the account) and Server.
void StoreAccount(int number, const std::string& account, const std::string& server);
