#pragma once

#include <string>

namespace platform {

// On an installed system the collector's state and logs belong to its
// service user. When root starts the collector there, it becomes that user
// before it touches any of them, so that no file of root's is left where the
// service must write later (it first makes the named objects' directory,
// which lies where only root may make it). Nothing changes for any other
// account, for a program not installed among the system's programs, or where
// the service user does not exist. False (errno set) when root could not
// become the service user.
bool BecomeServiceUser();

// A file that root has just made in a directory of another account (the
// service user's log directory) is given to that account and the directory's
// group, so that the service can go on appending to it.
void HandToDirectoryOwner(int descriptor, const std::string& directory);

}  // namespace platform
