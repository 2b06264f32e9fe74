// What the library prints, taken from the host's standard output and
// standard error while it runs, on descriptors of the capture's own: the
// temporary files and the saved copies of descriptors 1 and 2 all lie above
// 2, so a host started with any of 0 to 2 closed keeps them apart. A stream
// that was closed before the capture is closed again after it.
//
// Plain code without the C++ run time: vm415k-check links it.
#ifndef VM415K_HOST_CAPTURE_H
#define VM415K_HOST_CAPTURE_H

#include <stddef.h>
#include <sys/types.h>

namespace host {

enum class CaptureMode : unsigned char {
    Separate, // standard output and standard error each to a file of its own
    Merged,   // both into one file, in the order written
    Discard,  // both to /dev/null
    QuietOut, // standard output to /dev/null; standard error left alone
};

enum CaptureStream : unsigned char { kCaptureOut = 0, kCaptureErr = 1 };

struct Capture {
    int saved[2] = {-1, -1}; // copies of 1 and 2 (-1: the stream was closed)
    int file[2] = {-1, -1};  // what 1 and 2 write to meanwhile (the same in Merged)
    bool took[2] = {false, false}; // which of 1 and 2 are taken
    bool active = false;
};

// Moves fd above the standard descriptors (close-on-exec); returns the new
// descriptor, or -1 (errno set; fd is closed either way when it moved).
int fd_above_standard(int fd);

// Opens what is closed of descriptors 0 to 2 on /dev/null, so that no file
// the program opens afterwards lands on them; closed[i] tells which were.
// False when one could not be opened.
bool reserve_standard_descriptors(bool closed[3]);

// Starts taking descriptors 1 and 2 (stdio's buffers are flushed first).
// False, errno set and nothing changed, when it cannot.
bool capture_begin(Capture &c, CaptureMode mode);

// Puts 1 and 2 back as they were. The files stay open for capture_read.
void capture_end(Capture &c);

// Up to n bytes of what a stream took, from offset; the count, 0 at the end,
// -1 on error.
ssize_t capture_read(const Capture &c, CaptureStream s, size_t offset, void *buf, size_t n);

// Closes the files (capture_end first when still active).
void capture_close(Capture &c);

} // namespace host

#endif
