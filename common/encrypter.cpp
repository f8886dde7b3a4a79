#include "common/encrypter.h"

namespace {

// Walks the key two characters per byte, starting afresh with every call.
class KeyPairs {
  public:
    explicit KeyPairs(const std::string& key) : key_(key) {}

    unsigned First() const { return Character(position_); }
    unsigned Second() const { return Character((position_ + 1) % key_.size()); }
    void Advance() { position_ = (position_ + 2) % key_.size(); }

  private:
    unsigned Character(std::size_t index) const { return static_cast<unsigned char>(key_[index]); }

    const std::string& key_;
    std::size_t position_ = 0;
};

// The writer only makes upper-case digits; anything else is taken by the same
// arithmetic, which gives a wrong but harmless value.
unsigned DigitValue(char digit) {
    unsigned code = static_cast<unsigned char>(digit);
    return code >= '0' && code <= '9' ? code - 48 : code - 55;
}

}  // namespace

const std::string& Encrypter::Encrypt(const std::string& plain) {
    static const char kHex[] = "0123456789ABCDEF";
    output_.clear();
    if (key_.empty()) {
        return output_;
    }
    output_.reserve(plain.size() * 2);
    KeyPairs pairs(key_);
    for (char byte : plain) {
        unsigned scrambled =
            ((static_cast<unsigned char>(byte) + pairs.First()) & 0xff) ^ pairs.Second();
        output_.push_back(kHex[scrambled >> 4]);
        output_.push_back(kHex[scrambled & 0x0f]);
        pairs.Advance();
    }
    return output_;
}

const std::string& Encrypter::Decrypt(const std::string& scrambled) {
    output_.clear();
    if (key_.empty()) {
        return output_;
    }
    KeyPairs pairs(key_);
    for (std::size_t i = 0; i + 1 < scrambled.size(); i += 2) {
        unsigned value = (16 * DigitValue(scrambled[i]) + DigitValue(scrambled[i + 1])) & 0xff;
        unsigned plain = ((value ^ pairs.Second()) - pairs.First()) & 0xff;
        if (plain == 0) {
            break;  // the plain text was zero-terminated: a zero ends it
        }
        output_.push_back(static_cast<char>(plain));
        pairs.Advance();
    }
    return output_;
}
