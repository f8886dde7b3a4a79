// RegistryKey over the hive store: the typed reads and writes and their
// error codes.
#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "tests/support/temp_home.h"

namespace {

using platform::kHkeyLocalMachine;

// Each test gets a fresh TempHome with Software\Test created under the local-machine root.
// StoredBytes reads raw data through the platform call, bypassing RegistryKey's formatting.
class RegistryKeyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(key.Create(kHkeyLocalMachine, "Software\\Test"), 0); }

    std::string StoredBytes(const std::string& name) {
        std::uint32_t type = 0;
        std::string data;
        EXPECT_EQ(platform::RegQueryValue(key.Handle(), name, &type, &data), 0);
        return data;
    }

    TempHome home;
    RegistryKey key;
};

TEST_F(RegistryKeyTest, MissingValueLeavesEveryKindOfDefault) {
    std::string text = "default";
    std::uint32_t number = 42;
    std::vector<std::string> list = {"stale"};
    // Code 2 means a missing value. The string and the number keep their defaults.
    EXPECT_EQ(key.ReadString("Missing", text), 2);
    EXPECT_EQ(key.ReadDword("Missing", number), 2);
    EXPECT_EQ(key.ReadStringList("Missing", list), 2);
    EXPECT_EQ(text, "default");
    EXPECT_EQ(number, 42u);
    EXPECT_TRUE(list.empty());  // a list is emptied before the read
}

TEST_F(RegistryKeyTest, StringsComeBackUnchangedAndAreStoredWithOneZero) {
    for (const std::string& text :
         {std::string(), std::string("C:\\logs \"quoted\""), std::string("\xe9t\xe9 8-bit")}) {
        ASSERT_EQ(key.WriteString("Text", text), 0);
        // Each string is stored with exactly one terminating zero, so an empty string is stored as
        // one zero byte.
        EXPECT_EQ(StoredBytes("Text"), text + '\0');
        std::string read = "x";
        std::uint32_t type = 0;
        EXPECT_EQ(key.ReadString("Text", read, &type), 0);
        EXPECT_EQ(read, text);
        EXPECT_EQ(type, platform::kRegSz);
    }
}

TEST_F(RegistryKeyTest, ListsAreStoredZeroSeparatedWithAFinalZero) {
    std::vector<std::string> three = {"To/Cc:", "!Envelope-To:", "Received: * for *"};
    ASSERT_EQ(key.WriteStringList("Routing", three), 0);
    // Members of 6, 13 and 17 bytes plus three separators and a final zero make 40 bytes.
    EXPECT_EQ(StoredBytes("Routing"),
              std::string("To/Cc:\0!Envelope-To:\0Received: * for *\0\0", 40));
    std::vector<std::string> read;
    EXPECT_EQ(key.ReadStringList("Routing", read), 0);
    EXPECT_EQ(read, three);

    ASSERT_EQ(key.WriteStringList("Empty", {}), 0);
    // An empty list is stored as two zero bytes.
    EXPECT_EQ(StoredBytes("Empty"), std::string(2, '\0'));
    read = {"stale"};
    EXPECT_EQ(key.ReadStringList("Empty", read), 0);
    EXPECT_TRUE(read.empty());
}

TEST_F(RegistryKeyTest, ListReadStopsAtAnEmptyMember) {
    ASSERT_EQ(platform::RegSetValue(key.Handle(), "Filter", platform::kRegMultiSz,
                                    std::string("a\0\0b\0\0", 6)),
              0);
    std::vector<std::string> read;
    EXPECT_EQ(key.ReadStringList("Filter", read), 0);
    // Reading ends at the first empty member, so "b" after the doubled zero is never returned.
    EXPECT_EQ(read, std::vector<std::string>{"a"});
}

TEST_F(RegistryKeyTest, DwordsRoundTripAndOversizedDataLeavesTheTarget) {
    ASSERT_EQ(key.WriteDword("PoolThreads", 0xfffffffe), 0);
    std::uint32_t number = 0;
    EXPECT_EQ(key.ReadDword("PoolThreads", number), 0);
    EXPECT_EQ(number, 0xfffffffeu);

    ASSERT_EQ(key.WriteString("Text", "longer than four"), 0);
    number = 7;
    // Data longer than four bytes returns kRegMoreData and leaves the target untouched.
    EXPECT_EQ(key.ReadDword("Text", number), platform::kRegMoreData);
    EXPECT_EQ(number, 7u);
}

TEST_F(RegistryKeyTest, CloseWithoutAKeyFailsAndChangesNothing) {
    RegistryKey empty;
    // Closing a key that was never opened fails, and Handle stays 0.
    EXPECT_EQ(empty.Close(), platform::kRegInvalidHandle);
    EXPECT_EQ(empty.Handle(), 0u);
    EXPECT_EQ(key.Close(), 0);
    // A second Close fails the same way, so each handle closes once.
    EXPECT_EQ(key.Close(), platform::kRegInvalidHandle);
}

TEST_F(RegistryKeyTest, OpenDoesNotCreateAndNamesCompareWithoutCase) {
    RegistryKey other;
    // Opening a missing key returns 2 and does not create it.
    EXPECT_EQ(other.Open(kHkeyLocalMachine, "Software\\Nowhere"), 2);
    ASSERT_EQ(key.WriteDword("Logging", 5), 0);
    // Key and value names match regardless of case.
    ASSERT_EQ(other.Open(kHkeyLocalMachine, "SOFTWARE\\test"), 0);
    std::uint32_t number = 0;
    EXPECT_EQ(other.ReadDword("LOGGING", number), 0);
    EXPECT_EQ(number, 5u);
}

}  // namespace
