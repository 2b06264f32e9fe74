/*
 * Points descriptors 1 and 2 at temporary files or /dev/null with dup2 and later puts the
 * originals back. capture_begin opens the targets, copies the originals and only then switches;
 * capture_end undoes the switch, and the files stay readable until capture_close. All state lives
 * in the caller's Capture. Its own descriptors are kept at 3 or above, because a dup2 onto 1 or 2
 * would otherwise close one of them.
 */
#include "host/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace host {
namespace {

// An unnamed temporary file: O_TMPFILE where the file system has it, else a
// named one removed at once.
int temp_file()
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        char name[4096];
        // snprintf returns the length it needed, so a result of 4096 or more means the name was
        // cut short.
        if (snprintf(name, sizeof name, "%s/vm415k-capture.XXXXXX", dir) >= static_cast<int>(sizeof name)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        unlink(name);
    }
    return fd_above_standard(fd);
}

// A copy of a standard descriptor above 2, or -1 when it is closed.
int save_standard(int std_fd)
{
    return fcntl(std_fd, F_DUPFD_CLOEXEC, 3);
}

// Puts back std_fd as saved (closed when it was closed).
void restore_standard(int std_fd, int &saved)
{
    if (saved >= 0) {
        // dup2 does not carry close-on-exec over, so child programs inherit the restored stream.
        dup2(saved, std_fd);
        close(saved);
        saved = -1;
    } else {
        close(std_fd);
    }
}

void close_files(Capture &c)
{
    // Both entries can hold the same descriptor, which must be closed only once.
    if (c.file[1] >= 0 && c.file[1] != c.file[0]) {
        close(c.file[1]);
    }
    if (c.file[0] >= 0) {
        close(c.file[0]);
    }
    c.file[0] = -1;
    c.file[1] = -1;
}

bool open_files(Capture &c, CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::Separate:
        c.file[0] = temp_file();
        c.file[1] = c.file[0] >= 0 ? temp_file() : -1;
        break;
    case CaptureMode::Merged:
        c.file[0] = temp_file();
        // Sharing one descriptor shares the file offset; two separate opens would overwrite each
        // other's text.
        c.file[1] = c.file[0];
        break;
    case CaptureMode::Discard:
    case CaptureMode::QuietOut:
        c.file[0] = fd_above_standard(open("/dev/null", O_WRONLY | O_CLOEXEC));
        c.file[1] = c.file[0];
        break;
    }
    c.took[0] = true;
    c.took[1] = mode != CaptureMode::QuietOut;
    if (c.file[0] < 0 || c.file[1] < 0) {
        const int e = errno;
        close_files(c);
        errno = e;
        return false;
    }
    return true;
}

} // namespace

int fd_above_standard(int fd)
{
    if (fd < 0 || fd > 2) {
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        return fd;
    }
    // Gives the lowest free descriptor from 3 up: 1 becomes 3, or 4 if 3 is in use.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int e = errno;
    close(fd);
    errno = e;
    return moved;
}

bool reserve_standard_descriptors(bool closed[3])
{
    bool ok = true;
    for (int fd = 0; fd < 3; ++fd) {
        closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!closed[fd]) {
            continue;
        }
        // The lowest free descriptor is this one: the lower ones are open.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) {
            ok = false;
            if (got >= 0) {
                close(got);
            }
        }
    }
    return ok;
}

bool capture_begin(Capture &c, CaptureMode mode)
{
    c = Capture{};
    if (!open_files(c, mode)) {
        return false;
    }
    // Text still buffered belongs to the original streams and would otherwise land in the capture.
    fflush(stdout);
    fflush(stderr);
    // A copy that fails for another reason than a closed stream (no
    // descriptor left) could not be put back: refuse to start.
    bool saved_ok = true;
    for (int i = 0; i < 2; ++i) {
        if (c.took[i]) {
            c.saved[i] = save_standard(i == 0 ? STDOUT_FILENO : STDERR_FILENO);
            // EBADF means the stream was closed, which is a valid state to restore; saved then
            // stays -1.
            saved_ok = saved_ok && (c.saved[i] >= 0 || errno == EBADF);
        }
    }
    if (!saved_ok) {
        const int e = errno;
        for (int &fd : c.saved) {
            if (fd >= 0) {
                close(fd);
            }
            fd = -1;
        }
        close_files(c);
        errno = e;
        return false;
    }
    const bool out_ok = dup2(c.file[0], STDOUT_FILENO) >= 0;
    const bool err_ok = !c.took[1] || dup2(c.file[1], STDERR_FILENO) >= 0;
    if (!out_ok || !err_ok) {
        const int e = errno;
        // Restoring both is harmless where the switch never happened: the stream just gets its own
        // copy back.
        restore_standard(STDOUT_FILENO, c.saved[0]);
        if (c.took[1]) {
            restore_standard(STDERR_FILENO, c.saved[1]);
        }
        close_files(c);
        errno = e;
        return false;
    }
    c.active = true;
    return true;
}

void capture_end(Capture &c)
{
    if (!c.active) {
        return;
    }
    // Flushed while still redirected, so that buffered output reaches the capture and not the
    // host's streams.
    fflush(stdout);
    fflush(stderr);
    restore_standard(STDOUT_FILENO, c.saved[0]);
    if (c.took[1]) {
        restore_standard(STDERR_FILENO, c.saved[1]);
    }
    c.active = false;
}

ssize_t capture_read(const Capture &c, CaptureStream s, size_t offset, void *buf, size_t n)
{
    const int fd = c.file[s];
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // pread leaves the file offset alone, so reading during a capture does not move where the next
    // write goes. The /dev/null targets are write-only and give -1.
    return pread(fd, buf, n, static_cast<off_t>(offset));
}

void capture_close(Capture &c)
{
    capture_end(c);
    close_files(c);
}

} // namespace host
