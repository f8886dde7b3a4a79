#pragma once

#include <string>

// One of the viewer's private temporary files (the filtered copy, the
// transfer copy): made in the temporary directory ($TMPDIR, else /tmp) under
// the prefix "hbl", readable by its owner only, and removed on every way out:
// the object's end, any exit of the process (also the one the display
// connection makes when the session ends), and the signals that end a
// program (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT) when they would end it.
// The file stays locked (flock) by the viewer that made it, so that a viewer
// starting later can tell the files of a viewer that was killed outright.
class PrivateTemporary {
  public:
    PrivateTemporary();
    ~PrivateTemporary();
    PrivateTemporary(const PrivateTemporary&) = delete;
    PrivateTemporary& operator=(const PrivateTemporary&) = delete;

    // Empty when no file could be made.
    const std::string& Path() const { return path_; }
    // Open for reading and writing; -1 when no file could be made.
    int Descriptor() const { return descriptor_; }

  private:
    std::string path_;
    int descriptor_ = -1;
    int slot_ = -1;  // in the list the exit and signal handlers remove
};

// Removes the temporary files of this user's viewers that no running viewer
// holds (left by one killed outright, or by a crash); once, at start. A file
// made in the last minute is left alone: its viewer may be about to lock it.
void RemoveStaleTemporaries();
