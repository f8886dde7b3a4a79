/*
 * Builds the LoginStep values mechanisms return, and gives the framings GoesOn to log a give-up
 * and WithRefusal to add a mechanism's refusal to an error line.
 */
#include "collector/login/login_mechanism.h"

#include <cstdarg>
#include <cstdio>

#include "common/event_log.h"

LoginStep LoginStep::Answer(std::string response) {
    std::string logged = "> " + response;
    return Answer(std::move(response), std::move(logged));
}

LoginStep LoginStep::Answer(std::string response, std::string logged) {
    LoginStep step;
    step.kind = Kind::kAnswer;
    step.line = std::move(response);
    step.shown = std::move(logged);
    return step;
}

LoginStep LoginStep::GiveUp() {
    LoginStep step;
    step.kind = Kind::kGiveUp;
    return step;
}

LoginStep LoginStep::GiveUp(const char* format, ...) {
    LoginStep step = GiveUp();
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf measures and uses up arguments, so the copy serves the second, which
    // writes into a buffer one larger for the terminating NUL, dropped after.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A format giving empty text leaves why empty, so GoesOn logs nothing.
    if (length > 0) {
        step.why.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(step.why.data(), step.why.size(), format, again);
        step.why.pop_back();
    }
    va_end(again);
    return step;
}

bool GoesOn(const LoginStep& step, EventLog& log) {
    if (step.kind != LoginStep::Kind::kGiveUp) {
        return true;
    }
    if (!step.why.empty()) {
        LogFormat(log, kLogError, "%s", step.why.c_str());
    }
    return false;
}

std::string WithRefusal(const std::string& reply, const LoginMechanism& mechanism) {
    const std::string refusal = mechanism.Refusal();
    return refusal.empty() ? reply : reply + " (status " + refusal + ")";
}
