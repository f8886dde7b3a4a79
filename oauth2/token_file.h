#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "oauth2/oauth2_status.h"

// What gannet-oauth2 keeps for one account: where and as whom it asks for
// tokens, and the tokens themselves. Stored as a JSON object, mode 0600.
struct TokenFile {
    std::string provider;  // microsoft, google or custom: for the reader's sake
    std::string clientId;
    std::string clientSecret;  // empty for a public client
    std::string tokenUrl;      // https:// only
    std::string scope;
    std::string caFile;  // empty: the system's certificate authorities
    std::string accessToken;
    std::string refreshToken;    // empty when the server gave none
    std::int64_t expiresAt = 0;  // seconds since the epoch
};

// Files larger than this are not token files.
inline constexpr std::size_t kLargestTokenFile = 256 * 1024;

std::string FormatTokenFile(const TokenFile& file);

// True with the fields when text is a whole token file; otherwise false with
// what is wrong.
bool ParseTokenFile(std::string_view text, TokenFile& file, std::string& why);

// An open token file, locked against a second gannet-oauth2 of the same
// file until the object goes, so that two runs never both spend the refresh
// token. Closed (and unlocked) when the object goes.
class LockedTokenFile {
  public:
    LockedTokenFile() = default;
    ~LockedTokenFile();
    LockedTokenFile(const LockedTokenFile&) = delete;
    LockedTokenFile& operator=(const LockedTokenFile&) = delete;

    // Opens, locks and reads path: refused when it may be read or written by
    // group or others (kOauth2OpenFile), when it cannot be read or is no
    // token file (kOauth2BadFile).
    Problem Open(const std::string& path, TokenFile& file);

    // Replaces the file with file's fields in one step (temporary file
    // beside it, synced, renamed), mode 0600, keeping its owner and group.
    Problem Replace(const TokenFile& file) const;

  private:
    std::string path_;
    int descriptor_ = -1;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// Writes a new token file at path in one step, mode 0600; a file already
// there is replaced and keeps its owner and group.
Problem WriteNewTokenFile(const std::string& path, const TokenFile& file);
