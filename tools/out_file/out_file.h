// A tool's output files, all or nothing: a run that is refused or fails on
// any of its outputs leaves every file as it was (the simulated camera's
// --csv, --plot and --trace, vm415k-trace's --csv and --plot).
//
// A regular file (or one yet to be made) is written to a temporary file in
// its own folder, so that the final rename stays within one file system,
// flushed to the disk, and takes its name only once every output of the run
// has been written that far. A name that is a symbolic link is followed: the
// file it leads to is replaced and the link stays. The new file keeps the
// mode and, where the process may set it, the owner of the file it replaces.
//
// What is not a regular file is never replaced: "-" is standard output, and a
// character device or a FIFO is written in place, as the run goes (a reader
// of a stream sees what the run wrote before it failed; the exit status
// says that it failed).
#ifndef VM415K_TOOLS_OUT_FILE_OUT_FILE_H
#define VM415K_TOOLS_OUT_FILE_OUT_FILE_H

#include <csignal>
#include <cstdio>
#include <string>

namespace vout {

enum class OutKind {
    None,    // not asked for
    Stdout,  // "-"
    Stream,  // a character device or a FIFO, written in place
    Regular, // replaced by a temporary file renamed over it
};

struct OutFile {
    const char *option = "";  // "--csv"
    std::string path;         // as given; "" when the file was not asked for
    OutKind kind = OutKind::None;
    std::string target;       // the file written or replaced (links followed)
    std::string temp;         // Regular: the temporary file beside the target
    std::string backup;       // Regular, once placed: a second name of the file it replaced
    bool existed = false;     // Regular: the target was there before the run
    bool placed = false;      // Regular: the temporary file has taken the target's name
    FILE *f = nullptr;
    int error = 0;            // errno of the first failed write, 0 while none failed
    bool finished = false;    // written, flushed and closed: ready to take its name
};

// Checks the path and opens what will be written: the temporary file of a
// regular file, the stream itself otherwise. Nothing to do for an empty path.
// False with why (the system's cause included).
bool out_open(OutFile &out, std::string &why);
// Appends; a failure is remembered (with its errno) for out_finish.
void out_write(OutFile &out, const std::string &text);
// Flushes everything to the file (and a regular file to the disk) and closes
// it. False with why; the file named is untouched either way.
bool out_finish(OutFile &out, std::string &why);
// Gives a finished temporary file its name, keeping the file it replaces
// under a second name (a hard link) until out_keep or out_restore. False with
// why (nothing placed).
bool out_place(OutFile &out, std::string &why);
// A placed file stays; the file it replaced goes.
void out_keep(OutFile &out);
// A placed file is undone: the file it replaced takes its name back (or, for
// a file that was not there, the new one goes).
void out_restore(OutFile &out);
// Closes and removes the temporary file; the file named stays as it was.
void out_discard(OutFile &out);

// True when two output paths would write one file.
bool same_file(const std::string &a, const std::string &b);

// SIGINT, SIGTERM and SIGHUP: the first sets *stop, so that the run can end
// and clean up; a second removes every temporary file still open and the
// folder of remove_dir (when set), and ends the process as the signal would.
void out_remove_on_signal(OutFile *const *files, int count, volatile sig_atomic_t *stop);
// The folder a second signal removes with everything in it ("" none).
void out_remove_folder_on_signal(const std::string &dir);
// Around the program's own removal of that folder: a second signal waits
// for it to end (and then ends the process), or has begun to remove it (and
// the program waits to be ended).
void out_folder_removal_begins();
void out_folder_removal_done();

} // namespace vout

#endif
