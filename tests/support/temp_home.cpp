/*
 * Gives each test a fresh home directory, named through GANNET_HOME and removed afterwards, and
 * provides helpers that read or write a whole file.
 */
#include "tests/support/temp_home.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gannet-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    // The overwrite flag 1 replaces any GANNET_HOME already set.
    setenv("GANNET_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    unsetenv("GANNET_HOME");
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}
