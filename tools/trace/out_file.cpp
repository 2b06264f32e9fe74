/*
 * Carries an output through open, write, finish and then rename or discard, with the state of each
 * step held in its OutFile. An fd of -1 means there is nothing to write or close, and an empty
 * temp means there is nothing to rename or unlink, so outputs that were not requested or are
 * written in place pass through the same calls. A write error is stored and reported only at
 * finish. The temporary names are also copied to a static table, from which a signal handler can
 * unlink them.
 */
#include "tools/trace/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vmtrace {
namespace {

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/a.csv" the slash is at 0 and the folder is the root; substr(0, 0) would give an empty
    // name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cause(const OutFile &out, const char *what, int err)
{
    return std::string(out.option) + ": " + what + " " + out.path + ": " + std::strerror(err);
}

// The temporary file's name beside the target, short enough for any name
// the folder takes: ".NAME.XXXXXX" with NAME cut to fit.
std::string temp_name(const std::string &target)
{
    const std::string name = name_of(target);
    // The 8 are the leading dot and the seven characters of ".XXXXXX": with a NAME_MAX of 255, at
    // most 247 characters of the name are kept.
    const size_t room = NAME_MAX - 8;
    return folder_of(target) + "/." + name.substr(0, name.size() < room ? name.size() : room) + ".XXXXXX";
}

// Temporary files for the signal handler: fixed storage.
constexpr int kMaxTemps = 4;
char g_temps[kMaxTemps][PATH_MAX];

} // namespace

bool out_open(OutFile &out, std::string &why)
{
    if (out.path.empty()) {
        return true;
    }
    if (out.path == "-") {
        out.is_stdout = true;
        out.fd = STDOUT_FILENO;
        return true;
    }
    out.target = out.path;
    struct stat lst;
    if (lstat(out.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(out.path.c_str(), resolved) == nullptr) {
            why = cause(out, "cannot follow the link", errno);
            return false;
        }
        // rename() replaces the directory entry it is given, so using the link's own path would
        // replace the link.
        out.target = resolved;
    }
    struct stat st;
    const bool exists = stat(out.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        why = std::string(out.option) + ": cannot write " + out.path + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: written as it is, never replaced.
        out.fd = open(out.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.fd < 0) {
            why = cause(out, "cannot write", errno);
            return false;
        }
        return true;
    }
    std::string temp = temp_name(out.target);
    // mkostemp writes the chosen name over the X's in temp, which is why it needs the writable
    // buffer.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = cause(out, "cannot write", errno);
        return false;
    }
    if (exists) {
        fchmod(fd, st.st_mode & 07777);
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not permitted to give the file away: it stays the caller's.
        }
    } else {
        // The umask can only be read by setting it, hence the second call to put it back. mkostemp
        // creates the file as 0600; with a mask of 022 it becomes 0644, as for a newly created
        // file.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    out.fd = fd;
    out.temp = temp;
    return true;
}

void out_write(OutFile &out, const char *data, size_t size)
{
    // write() may take only part of the data, so the loop advances by n. A return of 0 counts as
    // EIO, or the loop might never end.
    while (out.fd >= 0 && out.err == 0 && size > 0) {
        const ssize_t n = write(out.fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            out.err = n < 0 ? errno : EIO;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool out_finish(OutFile &out, std::string &why)
{
    if (out.fd < 0) {
        return true;
    }
    if (out.is_stdout) {
        out.fd = -1;
        if (out.err != 0) {
            why = cause(out, "cannot write", out.err);
            return false;
        }
        return true;
    }
    int err = out.err;
    // Only a temporary file is flushed: fsync fails on a FIFO, which is no write error.
    if (err == 0 && !out.temp.empty() && fsync(out.fd) != 0) {
        err = errno;
    }
    // close() comes first in the condition so that it runs even after an earlier error, which is
    // the one kept.
    if (close(out.fd) != 0 && err == 0 && !out.temp.empty()) {
        err = errno;
    }
    out.fd = -1;
    if (err != 0) {
        why = cause(out, "cannot write", err);
        return false;
    }
    return true;
}

bool out_rename(OutFile &out, std::string &why)
{
    if (out.temp.empty()) {
        return true;
    }
    if (std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        why = cause(out, "cannot write", errno);
        // The target is untouched by a failed rename, so only the temporary file has to go.
        unlink(out.temp.c_str());
        out.temp.clear();
        return false;
    }
    out.temp.clear();
    return true;
}

void out_discard(OutFile &out)
{
    if (out.fd >= 0 && !out.is_stdout) {
        close(out.fd);
    }
    out.fd = -1;
    if (!out.temp.empty()) {
        unlink(out.temp.c_str());
        out.temp.clear();
    }
}

void out_remember(OutFile *const *files, int count)
{
    for (int i = 0; i < kMaxTemps; ++i) {
        const OutFile *f = i < count ? files[i] : nullptr;
        // Slots past count get an empty string, which clears names left from an earlier call.
        std::snprintf(g_temps[i], sizeof g_temps[i], "%s", f != nullptr ? f->temp.c_str() : "");
    }
}

void out_remove_temps_now()
{
    for (int i = 0; i < kMaxTemps; ++i) {
        if (g_temps[i][0] != '\0') {
            unlink(g_temps[i]);
        }
    }
}

} // namespace vmtrace
