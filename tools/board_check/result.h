// The outcome of a check: one record per step, each with a one-line summary,
// the fix to look for when it fails and the details (registers, lines of the
// library) behind it; and how it is written, as a report or as JSON.
#ifndef VM415K_TOOLS_BOARD_CHECK_RESULT_H
#define VM415K_TOOLS_BOARD_CHECK_RESULT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "tools/board_check/board_check.h"

namespace bc {

enum class StepStatus : uint8_t { Skipped, Pass, Fail };

enum StepId : uint8_t {
    kStepNode,      // the device node exists and opens read-write
    kStepAnswer,    // the sensor answers at its address
    kStepBringUp,   // vm415k_init: every write acknowledged
    kStepReadBack,  // the registers hold what bring-up wrote last
    kStepPerFrame,  // the AE callbacks' writes, as the firmware performs them
    kStepCount
};

constexpr size_t kMaxDetails = 32;
constexpr size_t kTextSize = 320;

struct Step {
    StepStatus status = StepStatus::Skipped;
    char summary[kTextSize] = {};
    char fix[kTextSize] = {};
    char details[kMaxDetails][kTextSize] = {};
    unsigned detail_count = 0;
    unsigned details_dropped = 0; // beyond kMaxDetails
};

struct CheckResult {
    const char *library = nullptr;
    unsigned bus = 0;
    int32_t pipe = 0;
    const vm415k::sensor::SensorMode *mode = &vm415k::sensor::kModeDefault;
    bool setup_failed = false;
    char setup_error[kTextSize] = {};
    char setup_fix[kTextSize] = {}; // what to do about it, where the check knows

    Step steps[kStepCount];
};

const char *step_name(StepId id);

#if defined(__GNUC__)
#define BC_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define BC_PRINTF(fmt, args)
#endif

void step_pass(Step &s, const char *fmt, ...) BC_PRINTF(2, 3);
void step_fail(Step &s, const char *fix, const char *fmt, ...) BC_PRINTF(3, 4);
void step_detail(Step &s, const char *fmt, ...) BC_PRINTF(2, 3);
void setup_error(CheckResult &r, const char *fmt, ...) BC_PRINTF(2, 3);
void setup_fix(CheckResult &r, const char *fmt, ...) BC_PRINTF(2, 3);

// The first failed step, or kStepCount when none failed.
StepId first_failure(const CheckResult &r);
int exit_status(const CheckResult &r);

void write_report(const CheckResult &r, FILE *out);
void write_json(const CheckResult &r, FILE *out);
// s as a JSON string: quotes, backslashes and control characters escaped,
// bytes that are not well-formed UTF-8 replaced by U+FFFD.
void json_string(FILE *out, const char *s);

// A usage error as the JSON object of a run that could not start.
void write_usage_error_json(const char *why, FILE *out);

// The length of the longest well-formed UTF-8 text at the start of s[0, len),
// and of s's well-formed sequence at s (0: not one). Texts cut to a buffer are
// cut back to a character boundary with these.
size_t utf8_sequence(const unsigned char *s, size_t len);
// Cuts s (a C string filled by a bounded format) back so that it does not
// end inside a character.
void utf8_cut_partial(char *s);

} // namespace bc

#endif
