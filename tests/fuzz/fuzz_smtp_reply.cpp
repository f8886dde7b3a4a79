// SMTP replies from any server: a code, never a crash or an endless read.
#include "collector/smtp/smtp_client.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLargestInput) {
        return 0;
    }
    SocketFeed feed(data, size);
    WinSocket stream(feed.Reader());
    EventLog log;
    GlobalSettings settings;
    SmtpClient client(stream, settings, log);
    try {
        for (;;) {
            std::string reply;
            int code = client.ReadSmtpReply(reply);
            if (code < 0 || reply.size() > 1000 * 256) {
                __builtin_trap();
            }
        }
    } catch (int) {
        // the end of the input
    }
    return 0;
}
