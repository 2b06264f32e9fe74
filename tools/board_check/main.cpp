// vm415k-check: see board_check.h and the manual page vm415k-check(1).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "host/capture.h"
#include "tools/board_check/board_check.h"
#include "tools/board_check/result.h"
#include "tools/board_check/status.h"

namespace {

// Whether --json is among the arguments, for a usage error that still
// answers in JSON.
bool wants_json(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--json") == 0) {
            return true;
        }
    }
    return false;
}

// The report reached standard output in full, or the user learns why not
// (on standard error, where that is open) and the exit status says so.
int finish_report(int status, bool stdout_closed)
{
    const bool flushed = fflush(stdout) == 0 && ferror(stdout) == 0;
    if (!stdout_closed && flushed) {
        return status;
    }
    const char *why = stdout_closed ? "standard output is closed" : strerror(errno);
    fprintf(stderr, "vm415k-check: the report could not be written: %s\n", why);
    fflush(stderr);
    return bc::kExitSetup;
}

} // namespace

int main(int argc, char **argv)
{
    // A reader that goes away makes writing the report fail with EPIPE,
    // reported like any other failed write, instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    // Descriptors 0 to 2 closed at start are held on /dev/null, so that no
    // bus descriptor of the library or the check lands on them.
    bool closed[3] = {};
    host::reserve_standard_descriptors(closed);

    bc::Options opt;
    char why[256];
    int status = bc::kExitPass;
    switch (bc::parse_options(argc, argv, opt, why, sizeof why)) {
    case bc::ParseResult::Help:
        bc::print_usage(stdout);
        break;
    case bc::ParseResult::Version:
        bc::print_version(stdout);
        break;
    case bc::ParseResult::Error:
        if (wants_json(argc, argv)) {
            bc::write_usage_error_json(why, stdout);
            status = finish_report(bc::kExitSetup, closed[1]);
        } else {
            status = bc::kExitSetup;
        }
        fprintf(stderr, "vm415k-check: %s (--help lists the options)\n", why);
        return status;
    case bc::ParseResult::Run:
        status = opt.status ? bc::run_status(opt, stdout) : bc::run_check(opt, stdout);
        break;
    }
    return finish_report(status, closed[1]);
}
