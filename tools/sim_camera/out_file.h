// The simulated camera's output files, written so that a run that is refused
// or fails leaves every file as it was: each is written to a temporary file
// in its own folder (so that the final rename stays within one file system)
// and takes its name only when the whole run has succeeded.
#ifndef VM415K_TOOLS_SIM_CAMERA_OUT_FILE_H
#define VM415K_TOOLS_SIM_CAMERA_OUT_FILE_H

#include <csignal>
#include <cstdio>
#include <string>

namespace simcam {

struct OutFile {
    const char *option = "";  // "--csv"
    std::string path;         // "" when the file was not asked for
    std::string temp;         // the temporary file beside it
    FILE *f = nullptr;
    bool write_failed = false;
};

// Checks the path (not a folder, a folder that takes a new file) by creating
// the temporary file. Nothing to do for an empty path. False with why.
bool out_open(OutFile &out, std::string &why);
// Appends; a failure is remembered for out_commit.
void out_write(OutFile &out, const std::string &text);
// Closes the temporary file and renames it into place. False with why.
bool out_commit(OutFile &out, std::string &why);
// Closes and removes the temporary file; the file named stays as it was.
void out_discard(OutFile &out);

// True when two paths name one file (the same folder and name).
bool same_file(const std::string &a, const std::string &b);

// SIGINT, SIGTERM and SIGHUP: the first sets *stop, so that the run can end
// and clean up; a second removes every temporary file still open and ends
// the process as the signal would.
void out_remove_on_signal(OutFile *const *files, int count, volatile sig_atomic_t *stop);

} // namespace simcam

#endif
