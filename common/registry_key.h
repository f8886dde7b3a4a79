#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_store.h"

// One open registry key with typed reads and writes. Every operation returns
// the registry error code (0 for success) and never raises; a read that fails
// leaves its target as it was, so callers preset their defaults.
class RegistryKey {
  public:
    RegistryKey() = default;
    virtual ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opening another key with the same object closes the one it held.
    long Open(platform::RegHandle root, const std::string& path,
              std::uint32_t access = platform::kKeyReadWrite);
    long Create(platform::RegHandle root, const std::string& path,
                std::uint32_t access = platform::kKeyReadWrite);
    // Forgets the key only when the close succeeded.
    long Close();

    long ReadString(const std::string& name, std::string& target, std::uint32_t* type = nullptr);
    long ReadDword(const std::string& name, std::uint32_t& target, std::uint32_t* type = nullptr);
    // Empties the list first, also when the read fails.
    long ReadStringList(const std::string& name, std::vector<std::string>& target,
                        std::uint32_t* type = nullptr);

    long WriteString(const std::string& name, const std::string& text);
    long WriteDword(const std::string& name, std::uint32_t value);
    long WriteStringList(const std::string& name, const std::vector<std::string>& list);
    long Write(const platform::RegValue& value);

    // For the rare direct store calls the accessor does not wrap.
    platform::RegHandle Handle() const { return key_; }

  private:
    long Adopt(long code, platform::RegHandle opened);

    platform::RegHandle key_ = 0;
};

// The stored form of each kind of value, for writes gathered into one change.
platform::RegValue StringValue(const std::string& name, const std::string& text);
platform::RegValue DwordValue(const std::string& name, std::uint32_t value);
// Each string followed by a zero byte, then one more; an empty list is two.
platform::RegValue StringListValue(const std::string& name, const std::vector<std::string>& list);
