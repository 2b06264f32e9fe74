#include "tools/board_check/watch.h"
#include "tools/board_check/result.h"

#include "sensor_ctl/vm415k_sensor.h"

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
    if (count != 3 || fd <= 2 || fd == w.capture.file[0]) {
        return;
    }
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    WatchedWrite ww;
    ww.reg = static_cast<uint16_t>(b[0] << 8 | b[1]);
    ww.value = b[2];
    ww.ok = result == 3;
    ww.err = result < 0 ? err : 0;
    if (w.write_count < kMaxWatchedWrites) {
        w.writes[w.write_count] = ww;
    }
    if (ww.reg == vm415k::sensor::kRegStreaming.addr) {
        w.streaming_written = true;
        w.streaming_write = ww;
    }
    ++w.write_count;
}

// Counts one line of the taken output, and keeps it while it fits.
void take_line(Watch &w, const char *line, size_t len)
{
    w.lines += 1;
    if (w.needle != nullptr && memmem(line, len, w.needle, strlen(w.needle)) != nullptr) {
        w.needle_lines += 1;
    }
    if (w.text_len + len < sizeof w.text) {
        memcpy(w.text + w.text_len, line, len);
        w.text_len += len;
    }
}

// Reads the taken output from the start: counts its lines, and keeps as
// much of it as fits. A line longer than the buffer counts once.
void read_back_text(Watch &w)
{
    w.text_len = 0;
    w.lines = 0;
    w.needle_lines = 0;
    char line[512];
    size_t len = 0;
    bool long_line = false; // the current line did not fit 'line'
    char chunk[4096];
    size_t offset = 0;
    ssize_t n;
    while ((n = host::capture_read(w.capture, host::kCaptureOut, offset, chunk, sizeof chunk)) > 0) {
        offset += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (len < sizeof line - 1) {
                line[len++] = c;
            } else {
                long_line = true;
            }
            if (c == '\n') {
                if (long_line) {
                    line[len - 1] = '\n';
                }
                take_line(w, line, len);
                len = 0;
                long_line = false;
            }
        }
    }
    if (len > 0) {
        take_line(w, line, len);
    }
    w.text[w.text_len] = '\0';
}

} // namespace

bool watch_begin(Watch &w, const char *needle)
{
    w.needle = needle;
    w.write_count = 0;
    w.streaming_written = false;
    w.text_len = 0;
    w.text[0] = '\0';
    if (!host::capture_begin(w.capture, host::CaptureMode::Merged)) {
        return false;
    }
    g_thread = pthread_self();
    g_active.store(&w, std::memory_order_release);
    return true;
}

void watch_end(Watch &w)
{
    g_active.store(nullptr, std::memory_order_release);
    if (!w.capture.active) {
        return;
    }
    host::capture_end(w.capture);
    read_back_text(w);
    host::capture_close(w.capture);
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
    if (take < len) {
        utf8_cut_partial(out);
    }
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
