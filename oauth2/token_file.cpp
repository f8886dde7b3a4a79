/*
 * Keeps a TokenFile as a versioned JSON object and reads it back with every field checked.
 * FormatTokenFile writes optional members only when non-empty, and ParseTokenFile reads absent
 * ones as empty, so the two round-trip. LockedTokenFile::Open opens, checks, locks and parses a
 * file, holding the descriptor and its flock until the object is destroyed. Replace then swaps in
 * a new file through ReplaceFileAtomically. WriteNewTokenFile writes without any lock.
 */
#include "oauth2/token_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "oauth2/https_client.h"
#include "oauth2/server_answer.h"
#include "platform/atomic_file.h"

namespace {

using nlohmann::json;

constexpr int kFormatVersion = 1;
constexpr mode_t kTokenFileMode = 0600;

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The member name as a string, or false.
bool Member(const json& object, const char* name, bool required, std::string& value,
            std::string& why) {
    auto found = object.find(name);
    if (found == object.end()) {
        if (required) {
            why = std::string("it has no ") + name;
        }
        // Clearing an absent optional member keeps a reused TokenFile from carrying a value from
        // an earlier parse.
        value.clear();
        return !required;
    }
    if (!found->is_string()) {
        why = std::string(name) + " is not a text";
        return false;
    }
    value = found->get<std::string>();
    return true;
}

Problem Unusable(const std::string& path, const std::string& what) {
    return {kOauth2BadFile, path + ": " + what};
}

Problem ReadAll(int descriptor, const std::string& path, std::string& text) {
    char buffer[8192];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Unusable(path, std::string("cannot be read: ") + std::strerror(errno));
        }
        if (count == 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each chunk, so at most kLargestTokenFile plus one buffer is held before
        // giving up.
        if (text.size() > kLargestTokenFile) {
            return Unusable(path, "is no token file of gannet-oauth2 (too large); run init again");
        }
    }
}

// Whose a replacement must be: the old file's owner and group when root
// writes it; a user other than root can only write files of its own.
void KeptOwner(const struct stat& info, uid_t& owner, gid_t& group) {
    const bool root = geteuid() == 0;
    // -1 makes fchown change nothing, so a file rewritten by a user other than root becomes that
    // user's.
    owner = root ? info.st_uid : static_cast<uid_t>(-1);
    group = root ? info.st_gid : static_cast<gid_t>(-1);
}

Problem Write(const std::string& path, const TokenFile& file, uid_t owner, gid_t group) {
    if (!platform::ReplaceFileAtomically(path, FormatTokenFile(file), kTokenFileMode, owner,
                                         group)) {
        return Unusable(path, std::string("cannot be written: ") + std::strerror(errno));
    }
    return {};
}

}  // namespace

std::string FormatTokenFile(const TokenFile& file) {
    json object = {
        {"gannet_oauth2", kFormatVersion},
        {"provider", file.provider},
        {"client_id", file.clientId},
        {"token_url", file.tokenUrl},
        {"scope", file.scope},
        {"access_token", file.accessToken},
        {"expires_at", file.expiresAt},
    };
    if (!file.clientSecret.empty()) {
        object["client_secret"] = file.clientSecret;
    }
    if (!file.caFile.empty()) {
        object["ca_file"] = file.caFile;
    }
    if (!file.refreshToken.empty()) {
        object["refresh_token"] = file.refreshToken;
    }
    // Indent of two, non-ASCII left unescaped, and invalid UTF-8 replaced rather than thrown on,
    // so odd bytes in a field do not stop the write.
    return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool ParseTokenFile(std::string_view text, TokenFile& file, std::string& why) {
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) {
        why = "it is not a JSON object";
        return false;
    }
    auto version = object.find("gannet_oauth2");
    // Only the integer 1 passes: a string "1" or a float is refused.
    if (version == object.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != kFormatVersion) {
        why = "it is not of format 1 (no \"gannet_oauth2\": 1)";
        return false;
    }
    // Stops at the first failure, so why names only that one, and fields read before it stay set
    // in file.
    if (!Member(object, "provider", true, file.provider, why) ||
        !Member(object, "client_id", true, file.clientId, why) ||
        !Member(object, "client_secret", false, file.clientSecret, why) ||
        !Member(object, "token_url", true, file.tokenUrl, why) ||
        !Member(object, "scope", true, file.scope, why) ||
        !Member(object, "ca_file", false, file.caFile, why) ||
        !Member(object, "access_token", true, file.accessToken, why) ||
        !Member(object, "refresh_token", false, file.refreshToken, why)) {
        return false;
    }
    auto expiresAt = object.find("expires_at");
    if (expiresAt == object.end() || !expiresAt->is_number_integer()) {
        why = "expires_at is not a whole number";
        return false;
    }
    file.expiresAt = expiresAt->get<std::int64_t>();
    // Only client_id must be non-empty; provider and scope may be empty.
    if (file.clientId.empty()) {
        why = "client_id is empty";
        return false;
    }
    if (!IsHttpsUrl(file.tokenUrl)) {
        why = "token_url is not an https:// URL";
        return false;
    }
    if (!IsTokenText(file.accessToken) ||
        (!file.refreshToken.empty() && !IsTokenText(file.refreshToken))) {
        why = "a token holds blanks or control characters";
        return false;
    }
    return true;
}

LockedTokenFile::~LockedTokenFile() {
    if (descriptor_ >= 0) {
        // Closing also releases the flock taken in Open.
        close(descriptor_);
    }
}

Problem LockedTokenFile::Open(const std::string& path, TokenFile& file) {
    path_ = path;
    // The file is locked, then checked to be still the one at path: a run
    // that replaced it meanwhile left the lock on the old one.
    for (;;) {
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            return Unusable(path, std::string("cannot be opened: ") + std::strerror(errno));
        }
        struct stat info {};
        if (fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
            // Error returns leave descriptor_ open; the destructor closes it.
            return Unusable(path, "is not a regular file");
        }
        // Any group or other bit refuses the file: 0640 is refused, while 0600 and 0400 pass.
        if ((info.st_mode & 077) != 0) {
            return {kOauth2OpenFile,
                    path + ": may be read or written by its group or others (mode " +
                        ModeText(info.st_mode) + "); make it its owner's alone: chmod 600 " + path};
        }
        // Blocks while another run holds the lock; a signal only restarts the wait.
        while (flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return Unusable(path, std::string("cannot be locked: ") + std::strerror(errno));
            }
        }
        struct stat now {};
        // Replace in another run renames a new file over path, leaving the lock just taken on a
        // file no longer there; matching device and inode shows it still is. A failed stat, as
        // after removal, also retries, and the next open reports the error.
        if (stat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
            now.st_ino == info.st_ino) {
            // Owner and group come from the locked file, so Replace gives them to the file it
            // writes.
            KeptOwner(info, owner_, group_);
            break;
        }
        close(descriptor_);
        descriptor_ = -1;
    }
    std::string text;
    if (Problem problem = ReadAll(descriptor_, path, text)) {
        return problem;
    }
    std::string why;
    if (!ParseTokenFile(text, file, why)) {
        return Unusable(path, "is no token file of gannet-oauth2 (" + why + "); run init again");
    }
    return {};
}

Problem LockedTokenFile::Replace(const TokenFile& file) const {
    // Needs a successful Open for path_, owner_ and group_. The rename leaves descriptor_ holding
    // the lock on the old file, which is why Open re-checks the inode.
    return Write(path_, file, owner_, group_);
}

Problem WriteNewTokenFile(const std::string& path, const TokenFile& file) {
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    struct stat info {};
    // With no file at path, stat fails and both stay -1, so the new file belongs to the writer.
    if (stat(path.c_str(), &info) == 0) {
        KeptOwner(info, owner, group);
    }
    return Write(path, file, owner, group);
}
