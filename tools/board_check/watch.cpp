#include "tools/board_check/watch.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace bc {
namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);

// The watch in force and the thread it watches: the library runs on the
// caller's thread; writes of other threads (a bus emulation's own) are not its.
std::atomic<Watch *> g_active{nullptr};
pthread_t g_thread;

WriteFn next_write()
{
    static std::atomic<WriteFn> next{nullptr};
    WriteFn fn = next.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
        next.store(fn, std::memory_order_release);
    }
    return fn;
}

// A register write is one 3-byte write on a descriptor other than the
// standard ones: address high byte, address low byte, value.
void note_write(Watch &w, int fd, const void *buf, size_t count, ssize_t result, int err)
{
    if (count != 3 || fd <= 2 || fd == w.capture_fd) {
        return;
    }
    if (w.write_count < kMaxWatchedWrites) {
        const uint8_t *b = static_cast<const uint8_t *>(buf);
        WatchedWrite &ww = w.writes[w.write_count];
        ww.reg = static_cast<uint16_t>(b[0] << 8 | b[1]);
        ww.value = b[2];
        ww.ok = result == 3;
        ww.err = result < 0 ? err : 0;
    }
    ++w.write_count;
}

// Reads the taken output from the start: counts its lines, and keeps as
// much of it as fits.
void read_back_text(Watch &w)
{
    w.text_len = 0;
    w.lines = 0;
    w.needle_lines = 0;
    const int fd = dup(w.capture_fd);
    FILE *in = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (in == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    rewind(in);
    char line[512];
    while (fgets(line, sizeof line, in) != nullptr) {
        const size_t len = strlen(line);
        // A line longer than the buffer arrives in pieces: count it once.
        const bool whole = len > 0 && line[len - 1] == '\n';
        w.lines += whole || feof(in) ? 1 : 0;
        w.needle_lines += w.needle != nullptr && strstr(line, w.needle) != nullptr ? 1 : 0;
        if (w.text_len + len < sizeof w.text) {
            memcpy(w.text + w.text_len, line, len);
            w.text_len += len;
        }
    }
    w.text[w.text_len] = '\0';
    fclose(in);
}

} // namespace

bool watch_begin(Watch &w, const char *needle)
{
    w.needle = needle;
    w.write_count = 0;
    w.text_len = 0;
    w.text[0] = '\0';
    FILE *tmp = tmpfile();
    if (tmp == nullptr) {
        return false;
    }
    w.capture_fd = dup(fileno(tmp));
    fclose(tmp);
    if (w.capture_fd < 0) {
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    w.saved_out = dup(STDOUT_FILENO);
    w.saved_err = dup(STDERR_FILENO);
    if (w.saved_out < 0 || w.saved_err < 0 || dup2(w.capture_fd, STDOUT_FILENO) < 0 ||
        dup2(w.capture_fd, STDERR_FILENO) < 0) {
        const int e = errno;
        watch_end(w);
        errno = e;
        return false;
    }
    g_thread = pthread_self();
    g_active.store(&w, std::memory_order_release);
    return true;
}

void watch_end(Watch &w)
{
    g_active.store(nullptr, std::memory_order_release);
    fflush(stdout);
    fflush(stderr);
    if (w.saved_out >= 0) {
        dup2(w.saved_out, STDOUT_FILENO);
        close(w.saved_out);
        w.saved_out = -1;
    }
    if (w.saved_err >= 0) {
        dup2(w.saved_err, STDERR_FILENO);
        close(w.saved_err);
        w.saved_err = -1;
    }
    if (w.capture_fd >= 0) {
        read_back_text(w);
        close(w.capture_fd);
        w.capture_fd = -1;
    }
}

bool watch_line(const Watch &w, unsigned n, char *out, size_t out_size)
{
    const char *p = w.text;
    const char *end = w.text + w.text_len;
    for (unsigned i = 0; i < n; ++i) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (nl == nullptr) {
            return false;
        }
        p = nl + 1;
    }
    if (p >= end) {
        return false;
    }
    const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const size_t len = static_cast<size_t>((nl != nullptr ? nl : end) - p);
    const size_t take = len < out_size - 1 ? len : out_size - 1;
    memcpy(out, p, take);
    out[take] = '\0';
    return true;
}

} // namespace bc

// In front of the C library's write(): the sensor library's register writes
// bind to this one (the program exports it), so that a refused write is known
// by its register and not only by the library's failure line.
extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    const bc::WriteFn next = bc::next_write();
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const ssize_t result = next(fd, buf, count);
    bc::Watch *w = bc::g_active.load(std::memory_order_acquire);
    if (w != nullptr && pthread_equal(pthread_self(), bc::g_thread)) {
        const int err = errno;
        bc::note_write(*w, fd, buf, count, result, err);
        errno = err;
    }
    return result;
}
