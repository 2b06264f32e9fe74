// Output files that are all or nothing: each regular file is written to a
// temporary file beside it and flushed to the disk; only when every output
// of the run has been written are they renamed into place, so that a run
// that fails leaves every file as it was. "-" is standard output; a
// character device or a FIFO is written in place; a symbolic link is
// followed (its target is replaced, the link stays); an existing file keeps
// its mode and, where the process may, its owner.
#ifndef VM415K_TOOLS_TRACE_OUT_FILE_H
#define VM415K_TOOLS_TRACE_OUT_FILE_H

#include <cstddef>
#include <string>

namespace vmtrace {

struct OutFile {
    const char *option = ""; // "--csv", for messages
    std::string path;        // as given; "" when not asked for
    std::string target;      // the file that is replaced (links followed)
    std::string temp;        // the temporary file, "" when written in place
    int fd = -1;
    bool is_stdout = false;
    int err = 0;             // the first write error (errno)
};

// Opens the output (creates the temporary file). False with why.
bool out_open(OutFile &out, std::string &why);
// Appends; the first failure is kept for out_finish.
void out_write(OutFile &out, const char *data, size_t size);
// Flushes and closes; false with why (the cause included) when any write,
// the flush or the close failed.
bool out_finish(OutFile &out, std::string &why);
// Renames the finished temporary file into place. False with why.
bool out_rename(OutFile &out, std::string &why);
// Closes and removes the temporary file: the named file stays as it was.
void out_discard(OutFile &out);

// Removes the temporary files of these outputs (from a signal handler:
// only async-signal-safe calls). Call out_remember after each open.
void out_remember(OutFile *const *files, int count);
void out_remove_temps_now();

} // namespace vmtrace

#endif
