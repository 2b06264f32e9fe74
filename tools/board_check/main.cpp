// vm415k-check: see board_check.h and the manual page vm415k-check(1).
#include <stdio.h>

#include "tools/board_check/board_check.h"

int main(int argc, char **argv)
{
    bc::Options opt;
    char why[256];
    switch (bc::parse_options(argc, argv, opt, why, sizeof why)) {
    case bc::ParseResult::Help:
        bc::print_usage(stdout);
        return bc::kExitPass;
    case bc::ParseResult::Version:
        bc::print_version(stdout);
        return bc::kExitPass;
    case bc::ParseResult::Error:
        fprintf(stderr, "vm415k-check: %s (--help lists the options)\n", why);
        return bc::kExitSetup;
    case bc::ParseResult::Run:
        break;
    }
    return bc::run_check(opt, stdout);
}
