// The credential scrambler and Base64.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/encrypter.h"

namespace {

TEST(Encrypter, EveryLengthAndEveryByteComesBack) {
    Encrypter scrambler(kCredentialKey);
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    for (std::size_t length = 0; length <= 30; ++length) {
        std::string plain = all.substr(100, length);
        std::string scrambled = scrambler.Encrypt(plain);
        EXPECT_EQ(scrambled.size(), 2 * length);
        EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(scrambler.Decrypt(scrambled), plain);
    }
    std::string scrambled = scrambler.Encrypt(all);
    EXPECT_EQ(scrambler.Decrypt(scrambled), all);
}

TEST(Encrypter, KnownValuesAndKeyPairReuseAtTheTwelfthCharacter) {
    Encrypter scrambler(kCredentialKey);
    // (('d' + 'Q') mod 256) xor 'u' = 0xC0, and so on through the key pairs.
    EXPECT_EQ(scrambler.Encrypt("demo"), "C0ABACB5");
    std::string scrambled = scrambler.Encrypt("xxxxxxxxxxxx");   // twelve equal characters
    EXPECT_EQ(scrambled.substr(0, 2), scrambled.substr(22, 2));  // 1st and 12th
    EXPECT_NE(scrambled.substr(0, 2), scrambled.substr(2, 2));   // 1st and 2nd
}

TEST(Encrypter, EveryCallStartsAfreshAtTheKeysBeginning) {
    Encrypter scrambler(kCredentialKey);
    std::string first = scrambler.Encrypt("password");
    scrambler.Encrypt("something else entirely");
    EXPECT_EQ(scrambler.Encrypt("password"), first);
}

TEST(Encrypter, OddAndEmptyInputs) {
    Encrypter scrambler(kCredentialKey);
    EXPECT_EQ(scrambler.Encrypt(""), "");
    EXPECT_EQ(scrambler.Decrypt(""), "");
    EXPECT_EQ(scrambler.Decrypt("A"), "");
    EXPECT_EQ(scrambler.Decrypt("C0ABACB5F"), "demo");  // the lone last character is ignored
}

TEST(Encrypter, AZeroByteEndsThePlainText) {
    Encrypter scrambler(kCredentialKey);
    // "24" is 'Q' xor 'u', which unscrambles to 0 at the first position; "0C"
    // is 'i' xor 'e', the zero of the second.
    EXPECT_EQ(scrambler.Decrypt("24ABACB5"), "");
    EXPECT_EQ(scrambler.Decrypt("C00CACB5"), "d");
}

struct Base64Case {
    std::string plain;
    std::string encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::vector<Base64Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Username:", "VXNlcm5hbWU6"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Base64Case& test : cases) {
        EXPECT_EQ(Base64Encode(test.plain), test.encoded);
        EXPECT_EQ(Base64Decode(test.encoded), test.plain);
    }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
    EXPECT_EQ(Base64Decode("Zm9v Zm9v"), "foo");
    EXPECT_EQ(Base64Decode("Zm9vYg==Zm9v"), "foob");
    EXPECT_EQ(Base64Decode("VXNlcm5hbWU6\r\n"), "Username:");
    EXPECT_EQ(Base64Decode("!"), "");
}

}  // namespace
