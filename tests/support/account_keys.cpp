/*
 * Builds the registry key of one collection account: the path is the Gannet key path plus
 * "\Collection" and the number, and StoreAccount creates it under local machine with the account
 * name and "pw-" plus that name, both scrambled with kCredentialKey, and the server in plain text.
 */
#include "tests/support/account_keys.h"

#include <gtest/gtest.h>

#include "common/encrypter.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"

std::string AccountPath(int number) {
    return std::string(kGannetKeyPath) + "\\Collection" + std::to_string(number);
}

void StoreAccount(int number, const std::string& account, const std::string& server) {
    RegistryKey key;
    ASSERT_EQ(key.Create(platform::kHkeyLocalMachine, AccountPath(number)), 0);
    key.WriteString("Account", Encrypter(kCredentialKey).Encrypt(account));
    key.WriteString("Server", server);
    key.WriteString("Password", Encrypter(kCredentialKey).Encrypt("pw-" + account));
}
