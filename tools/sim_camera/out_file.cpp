/*
 * Writes each output through a hidden temporary file that is either renamed over its target or
 * unlinked. A file goes through out_open, out_write calls, then out_commit or out_discard; a null
 * f means not open and turns the later calls into no-ops. When a file opens or closes,
 * remember_temps copies the open temporary paths into a fixed table, which the second signal's
 * handler reads instead of the std::string members.
 */
#include "tools/sim_camera/out_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace simcam {
namespace {

// "out.csv" gives ".", "/out.csv" gives "/" and "/tmp/out.csv" gives "/tmp".
std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder resolved (links, "..") and the name: one text per file.
std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    const std::string folder = folder_of(path);
    // Only the folder is resolved, since the file itself may not exist yet. If that fails, the
    // path is compared as it was given.
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return path;
    }
    return std::string(resolved) + "/" + name_of(path);
}

// The mode a new file would get from fopen, or the one the file has.
mode_t file_mode(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        return st.st_mode & 07777;
    }
    // The mask can only be read by setting it, so the second call puts it back. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Temporary files to remove if a signal ends the run: fixed storage, so
// that the handler touches nothing but what it may.
constexpr int kMaxTemps = 8;
char g_temps[kMaxTemps][PATH_MAX];
OutFile *const *g_files = nullptr;
int g_file_count = 0;
volatile sig_atomic_t *g_stop = nullptr;

void on_second_signal(int sig)
{
    for (int i = 0; i < kMaxTemps; ++i) {
        if (g_temps[i][0] != '\0') {
            unlink(g_temps[i]);
        }
    }
    // The signal is blocked while its handler runs, so the raised one takes its default action
    // once this returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

// The handler of the signals that end a run by hand.
void on_stop_signals(void (*handler)(int))
{
    struct sigaction sa;
    // Zero flags leave out SA_RESTART, so a blocking call may return EINTR on a signal.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
}

void on_signal(int)
{
    *g_stop = 1;
    // Swaps all three handlers, so SIGINT followed by SIGTERM also counts as a second signal.
    on_stop_signals(on_second_signal);
}

void remember_temps()
{
    // Rewrites every slot, so that a file whose f is now null loses its entry; callers must update
    // f first.
    for (int i = 0; i < kMaxTemps; ++i) {
        const OutFile *f = i < g_file_count ? g_files[i] : nullptr;
        const std::string temp = f != nullptr && f->f != nullptr ? f->temp : "";
        std::snprintf(g_temps[i], sizeof g_temps[i], "%s", temp.c_str());
    }
}

} // namespace

bool same_file(const std::string &a, const std::string &b)
{
    return canonical(a) == canonical(b);
}

bool out_open(OutFile &out, std::string &why)
{
    if (out.path.empty()) {
        return true;
    }
    struct stat st;
    if (stat(out.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = std::string(out.option) + ": cannot write " + out.path + ": it is a folder";
        return false;
    }
    std::string temp = folder_of(out.path) + "/." + name_of(out.path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = std::string(out.option) + ": cannot write " + out.path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file with mode 0600, which the rename would otherwise carry over to the
    // target.
    fchmod(fd, file_mode(out.path));
    out.f = fdopen(fd, "w");
    if (out.f == nullptr) {
        // The message is built before close and unlink, which may change errno.
        why = std::string(out.option) + ": cannot write " + out.path + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    out.temp = temp;
    out.write_failed = false;
    remember_temps();
    return true;
}

void out_write(OutFile &out, const std::string &text)
{
    if (out.f != nullptr && std::fwrite(text.data(), 1, text.size(), out.f) != text.size()) {
        out.write_failed = true;
    }
}

bool out_commit(OutFile &out, std::string &why)
{
    if (out.f == nullptr) {
        return true;
    }
    // The data is synced before the rename, so that the final name does not point to contents
    // still unwritten.
    const bool flushed = std::fflush(out.f) == 0 && fsync(fileno(out.f)) == 0;
    // Closed even when the flush failed; fclose can itself report a late write error.
    const bool closed = std::fclose(out.f) == 0;
    out.f = nullptr;
    if (out.write_failed || !flushed || !closed) {
        why = std::string(out.option) + ": writing " + out.path + " failed";
        unlink(out.temp.c_str());
        remember_temps();
        return false;
    }
    if (std::rename(out.temp.c_str(), out.path.c_str()) != 0) {
        why = std::string(out.option) + ": cannot write " + out.path + ": " + std::strerror(errno);
        unlink(out.temp.c_str());
        remember_temps();
        return false;
    }
    remember_temps();
    return true;
}

void out_discard(OutFile &out)
{
    if (out.f == nullptr) {
        return;
    }
    std::fclose(out.f);
    out.f = nullptr;
    unlink(out.temp.c_str());
    remember_temps();
}

void out_remove_on_signal(OutFile *const *files, int count, volatile sig_atomic_t *stop)
{
    // Everything the handlers read is set before they are installed. The files array must outlive
    // later opens and closes, which read it again.
    g_stop = stop;
    g_files = files;
    g_file_count = count < kMaxTemps ? count : kMaxTemps;
    remember_temps();
    on_stop_signals(on_signal);
}

} // namespace simcam
