#pragma once

#include <string>

// The keyed scrambling of stored credentials: each byte is shifted and
// masked by a pair of key characters and written as two upper-case hex
// digits. It keeps credentials from being read at a glance; it is not
// encryption.
class Encrypter {
  public:
    explicit Encrypter(std::string key) : key_(std::move(key)) {}
    virtual ~Encrypter() = default;

    // Both return the object's output, valid until the next call.
    const std::string& Encrypt(const std::string& plain);
    // A lone last character is ignored; a zero byte ends the plain text.
    const std::string& Decrypt(const std::string& scrambled);

  private:
    std::string key_;
    std::string output_;
};

// The key of every scrambled setting.
inline constexpr const char* kCredentialKey = "QuietMeadowLanternKeys";
