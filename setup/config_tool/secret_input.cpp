/*
 * Reads one line of secret text, either from standard input or from the controlling terminal with
 * echo switched off, and strips its line end. For the terminal, ReadSecret opens /dev/tty itself,
 * saves its modes, turns echo off, prompts, reads through ReadLine, and then puts the saved modes
 * back before closing.
 */
#include "setup/config_tool/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Longer than any password a server takes; a longer line is refused rather
// than cut.
constexpr int kLongestLine = 4096;

std::optional<std::string> ReadLine(std::FILE* file, std::string* reason) {
    // fgets reads at most 4097 characters, so a line of 4096 characters still fits together with
    // its newline.
    char line[kLongestLine + 2];
    if (std::fgets(line, sizeof line, file) == nullptr) {
        *reason = "the input ended before a line was read";
        return std::nullopt;
    }
    std::string text(line);
    const bool ended = !text.empty() && text.back() == '\n';
    if (ended) {
        text.pop_back();
    }
    // A carriage return is dropped as well, so a CRLF line gives the same text as an LF line.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    // A line that fills the buffer without a newline is refused. For example, a 5000-character
    // line stops after 4097 characters with no newline and is rejected.
    if (!ended && text.size() >= kLongestLine) {
        *reason = "the line is longer than " + std::to_string(kLongestLine) + " characters";
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::string> ReadSecret(const std::string& prompt, SecretSource source,
                                      std::string* reason) {
    if (source == SecretSource::kStdin) {
        return ReadLine(stdin, reason);
    }
    const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) {
        *reason =
            "there is no terminal to ask on; give it on standard input with "
            "--password-stdin";
        return std::nullopt;
    }
    // From here the FILE owns the descriptor and fclose closes it; only a failed fdopen needs
    // close.
    std::FILE* file = fdopen(terminal, "r+");
    if (file == nullptr) {
        close(terminal);
        *reason = std::strerror(errno);
        return std::nullopt;
    }
    termios shown{};
    // When tcgetattr fails, the modes are never changed or restored.
    const bool isTerminal = tcgetattr(terminal, &shown) == 0;
    termios hidden = shown;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (isTerminal) {
        // TCSAFLUSH also discards anything typed before the prompt.
        tcsetattr(terminal, TCSAFLUSH, &hidden);
    }
    std::fputs(prompt.c_str(), file);
    std::fflush(file);
    std::optional<std::string> text = ReadLine(file, reason);
    if (isTerminal) {
        // The modes are restored even when the read failed.
        tcsetattr(terminal, TCSAFLUSH, &shown);
    }
    // This stands in for the Enter key that was not echoed.
    std::fputs("\n", file);
    std::fclose(file);
    return text;
}
