/*
 * Tests ParseCommandLine, which fills RunOptions from the arguments, or returns false and puts a
 * message in problem. Accounts may be named repeatedly, by number or as account@server, either as
 * the next argument or after "=", and they keep their order. With no arguments no flag is set and
 * the account list stays empty.
 */
#include "collector/run/command_line.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, NoArgumentIsOneRunOverEveryAccount) {
    RunOptions options;
    std::string problem;
    ASSERT_TRUE(ParseCommandLine({}, options, problem));
    EXPECT_FALSE(options.help || options.version || options.verbose);
    EXPECT_TRUE(options.accounts.empty());
}

TEST(CommandLine, OptionsAndRepeatedAccounts) {
    RunOptions options;
    std::string problem;
    ASSERT_TRUE(ParseCommandLine({"--verbose", "--account", "3", "-a", "ann@pop.example.com",
                                  "--account=bob@pop.example.com:995"},
                                 options, problem))
        << problem;
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.accounts, (Arguments{"3", "ann@pop.example.com", "bob@pop.example.com:995"}));
    for (const Arguments& asked : {Arguments{"--help"}, Arguments{"-h"}}) {
        RunOptions help;
        ASSERT_TRUE(ParseCommandLine(asked, help, problem));
        EXPECT_TRUE(help.help);
    }
    for (const Arguments& asked : {Arguments{"--version"}, Arguments{"-V"}}) {
        RunOptions version;
        ASSERT_TRUE(ParseCommandLine(asked, version, problem));
        EXPECT_TRUE(version.version);
    }
}

// The message names the option as it was typed ("-a" or "--account"). A missing value, an empty
// value or an empty "=" all give the same text, and a bare word is refused with a hint to use
// --account.
TEST(CommandLine, WhatMakesNoSenseIsNamed) {
    const std::vector<std::pair<Arguments, std::string>> cases = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-"}, "unknown option -"},
        {{"ann"}, "unexpected argument ann (accounts are named with --account)"},
        {{"--account"}, "--account needs an account: its number or account@server"},
        {{"-a", ""}, "-a needs an account: its number or account@server"},
        {{"--account="}, "--account needs an account: its number or account@server"},
        {{"--verbose", "--account"}, "--account needs an account: its number or account@server"},
    };
    for (const auto& [arguments, expected] : cases) {
        RunOptions options;
        std::string problem;
        EXPECT_FALSE(ParseCommandLine(arguments, options, problem)) << arguments[0];
        EXPECT_EQ(problem, expected);
    }
}

}  // namespace
