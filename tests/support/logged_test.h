#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

// A test with a private machine whose day log goes to a directory of its own,
// with every entry type enabled, for tests that check what was logged.
class LoggedTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The texts of all lines logged so far, in order; a line that breaks the
    // layout fails the test.
    std::vector<std::string> LogTexts();
    // The lines logged so far as "letter text", for asserting types too.
    std::vector<std::string> LogEntries();
    void WriteParameter(const std::string& name, std::uint32_t value);
    void WriteParameter(const std::string& name, const std::string& value);

    TempHome home;
    std::string logDirectory;
};
