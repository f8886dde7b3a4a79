// Line reading over any byte stream: every call stores at most size - 1
// characters and ends with the peer's close (10057).
#include <cstring>
#include <vector>

#include "collector/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kLargestInput) {
        return 0;
    }
    std::size_t lineSize = 1 + data[0] % 64;  // small buffers reach the edges
    SocketFeed feed(data + 1, size - 1);
    WinSocket stream(feed.Reader());
    std::vector<char> buffer(lineSize + 1, '#');
    std::size_t total = 0;
    try {
        for (;;) {
            bool complete = false;
            std::size_t length = stream.ReadLine(buffer.data(), lineSize, complete);
            if (length > lineSize - 1 || buffer[length] != '\0' || buffer[lineSize] != '#') {
                __builtin_trap();
            }
            total += length;
            if (lineSize == 1) {
                break;  // reads nothing: would never reach the end
            }
        }
    } catch (int error) {
        if (error != 10057) {
            __builtin_trap();
        }
    }
    return total <= size ? 0 : (__builtin_trap(), 0);
}
