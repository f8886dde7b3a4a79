#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at path with text as one step: the text goes to a new
// file of a name of its own beside it (made exclusively, so no other file or
// link is ever written through), is synced, given mode and renamed over
// path, and the directory is synced so that the rename survives a crash. A
// crash at any moment leaves the old file or the new one, never a torn one.
// False (with nothing changed) when any step fails. An owner or group other
// than -1 is given to the new file before the rename: what root writes in
// place of a service user's file stays that user's.
bool ReplaceFileAtomically(const std::string& path, std::string_view text, mode_t mode,
                           uid_t owner = static_cast<uid_t>(-1),
                           gid_t group = static_cast<gid_t>(-1));

// Opens path for appending, made with mode if it is not there (never through
// a symbolic link); a new file's directory is synced, so that what is synced
// into it stays after a crash. -1 when it cannot be opened.
int OpenForAppending(const std::string& path, mode_t mode);

// Writes all of text, going on after interruptions; false on an error.
bool WriteAll(int descriptor, std::string_view text);

// Syncs a directory, so that a file made or renamed in it stays after a crash.
void SyncDirectory(const std::string& directory);

// The directory part of path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace platform
