#include "safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace demtile {

int write_all(int descriptor, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t wrote = write(descriptor, at, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (wrote == 0) return EIO;
        at += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

namespace {

// The temporary name to remove should SIGINT, SIGTERM or SIGHUP end the run
// while it exists; the handler removes it, then ends the run as the signal
// would.
char pending_name[PATH_MAX + 64];
volatile sig_atomic_t name_pending = 0;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_end(int signal_number) {
    if (name_pending != 0) unlink(pending_name);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

// Holds a temporary name for removal on a signal while it lives.
class PendingName {
public:
    explicit PendingName(const std::string& name) {
        if (name.size() >= sizeof pending_name) return;
        std::memcpy(pending_name, name.c_str(), name.size() + 1);
        struct sigaction handler {};
        handler.sa_handler = remove_pending_and_end;
        sigemptyset(&handler.sa_mask);
        for (int s : CLEANUP_SIGNALS) sigaddset(&handler.sa_mask, s);
        for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) {
            sigaction(CLEANUP_SIGNALS[i], nullptr, &before_[i]);
            // A signal the caller ignores stays ignored.
            if (before_[i].sa_handler != SIG_IGN) sigaction(CLEANUP_SIGNALS[i], &handler, nullptr);
        }
        name_pending = 1;
        active_ = true;
    }
    ~PendingName() {
        if (!active_) return;
        name_pending = 0;
        for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) sigaction(CLEANUP_SIGNALS[i], &before_[i], nullptr);
    }
    PendingName(const PendingName&) = delete;
    PendingName& operator=(const PendingName&) = delete;

private:
    struct sigaction before_[std::size(CLEANUP_SIGNALS)] {};
    bool active_ = false;
};

// The directory part of `name`, with its slash ("" for the current directory).
std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A hidden name beside `name` for its temporary file.
std::string temporary_name(const std::string& name, int attempt) {
    const std::string directory = directory_of(name);
    return directory + "." + name.substr(directory.size()) + "." + std::to_string(getpid()) + "." +
           std::to_string(attempt) + ".part";
}

// Gives the written, still open, unnamed file `descriptor` the name `name`,
// and closes it: where no file has the name, directly; otherwise under a
// temporary name first, which is then renamed over the older file.
int name_unnamed(int descriptor, const std::string& name) {
    const std::string link_from = "/proc/self/fd/" + std::to_string(descriptor);
    if (linkat(AT_FDCWD, link_from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (close(descriptor) == 0) return 0;
        const int error = errno;
        unlink(name.c_str());
        return error;
    }
    if (errno != EEXIST) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = temporary_name(name, attempt);
        PendingName pending(temporary);
        if (linkat(AT_FDCWD, link_from.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST && attempt < 100) continue;
            const int error = errno;
            close(descriptor);
            return error;
        }
        int error = close(descriptor) == 0 ? 0 : errno;
        if (error == 0 && rename(temporary.c_str(), name.c_str()) != 0) error = errno;
        if (error != 0) unlink(temporary.c_str());
        return error;
    }
}

int save_named(const std::string& name, const FileWriter& write) {
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = temporary_name(name, attempt);
        PendingName pending(temporary);
        const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return errno;
        }
        int error = write(descriptor);
        if (close(descriptor) != 0 && error == 0) error = errno;
        if (error == 0 && rename(temporary.c_str(), name.c_str()) != 0) error = errno;
        if (error != 0) unlink(temporary.c_str());
        return error;
    }
}

}  // namespace

int save_file(const std::string& name, const FileWriter& write, TemporaryFile temporary) {
    if (temporary == TemporaryFile::unnamed_first) {
        const std::string directory = directory_of(name);
        const int descriptor = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            int error = write(descriptor);
            if (error == 0) error = name_unnamed(descriptor, name);  // closes it
            else close(descriptor);
            // Where /proc is not there to name the file by, it is written
            // again, under a name.
            if (error != ENOENT || access("/proc/self/fd", F_OK) == 0) return error;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
    }
    return save_named(name, write);
}

}  // namespace demtile
