/*
 * Compiles a pattern with PCRE2 once and then matches it many times, reusing a match context, an
 * optional JIT stack and one match data block that the constructor makes and every Search shares.
 * A failed compile leaves code_ null with PCRE2's message and offset stored, and Search checks
 * Valid() before touching parts_. Search maps PCRE2's results onto three outcomes: a match with
 * its byte range, no match, or a limit reached. The destructor frees the Parts before the compiled
 * code.
 */
#include "logviewer/model/regular_expression.h"

// This must come before pcre2.h so that the generic names such as pcre2_compile resolve to the
// 8-bit library, matching lines read as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

// What a compiled expression needs to match: a match context with the limit
// and a JIT stack, and the match data, all made once.
struct RegularExpression::Parts {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_data* data = nullptr;
    bool jit = false;

    ~Parts() {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
};

namespace {

// The JIT stack starts at 32 KiB and may grow to 1 MiB; running out of it makes the match fail,
// and Search reports that as kTooCostly.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMost = 1024 * 1024;

pcre2_code* Code(void* code) {
    return static_cast<pcre2_code*>(code);
}

}  // namespace

RegularExpression::RegularExpression(std::string_view text, bool matchCase) {
    int errorCode = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                     matchCase ? 0 : PCRE2_CASELESS, &errorCode, &offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        // A negative return from PCRE2 leaves Error() empty rather than copying an undefined
        // length.
        const int length = pcre2_get_error_message(errorCode, message, sizeof message);
        error_.assign(reinterpret_cast<const char*>(message),
                      length > 0 ? static_cast<std::size_t>(length) : 0);
        errorOffset_ = offset;
        return;
    }
    code_ = code;
    parts_ = std::make_unique<Parts>();
    // pcre2_jit_compile returns 0 on success; where the JIT is unavailable or fails, jit stays
    // false and Search uses the interpreter.
    parts_->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    parts_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(parts_->context, kMatchLimit);
    // The depth limit takes the same value, so deep recursion also ends in kTooCostly instead of
    // exhausting memory.
    pcre2_set_depth_limit(parts_->context, kMatchLimit);
    if (parts_->jit) {
        parts_->stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr);
        // Without this assignment, pcre2_jit_match would use PCRE2's small default stack rather
        // than the one that can grow to kJitStackMost.
        pcre2_jit_stack_assign(parts_->context, nullptr, parts_->stack);
    }
    // The match data is sized from the pattern's captures, and each Search overwrites its ovector.
    parts_->data = pcre2_match_data_create_from_pattern(code, nullptr);
}

RegularExpression::~RegularExpression() {
    // Parts is released explicitly before the code; on a failed compile code_ is null, and
    // pcre2_code_free ignores null.
    parts_.reset();
    pcre2_code_free(Code(code_));
}

std::string RegularExpression::Complaint() const {
    return error_ + " at offset " + std::to_string(errorOffset_);
}

RegularExpression::Result RegularExpression::Search(std::string_view subject, std::size_t from,
                                                    std::size_t* start, std::size_t* end,
                                                    Options options) const {
    // A from equal to the subject's size is still searched, so an empty match or '$' can be found
    // at the very end.
    if (!Valid() || from > subject.size()) {
        return Result::kNoMatch;
    }
    const uint32_t flags = (options.notEmpty ? PCRE2_NOTEMPTY : 0u) |
                           (options.notBol ? PCRE2_NOTBOL : 0u) |
                           (options.notEol ? PCRE2_NOTEOL : 0u);
    // An empty subject still needs a pointer PCRE2 may read.
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
    // pcre2_jit_match is used only when JIT compilation succeeded, since it requires JIT-compiled
    // code.
    const int result = parts_->jit ? pcre2_jit_match(Code(code_), bytes, subject.size(), from,
                                                     flags, parts_->data, parts_->context)
                                   : pcre2_match(Code(code_), bytes, subject.size(), from, flags,
                                                 parts_->data, parts_->context);
    if (result >= 0) {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(parts_->data);
        *start = vector[0];
        *end = std::max(vector[0], vector[1]);  // \K may end a match before its start
        return Result::kMatch;
    }
    if (result == PCRE2_ERROR_NOMATCH) {
        return Result::kNoMatch;
    }
    // The match limit, the depth limit, the JIT stack: each means the
    // expression costs too much on this subject.
    return Result::kTooCostly;
}
