#pragma once

// Shared set-up of the fuzz targets that include it (one per program): a
// private machine whose day log is switched off (so that a million inputs do
// not fill a disk with lines), and a connected socket that delivers the input
// and then the peer's close.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string& MachineDirectory() {
    static std::string directory;
    return directory;
}

inline void QuietMachine() {
    char directory[] = "/tmp/gannet-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        std::abort();
    }
    MachineDirectory() = directory;
    std::atexit([] { std::filesystem::remove_all(MachineDirectory()); });
    setenv("GANNET_HOME", directory, 1);
    std::ofstream hive(std::string(directory) + "/machine.reg");
    hive << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Larchmont Software "
            "Ltd\\Gannet\\Parameters]\n"
            "\"Logging\"=dword:00000000\n\"LogPath\"=\""
         << directory << "\"\n";
}

// Every target that includes this file runs on the quiet machine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietMachine();
    return 0;
}

// The input, as a peer would send it before closing its side. The other end
// stays open for whatever the code under test sends back.
class SocketFeed {
  public:
    SocketFeed(const std::uint8_t* data, std::size_t size) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) {
            std::abort();
        }
        int room = 1 << 20;
        setsockopt(ends_[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t count = send(ends_[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                std::abort();  // inputs are kept below the socket's buffer
            }
            sent += static_cast<std::size_t>(count);
        }
        shutdown(ends_[1], SHUT_WR);
    }
    ~SocketFeed() { close(ends_[1]); }
    SocketFeed(const SocketFeed&) = delete;
    SocketFeed& operator=(const SocketFeed&) = delete;

    // The end to read from; the WinSocket that takes it over closes it.
    int Reader() const { return ends_[0]; }

  private:
    int ends_[2];
};

// Inputs larger than this are not tried (the socket's buffer must hold them).
inline constexpr std::size_t kLargestInput = 128 * 1024;
