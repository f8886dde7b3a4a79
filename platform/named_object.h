#pragma once

#include <memory>
#include <string>

namespace platform {

// A system-wide named object: a lock file in the named objects' directory
// (install_layout.h), held with flock(2). The object exists while some process holds
// the lock, so it disappears when the holder exits or is killed.
class NamedObject {
  public:
    enum class Outcome { kCreated, kAlreadyExists, kFailed };

    // Creates the object and holds it until destruction. kAlreadyExists when
    // another holder (in any process) has it; kFailed (with errno set) when
    // the lock file cannot be made, in which case nothing is held.
    static Outcome Create(const std::string& name, std::unique_ptr<NamedObject>* held);

    // The object as a named mutex: waits until no other holder has it, then
    // holds it until destruction. kFailed (with errno set) when the lock file
    // cannot be made.
    static Outcome Acquire(const std::string& name, std::unique_ptr<NamedObject>* held);

    ~NamedObject();
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

  private:
    explicit NamedObject(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace platform
