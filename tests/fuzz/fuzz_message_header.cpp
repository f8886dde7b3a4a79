// A whole RETR response from any server through the header reader, with the
// sender and routing rules applied to every header line, then the body.
#include "collector/pop3/dot_unstuffed_message.h"
#include "collector/pop3/pop_connection.h"
#include "collector/relay/address_parsing.h"
#include "collector/relay/header_reader.h"
#include "collector/relay/routing_rules.h"
#include "common/event_log.h"
#include "net/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Larger inputs are skipped because SocketFeed must write the whole input into the socket's
    // buffer before any read starts, and aborts if it cannot.
    if (size > kLargestInput) {
        return 0;
    }
    SocketFeed feed(data, size);
    WinSocket stream(feed.Reader());
    EventLog log;
    const std::string server = "pop.example.com";
    PopConnection pop(stream, server, log);
    RoutingRules rules({"X-Envelope-To:", "Received: * for *", "To/Cc:"}, {"!*@spam.*", "*"}, ".x",
                       "example.com", log);
    RecipientState state;
    // Reads pass through a chain: the header reader pulls from the message, which pulls from the
    // POP connection over the fed socket.
    DotUnstuffedMessage message(pop);
    HeaderReader reader(message);
    std::string line;
    std::size_t header = 0;
    HeaderReader::Result result;
    // The loop stops at the first result other than kLine, and only kEndOfHeader lets the body be
    // read below.
    while ((result = reader.NextHeaderLine(line)) == HeaderReader::Result::kLine) {
        // Sums the header text handed out, so that the final check can bound it against the input.
        header += line.size();
        ParseAddress(line, log);
        rules.ScanRoutingField(line, "postmaster", state);
    }
    // Every recipient gathered from the routing fields must fit within kMaxAddressLength.
    for (const std::string& recipient : state.recipients) {
        if (recipient.size() > kMaxAddressLength) {
            __builtin_trap();
        }
    }
    if (result == HeaderReader::Result::kEndOfHeader) {
        while (reader.NextBodyPiece(line) == HeaderReader::Result::kLine) {
            // Each body piece must stay within 383 bytes, whatever line lengths the server sent.
            if (line.size() > 383) {
                __builtin_trap();
            }
        }
    }
    // The header text may total at most twice the input plus two; for a 10-byte input that is 22
    // bytes.
    return header <= 2 * size + 2 ? 0 : (__builtin_trap(), 0);
}
