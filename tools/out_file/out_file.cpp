#include "tools/out_file/out_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vout {
namespace {

// Links followed before a name counts as a loop (as the kernel's limit).
constexpr int kMaxLinks = 40;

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

// The name a path's symbolic links lead to, which need not exist yet (a link
// to a file to be made). False with errno where a link cannot be read or
// the links loop.
bool follow_links(const std::string &path, std::string &target)
{
    std::string p = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = p;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) {
            return false;
        }
        link[n] = '\0';
        p = link[0] == '/' ? std::string(link) : folder_of(p) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// The folder resolved (links, "..") and the name: one text per file.
std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(folder_of(path).c_str(), resolved) == nullptr) {
        return path;
    }
    return std::string(resolved) + "/" + name_of(path);
}

std::string cannot_write(const OutFile &out, const std::string &cause)
{
    return std::string(out.option) + ": cannot write " + out.path + ": " + cause;
}

// Temporary files to remove and the folder to clear if a second signal ends
// the run: fixed storage, so that the handler touches nothing but what it may.
constexpr int kMaxTemps = 8;
char g_temps[kMaxTemps][PATH_MAX];
char g_remove_dir[PATH_MAX];
OutFile *const *g_files = nullptr;
int g_file_count = 0;
volatile sig_atomic_t *g_stop = nullptr;

// Removes a folder and everything in it with system calls only (no memory,
// no locks), as a signal handler may; depth is bounded by the stack.
void remove_tree_at(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || depth > 32) {
        return;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        for (long at = 0; at < n;) {
            const auto *d = reinterpret_cast<const struct dirent64 *>(buf + at);
            at += d->d_reclen;
            const char *entry = d->d_name;
            if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) {
                continue;
            }
            remove_tree_at(fd, entry, depth + 1);
        }
    }
    close(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
}

// Who clears the emulated bus's folder: the program on its way out (which
// a second signal then lets finish) or the second signal's handler (for which
// the program waits to be ended). Lock-free, as a handler needs.
enum : int { kNobody, kProgram, kHandler };
std::atomic<int> g_cleaner{kNobody};
volatile sig_atomic_t g_pending_signal = 0;

void remove_temps()
{
    for (int i = 0; i < kMaxTemps; ++i) {
        if (g_temps[i][0] != '\0') {
            unlink(g_temps[i]);
        }
    }
}

// Ends the process as the signal does, at once (the signal is blocked in
// its own handler: unblocked, it is delivered before raise returns).
void end_by(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The bus's folder is removed by a child of its own once this process is
// gone: the bus is served by threads of this process that would trip over
// their folder vanishing while they still run. A plain system call, not
// fork(): no handlers of other code run in the child.
void remove_folder_after_exit()
{
    const pid_t parent = getpid();
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child != 0) {
        return;
    }
    struct timespec tick = {0, 1000000};
    while (getppid() == parent) {
        nanosleep(&tick, nullptr);
    }
    remove_tree_at(AT_FDCWD, g_remove_dir, 0);
    _exit(0);
}

void on_second_signal(int sig)
{
    int nobody = kNobody;
    if (!g_cleaner.compare_exchange_strong(nobody, kHandler)) {
        // The program is removing the folder itself: it ends after that.
        g_pending_signal = sig;
        return;
    }
    remove_temps();
    if (g_remove_dir[0] != '\0') {
        remove_folder_after_exit();
    }
    end_by(sig);
}

// The handler of the signals that end a run by hand.
void on_stop_signals(void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
}

void on_signal(int sig)
{
    // Two signals may be delivered before either handler ran: the later
    // one finds the flag set.
    if (*g_stop != 0) {
        on_second_signal(sig);
        return;
    }
    *g_stop = 1;
    on_stop_signals(on_second_signal);
}

void remember_temps()
{
    int slot = 0;
    for (int i = 0; i < g_file_count; ++i) {
        for (const std::string *name : {&g_files[i]->temp, &g_files[i]->backup}) {
            if (slot < kMaxTemps) {
                std::snprintf(g_temps[slot++], sizeof g_temps[0], "%s", name->c_str());
            }
        }
    }
    while (slot < kMaxTemps) {
        g_temps[slot++][0] = '\0';
    }
}

// A second name for the file about to be replaced, so that it can come back.
// "" where the file system makes none (the file cannot come back then).
std::string second_name(const std::string &target)
{
    for (int i = 0; i < 100; ++i) {
        const std::string name = folder_of(target) + "/.simcam-old-" + std::to_string(getpid()) + "-" + std::to_string(i);
        if (link(target.c_str(), name.c_str()) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
}

// "-": the program's own standard output moves to standard error (the
// library's banners with it), so that the output's stream carries its file
// alone.
bool open_stdout(OutFile &out, std::string &why)
{
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        why = cannot_write(out, std::string("standard output: ") + std::strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    out.f = fdopen(fd, "w");
    if (out.f == nullptr) {
        why = cannot_write(out, std::strerror(errno));
        close(fd);
        return false;
    }
    return true;
}

bool open_stream(OutFile &out, std::string &why)
{
    const int fd = open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = cannot_write(out, std::strerror(errno));
        return false;
    }
    out.f = fdopen(fd, "w");
    if (out.f == nullptr) {
        why = cannot_write(out, std::strerror(errno));
        close(fd);
        return false;
    }
    return true;
}

// The temporary file: a short name of its own in the target's folder (so
// that any name the folder takes works), with the mode and owner the file
// replaced has, or the mode a new file would get.
bool open_temp(OutFile &out, bool exists, const struct stat &old, std::string &why)
{
    std::string temp = folder_of(out.target) + "/.simcam-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = cannot_write(out, std::strerror(errno));
        return false;
    }
    out.temp = temp;
    remember_temps();
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
        // Only where the process may (root, or a file of its own group).
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            errno = 0;
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        why = cannot_write(out, std::strerror(errno));
        close(fd);
        out_discard(out);
        return false;
    }
    out.f = fdopen(fd, "w");
    if (out.f == nullptr) {
        why = cannot_write(out, std::strerror(errno));
        close(fd);
        out_discard(out);
        return false;
    }
    return true;
}

} // namespace

bool same_file(const std::string &a, const std::string &b)
{
    if (a == "-" || b == "-") {
        return a == b;
    }
    std::string ta;
    std::string tb;
    if (!follow_links(a, ta) || !follow_links(b, tb)) {
        return canonical(a) == canonical(b);
    }
    struct stat sa;
    struct stat sb;
    if (stat(ta.c_str(), &sa) == 0 && stat(tb.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return canonical(ta) == canonical(tb);
}

bool out_open(OutFile &out, std::string &why)
{
    out.kind = OutKind::None;
    out.error = 0;
    out.finished = false;
    out.temp.clear();
    if (out.path.empty()) {
        return true;
    }
    if (out.path == "-") {
        out.kind = OutKind::Stdout;
        out.target = out.path;
        return open_stdout(out, why);
    }
    if (!follow_links(out.path, out.target)) {
        why = cannot_write(out, std::strerror(errno));
        return false;
    }
    struct stat st;
    const bool exists = stat(out.target.c_str(), &st) == 0;
    out.existed = exists;
    out.placed = false;
    out.backup.clear();
    if (!exists && errno != ENOENT) {
        why = cannot_write(out, std::strerror(errno));
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        why = cannot_write(out, "it is a folder");
        return false;
    }
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        out.kind = OutKind::Stream;
        return open_stream(out, why);
    }
    if (exists && !S_ISREG(st.st_mode)) {
        why = cannot_write(out, "it is neither a file, a character device nor a FIFO");
        return false;
    }
    out.kind = OutKind::Regular;
    return open_temp(out, exists, st, why);
}

void out_write(OutFile &out, const std::string &text)
{
    if (out.f == nullptr || out.error != 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out.f) != text.size()) {
        out.error = errno != 0 ? errno : EIO;
    }
}

bool out_finish(OutFile &out, std::string &why)
{
    if (out.f == nullptr) {
        return out.kind == OutKind::None || out.finished;
    }
    errno = 0;
    if (out.error == 0 && std::fflush(out.f) != 0) {
        out.error = errno != 0 ? errno : EIO;
    }
    if (out.error == 0 && out.kind == OutKind::Regular && fsync(fileno(out.f)) != 0) {
        out.error = errno;
    }
    if (std::fclose(out.f) != 0 && out.error == 0) {
        out.error = errno != 0 ? errno : EIO;
    }
    out.f = nullptr;
    if (out.error != 0) {
        why = std::string(out.option) + ": writing " + out.path + " failed: " + std::strerror(out.error);
        return false;
    }
    out.finished = true;
    return true;
}

bool out_place(OutFile &out, std::string &why)
{
    if (out.kind != OutKind::Regular) {
        return true;
    }
    if (!out.finished) {
        why = std::string(out.option) + ": " + out.path + " was not written to its end";
        return false;
    }
    struct stat st;
    if (out.existed && lstat(out.target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        out.backup = second_name(out.target);
        remember_temps();
    }
    if (std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        why = cannot_write(out, std::strerror(errno));
        out_keep(out);
        out_discard(out);
        return false;
    }
    out.temp.clear();
    out.placed = true;
    remember_temps();
    return true;
}

void out_keep(OutFile &out)
{
    if (!out.backup.empty()) {
        unlink(out.backup.c_str());
        out.backup.clear();
        remember_temps();
    }
}

void out_restore(OutFile &out)
{
    if (!out.placed) {
        return;
    }
    if (!out.backup.empty()) {
        std::rename(out.backup.c_str(), out.target.c_str());
        out.backup.clear();
        remember_temps();
    } else if (!out.existed) {
        unlink(out.target.c_str());
    }
    out.placed = false;
}

void out_discard(OutFile &out)
{
    if (out.f != nullptr) {
        std::fclose(out.f);
        out.f = nullptr;
    }
    if (!out.temp.empty()) {
        unlink(out.temp.c_str());
        out.temp.clear();
        remember_temps();
    }
}

void out_remove_on_signal(OutFile *const *files, int count, volatile sig_atomic_t *stop)
{
    g_stop = stop;
    g_files = files;
    g_file_count = count < kMaxTemps ? count : kMaxTemps;
    remember_temps();
    on_stop_signals(on_signal);
}

void out_remove_folder_on_signal(const std::string &dir)
{
    std::snprintf(g_remove_dir, sizeof g_remove_dir, "%s", dir.c_str());
}

void out_folder_removal_begins()
{
    int nobody = kNobody;
    if (!g_cleaner.compare_exchange_strong(nobody, kProgram)) {
        // A second signal is ending the process and removes the folder.
        for (;;) {
            pause();
        }
    }
}

void out_folder_removal_done()
{
    g_remove_dir[0] = '\0';
    g_cleaner = kNobody;
    if (g_pending_signal != 0) {
        remove_temps();
        end_by(g_pending_signal);
    }
}

} // namespace vout
