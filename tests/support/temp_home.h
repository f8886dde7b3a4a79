#pragma once

#include <string>

// A private machine for one test: a fresh temporary directory that holds the
// registry hives and named objects (GANNET_HOME points at it while the object
// lives) and is removed with everything in it afterwards.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
