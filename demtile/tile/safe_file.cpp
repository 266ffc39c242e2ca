#include "tile/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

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

// The directory part of `name`, with its slash ("" for the current
// directory).
std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string hidden_name(const std::string& name, const std::string& suffix) {
    const std::string directory = directory_of(name);
    return directory + "." + name.substr(directory.size()) + suffix;
}

// The process id in the name of a hidden temporary file of `base`. Such a
// file is named ".BASE.PID.N.part". Returns -1 for any other name.
long temporary_file_pid(const char* entry, const std::string& base) {
    if (entry[0] != '.' || std::strncmp(entry + 1, base.c_str(), base.size()) != 0 || entry[1 + base.size()] != '.')
        return -1;
    const char* at = entry + 2 + base.size();
    long pid = 0;
    const char* digits = at;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (pid > INT_MAX / 10) return -1;
        pid = pid * 10 + (*at - '0');
    }
    if (at == digits || *at != '.') return -1;
    digits = ++at;
    while (*at >= '0' && *at <= '9') ++at;
    if (at == digits || std::strcmp(at, ".part") != 0) return -1;
    return pid;
}

// The names to remove should SIGINT, SIGTERM or SIGHUP end the run while
// they exist: the hidden files, then the lock file, once the files it
// guards are gone. The handler removes them, then ends the run as the
// signal would.
enum PendingSlot { PENDING_TEMPORARY, PENDING_ASIDE, PENDING_WORLD_ASIDE, PENDING_LOCK, PENDING_SLOTS };
char pending_names[PENDING_SLOTS][PATH_MAX + 64];
volatile sig_atomic_t pending[PENDING_SLOTS] = {};
// The lock file's descriptor, set as soon as it is opened. Only the
// holder of the lock removes the lock file's name, and only while the
// name still points to that same file.
volatile sig_atomic_t pending_lock = -1;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `descriptor` holds the lock of the lock file `name`.
bool holds_lock(int descriptor, const char* name) {
    struct stat mine {}, named {};
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &mine) == 0 && lstat(name, &named) == 0 &&
           same_inode(mine, named);
}

extern "C" void remove_pending_and_end(int signal_number) {
    for (int slot = 0; slot < PENDING_LOCK; ++slot)
        if (pending[slot] != 0) unlink(pending_names[slot]);
    if (pending[PENDING_LOCK] != 0 && holds_lock(pending_lock, pending_names[PENDING_LOCK]))
        unlink(pending_names[PENDING_LOCK]);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

void set_pending(PendingSlot slot, const std::string& name) {
    pending[slot] = 0;
    if (name.size() >= sizeof pending_names[slot]) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(pending_names[slot], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending[slot] = 1;
}

void clear_pending(PendingSlot slot) {
    pending[slot] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// While this object lives, SIGINT, SIGTERM and SIGHUP wait: they are
// handled once it is gone. For steps that must not be cut between them.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t cleanup_signals;
        sigemptyset(&cleanup_signals);
        for (int s : CLEANUP_SIGNALS) sigaddset(&cleanup_signals, s);
        sigprocmask(SIG_BLOCK, &cleanup_signals, &before_);
    }
    ~CleanupSignalsHeld() { release(); }
    void release() {
        if (held_) sigprocmask(SIG_SETMASK, &before_, nullptr);
        held_ = false;
    }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t before_{};
    bool held_ = true;
};

// While this object lives, a signal removes the pending names.
class SignalCleanup {
public:
    SignalCleanup() {
        struct sigaction handler {};
        handler.sa_handler = remove_pending_and_end;
        sigemptyset(&handler.sa_mask);
        for (int s : CLEANUP_SIGNALS) sigaddset(&handler.sa_mask, s);
        for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) {
            sigaction(CLEANUP_SIGNALS[i], nullptr, &before_[i]);
            // A signal the caller ignores stays ignored.
            if (before_[i].sa_handler != SIG_IGN) sigaction(CLEANUP_SIGNALS[i], &handler, nullptr);
        }
    }
    ~SignalCleanup() {
        for (int slot = 0; slot < PENDING_SLOTS; ++slot) clear_pending(static_cast<PendingSlot>(slot));
        for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) sigaction(CLEANUP_SIGNALS[i], &before_[i], nullptr);
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    struct sigaction before_[std::size(CLEANUP_SIGNALS)] {};
};

// Errors of flock(2) that mean the file system has no locks (NFS without
// its lock service, some FUSE file systems), rather than a failure.
bool no_locks_here(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EBADF;
}

// The lock of a name, and what was found while taking it.
struct NameLock {
    int descriptor = -1;
    std::string name;
    bool held = false;  // flock holds it (false where the file system gives no locks)
    bool found = false;  // the lock file was there before this run took it
    bool keep = false;   // leftovers remain: the lock file stays as their mark
    // Set when the lock cannot be taken because of the file that has the
    // lock file's name (it is not a lock file, or this run may not open
    // it). Then the failure is reported against that file. `fault` says
    // what is wrong with it, where the errno does not.
    bool at_fault = false;
    std::string fault;
};

// What a file of `mode` is, if it is not a regular file. demtile's lock
// files are always regular files. Returns null for a regular file.
const char* not_a_lock_file(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (!S_ISREG(mode)) return "not a regular file";
    return nullptr;
}

// If the file with the lock file's name is not a regular file, records
// that as the lock's fault and returns an errno for it. Else returns 0.
int check_lock_file(const struct stat& status, NameLock& lock) {
    const char* kind = not_a_lock_file(status.st_mode);
    if (kind == nullptr) return 0;
    lock.at_fault = true;
    lock.fault = std::string("not a lock file of demtile's (") + kind + "); remove it";
    return S_ISDIR(status.st_mode) ? EISDIR : S_ISLNK(status.st_mode) ? ELOOP : EINVAL;
}

using Clock = std::chrono::steady_clock;

// Waits for the lock of `descriptor`, at most `wait.limit_ms` from
// `started`. Tells the writer once the wait has lasted `wait.notice_ms`.
// Returns as flock does: 0, or -1 with errno (EWOULDBLOCK once the time is
// up).
int wait_for_lock(int descriptor, const NameLock& lock, const LockWait& wait, TileFilesWriter& writer,
                  Clock::time_point started, bool& told) {
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -1;
        const Clock::time_point now = Clock::now();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        if (waited.count() >= wait.limit_ms) {
            errno = EWOULDBLOCK;
            return -1;
        }
        if (!told && waited.count() >= wait.notice_ms) {
            told = true;
            writer.waiting(lock.name, wait.limit_ms);
        }
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(wait.limit_ms) - waited));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

// Takes the lock of `file`. If another run holds it, waits at most as
// long as `wait` says. Returns 0 or an errno.
int take_lock(const std::string& file, NameLock& lock, const LockWait& wait, TileFilesWriter& writer) {
    lock.name = lock_file_name(file);
    const Clock::time_point started = Clock::now();
    bool told = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 10000) return EDEADLK;  // taken and let go ten thousand times over while this run waited
        bool created = true;
        // A lock file this run creates is its own to remove from the moment
        // it exists. So the signals are blocked until the handler knows
        // its name.
        CleanupSignalsHeld held;
        int descriptor = open(lock.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        struct stat found {};
        int error = errno;
        if (descriptor < 0 && error == EEXIST) {
            // The file with that name is opened only if it is a lock file.
            // A link is never followed, and a pipe or device never opened.
            created = false;
            error = lstat(lock.name.c_str(), &found) != 0 ? errno : check_lock_file(found, lock);
            if (error == 0) {
                descriptor = open(lock.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                // Another user's lock file. On a local file system, a
                // read-only descriptor can still take the lock.
                if (descriptor < 0 && errno == EACCES)
                    descriptor = open(lock.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                error = errno;
                if (descriptor >= 0 && fstat(descriptor, &found) == 0 && check_lock_file(found, lock) != 0) {
                    close(descriptor);
                    descriptor = -1;
                    error = EINVAL;
                }
            }
        }
        if (descriptor < 0) {
            held.release();
            if (error == ENOENT && !created) continue;  // let go of meanwhile
            // If the lock file exists but cannot be opened, the fault is
            // the lock file's. If it cannot be created, the file itself
            // would fail the same way, so the failure is reported as the
            // file's.
            if (!created) lock.at_fault = true;
            return error;
        }
        // A lock file that was already there may mark leftovers. So a
        // signal removes it only once they are gone.
        pending_lock = descriptor;
        if (created) set_pending(PENDING_LOCK, lock.name);
        held.release();
        const int locked = wait_for_lock(descriptor, lock, wait, writer, started, told);
        const int lock_error = errno;
        if (locked != 0 && lock_error == EWOULDBLOCK) {
            clear_pending(PENDING_LOCK);
            close(descriptor);
            lock.at_fault = true;
            const std::string waited = wait.limit_ms % 1000 == 0 ? std::to_string(wait.limit_ms / 1000) + " s"
                                                                 : std::to_string(wait.limit_ms) + " ms";
            lock.fault = "held by another process for " + waited + ", the longest demtile waits; \"" + file +
                         "\" is left as it was";
            return EWOULDBLOCK;
        }
        // The holder removes the lock file as it lets go. So the lock counts
        // only if the file this run locked still has that name.
        struct stat mine {}, named {};
        const bool stated = fstat(descriptor, &mine) == 0 && lstat(lock.name.c_str(), &named) == 0;
        const int stat_error = errno;
        if ((locked != 0 && !no_locks_here(lock_error)) || !stated || !same_inode(mine, named)) {
            clear_pending(PENDING_LOCK);
            close(descriptor);
            if (locked != 0 && !no_locks_here(lock_error)) {
                lock.at_fault = true;
                return lock_error;
            }
            if (!stated && stat_error != ENOENT) return stat_error;
            continue;
        }
        lock.descriptor = descriptor;
        lock.held = locked == 0;
        lock.found = !created;
        return 0;
    }
}

void release_lock(NameLock& lock) {
    if (lock.descriptor < 0) return;
    // Remove the name first, then let go of the lock. A signal between the
    // two finds the name gone, or another run's lock file under it, and
    // leaves it alone.
    if (!lock.keep) unlink(lock.name.c_str());
    clear_pending(PENDING_LOCK);
    close(lock.descriptor);
    lock.descriptor = -1;
}

// Removes the leftovers of `names` in their directory (all `names` are in
// the same directory). While this run holds the lock, every hidden
// temporary file of theirs was left by a run that ended while holding
// the lock, whatever process has that number now. Where the file system has no locks, only
// the files of processes that are gone count as leftovers. If any
// leftover remains, the lock file stays as its mark.
void remove_leftovers(NameLock& lock, const std::vector<std::string>& names) {
    const std::string directory = directory_of(names.front());
    std::vector<std::string> bases;
    for (const std::string& name : names) bases.push_back(name.substr(directory.size()));
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        lock.keep = true;
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        for (const std::string& base : bases) {
            const long pid = temporary_file_pid(entry->d_name, base);
            if (pid < 0) continue;
            if (!lock.held && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) {
                lock.keep = true;
                continue;
            }
            if (unlinkat(dirfd(listing), entry->d_name, 0) != 0 && errno != ENOENT) lock.keep = true;
        }
    }
    closedir(listing);
}

bool is_there(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 || errno != ENOENT;
}

// Takes the lock of the file's name, removing the leftovers of a run ended
// while it held it: its hidden files, and a world file it put in place
// without the picture that follows it. 0 or errno.
int lock_and_tidy(const FileWithPicture& files, TileFilesWriter& writer, NameLock& lock) {
    if (int error = take_lock(files.name, lock, files.lock_wait, writer); error != 0) return error;
    if (lock.found) {
        std::vector<std::string> names{files.name};
        for (const std::string* side : {&files.picture_name, &files.world_name})
            if (!side->empty()) names.push_back(*side);
        remove_leftovers(lock, names);
        // Only under a real lock: without one, the lock file may be a live
        // run's, between its world file and its picture.
        if (lock.held && !files.world_name.empty() && !files.picture_name.empty() && !is_there(files.picture_name)) {
            struct stat status {};
            if (lstat(files.world_name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(files.world_name.c_str());
        }
        if (!lock.keep) set_pending(PENDING_LOCK, lock.name);
    }
    return 0;
}

// A written file. `descriptor` keeps it open, and so keeps its inode,
// until the run is done with it. `hidden` is its hidden name, if it has
// one.
struct Written {
    int descriptor = -1;
    std::string hidden;
};

void discard(Written& written) {
    if (!written.hidden.empty()) {
        unlink(written.hidden.c_str());
        clear_pending(PENDING_TEMPORARY);
        written.hidden.clear();
    }
    if (written.descriptor >= 0) close(written.descriptor);
    written.descriptor = -1;
}

// Closes the file just written, and keeps a second descriptor of it in
// `written`. The close matters: it is where a file system reports what it
// held back (NFS reports failed writes there). Returns 0 or an errno.
int finish_writing(int descriptor, int error, Written& written) {
    int kept = -1;
    if (error == 0 && (kept = fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) < 0) error = errno;
    if (close(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) {
        if (kept >= 0) close(kept);
        return error;
    }
    written.descriptor = kept;
    return 0;
}

// Which of the files is written.
enum class Part { file, picture, world };

int write_part(TileFilesWriter& writer, Part part, int descriptor) {
    switch (part) {
    case Part::file: return writer.write_file(descriptor);
    case Part::picture: return writer.write_picture(descriptor);
    case Part::world: return writer.write_world_file(descriptor);
    }
    return EINVAL;
}

// Writes an unnamed file in `name`'s directory. Returns 0 or an errno. If
// the system has no unnamed files, sets `unsupported` and returns 0.
int write_unnamed(const std::string& name, TileFilesWriter& writer, Part part, Written& written, bool& unsupported) {
    const std::string directory = directory_of(name);
    const int descriptor = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return unsupported ? 0 : errno;
    }
    return finish_writing(descriptor, write_part(writer, part, descriptor), written);
}

// Writes a hidden named file beside `name`, under its lock. Returns 0 or
// an errno.
int write_named(const std::string& name, TileFilesWriter& writer, Part part, Written& written) {
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = temporary_file_name(name, getpid(), attempt);
        set_pending(PENDING_TEMPORARY, temporary);
        const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            const int error = errno;
            clear_pending(PENDING_TEMPORARY);
            if (error == EEXIST && attempt < 100) continue;
            return error;
        }
        written.hidden = temporary;
        const int error = finish_writing(descriptor, write_part(writer, part, descriptor), written);
        if (error != 0) discard(written);
        return error;
    }
}

// Links the unnamed file under `name`. Returns 0, EEXIST if a file
// already has the name, or another errno.
int link_unnamed(const Written& written, const std::string& name) {
    const std::string link_from = "/proc/self/fd/" + std::to_string(written.descriptor);
    return linkat(AT_FDCWD, link_from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the written file the name `name`, under its lock: an unnamed file
// directly where no file has the name, else under a hidden name first,
// which is then renamed over the older file. Where `replace` is false the
// hidden name is linked, never renamed, so that a file that has the name
// stays: EEXIST. 0 or errno; the hidden name is gone either way.
int put_in_place(Written& written, const std::string& name, bool replace = true) {
    if (written.hidden.empty()) {
        if (int error = link_unnamed(written, name); error != EEXIST || !replace) return error;
        const std::string link_from = "/proc/self/fd/" + std::to_string(written.descriptor);
        for (int attempt = 0;; ++attempt) {
            const std::string temporary = temporary_file_name(name, getpid(), attempt);
            set_pending(PENDING_TEMPORARY, temporary);
            if (linkat(AT_FDCWD, link_from.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                written.hidden = temporary;
                break;
            }
            const int error = errno;
            clear_pending(PENDING_TEMPORARY);
            if (error == EEXIST && attempt < 100) continue;
            return error;
        }
    }
    int error = 0;
    if (replace ? rename(written.hidden.c_str(), name.c_str()) != 0 : link(written.hidden.c_str(), name.c_str()) != 0)
        error = errno;
    if (error != 0 || !replace) unlink(written.hidden.c_str());
    clear_pending(PENDING_TEMPORARY);
    written.hidden.clear();
    return error;
}

// Sets the picture `picture` (or its world file) aside under a hidden
// name (`aside`, "" where there is none to set aside), before the file it
// shows is replaced. A directory is no picture and stays. 0 or errno.
int set_aside(const std::string& picture, std::string& aside, PendingSlot slot) {
    aside.clear();
    struct stat status {};
    if (lstat(picture.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(status.st_mode)) return 0;
    // Under the lock, a hidden name with this process's number is a
    // leftover, so it may be replaced.
    const std::string hidden = temporary_file_name(picture, getpid(), 0);
    set_pending(slot, hidden);
    if (rename(picture.c_str(), hidden.c_str()) != 0) {
        const int error = errno;
        clear_pending(slot);
        return error == ENOENT ? 0 : error;
    }
    aside = hidden;
    return 0;
}

// The older picture set aside: put back where the file it shows stayed, else removed.
void settle_aside(const std::string& aside, const std::string& picture, bool file_replaced, PendingSlot slot) {
    if (aside.empty()) return;
    if (file_replaced || rename(aside.c_str(), picture.c_str()) != 0) unlink(aside.c_str());
    clear_pending(slot);
}

// Returns EACCES (or EPERM, EROFS) if a regular file has the name and the
// user may not write it, as opening it for writing would fail. Else 0.
// Links and other files are replaced, never followed.
int may_replace(const std::string& name) {
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    return errno == EACCES || errno == EPERM || errno == EROFS ? errno : 0;
}

bool is_directory(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool same_file(int descriptor, const std::string& name) {
    struct stat mine {}, named {};
    return fstat(descriptor, &mine) == 0 && lstat(name.c_str(), &named) == 0 && same_inode(mine, named);
}

// The failure `error` of a save. It is reported against the file `name`,
// unless the lock was at fault.
SaveFailure failure_of(int error, const std::string& name, const NameLock& lock) {
    if (error == 0) return {};
    if (lock.at_fault) return {error, lock.name, lock.fault};
    return {error, name, ""};
}

// The picture and its world file, once their file is in place as `file`:
// put in place only while the file of that name is still `file`; a run
// that replaced it meanwhile puts its own there. The world file goes
// first, and is removed again where the picture cannot follow it.
SaveFailure put_picture_beside(const FileWithPicture& files, TileFilesWriter& writer, const Written& file,
                               bool unnamed) {
    const bool has_world = !files.world_name.empty();
    Written picture, world;
    if (unnamed) {
        bool unsupported = false;
        if (int error = write_unnamed(files.picture_name, writer, Part::picture, picture, unsupported); error != 0)
            return {error, files.picture_name, "", false};
        if (!unsupported && has_world) {
            if (int error = write_unnamed(files.world_name, writer, Part::world, world, unsupported); error != 0) {
                discard(picture);
                return {error, files.world_name, "", false};
            }
            if (unsupported) discard(picture);
        }
        unnamed = !unsupported;
    }
    NameLock lock;
    int error = lock_and_tidy(files, writer, lock);
    std::string failed = files.picture_name;
    if (error == 0 && same_file(file.descriptor, files.name)) {
        // A signal that ends the run between the world file and its
        // picture would leave the world file alone, with no lock file to
        // mark it: the signal waits until both are in place.
        // Both are written before either is put in place, so that a SIGKILL
        // finds the world file alone only between two renames, not while
        // the picture is drawn.
        CleanupSignalsHeld held;
        if (!unnamed && has_world && (error = write_named(files.world_name, writer, Part::world, world)) != 0)
            failed = files.world_name;
        if (error == 0 && !unnamed) error = write_named(files.picture_name, writer, Part::picture, picture);
        bool world_placed = false;
        if (error == 0 && has_world) {
            error = put_in_place(world, files.world_name);
            world_placed = error == 0;
            if (error != 0) failed = files.world_name;
        }
        if (error == 0) error = put_in_place(picture, files.picture_name);
        if (error != 0 && world_placed) unlink(files.world_name.c_str());
        // Their hidden names go while the signals still wait: a signal
        // could not tell the two apart.
        discard(world);
        discard(picture);
    }
    discard(world);
    discard(picture);
    release_lock(lock);
    return failure_of(error, failed, lock);
}

}  // namespace

std::string lock_file_name(const std::string& name) { return hidden_name(name, ".lock"); }

std::string temporary_file_name(const std::string& name, long pid, int attempt) {
    std::string suffix = ".";
    suffix.append(std::to_string(pid)).append(".").append(std::to_string(attempt)).append(".part");
    return hidden_name(name, suffix);
}

bool keeps_file_there(const FileWithPicture& files, TileFilesWriter& writer) {
    if (!files.keep_existing || !is_there(files.name) || is_directory(files.name)) return false;
    if (is_there(lock_file_name(files.name))) {
        // Only a lock free at once: a run that holds it is live, and a file
        // to keep is no reason to wait.
        FileWithPicture at_once = files;
        at_once.lock_wait.limit_ms = 0;
        SignalCleanup cleanup;
        NameLock lock;
        if (lock_and_tidy(at_once, writer, lock) == 0) release_lock(lock);
    }
    return is_there(files.name);
}

SaveFailure save_with_picture(const FileWithPicture& files, TileFilesWriter& writer, TemporaryFile temporary) {
    SaveFailure kept;
    kept.kept = true;
    // A directory is no file to keep: it fails the save as it does without
    // keep_existing.
    if (files.keep_existing && is_directory(files.name)) return {EISDIR, files.name, "", false};
    // A file to keep costs nothing more; the check that decides is made
    // again under the lock, and by the link that puts the file in place.
    if (files.keep_existing && is_there(files.name)) return kept;
    SignalCleanup cleanup;
    const bool has_picture = !files.picture_name.empty();
    const bool has_world = has_picture && !files.world_name.empty();
    if (int error = may_replace(files.name); error != 0) return {error, files.name, "", false};
    if (has_picture)
        if (int error = may_replace(files.picture_name); error != 0) return {error, files.picture_name, "", false};
    if (has_world)
        if (int error = may_replace(files.world_name); error != 0) return {error, files.world_name, "", false};
    // A picture to draw where a directory stands could never be put in
    // place: the tile is not replaced either. Nor could its world file.
    const bool draws_picture = writer.draws_picture();
    if (draws_picture && is_directory(files.picture_name)) return {EISDIR, files.picture_name, "", false};
    if (draws_picture && has_world && is_directory(files.world_name)) return {EISDIR, files.world_name, "", false};

    // An unnamed file is given its name through /proc, so it needs /proc.
    bool unnamed = temporary == TemporaryFile::unnamed_first && access("/proc/self/fd", F_OK) == 0;
    Written file;
    if (unnamed) {
        bool unsupported = false;
        if (int error = write_unnamed(files.name, writer, Part::file, file, unsupported); error != 0)
            return {error, files.name, "", false};
        unnamed = !unsupported;
    }
    // Where neither the file nor its picture (nor the picture's world
    // file) nor a lock file is there, an unnamed file is linked into place
    // with no lock to take: it replaces nothing, and a run ended at any
    // moment leaves nothing. A run that gives the name a file first makes
    // the link fail, and the file goes in place under the lock.
    int error = EEXIST;
    if (unnamed && !is_there(files.name) && !(has_picture && is_there(files.picture_name)) &&
        !(has_world && is_there(files.world_name)) && !is_there(lock_file_name(files.name)))
        error = link_unnamed(file, files.name);
    if (error == EEXIST) {
        NameLock lock;
        error = lock_and_tidy(files, writer, lock);
        if (error != 0) {
            discard(file);
            return failure_of(error, files.name, lock);
        }
        if (files.keep_existing && is_there(files.name)) {
            discard(file);
            release_lock(lock);
            return kept;
        }
        if (!unnamed) error = write_named(files.name, writer, Part::file, file);
        std::string aside, world_aside;
        if (error == 0 && has_picture) {
            std::string failed;
            if ((error = set_aside(files.picture_name, aside, PENDING_ASIDE)) != 0) failed = files.picture_name;
            else if (has_world && (error = set_aside(files.world_name, world_aside, PENDING_WORLD_ASIDE)) != 0)
                failed = files.world_name;
            if (error != 0) {
                settle_aside(aside, files.picture_name, false, PENDING_ASIDE);
                discard(file);
                release_lock(lock);
                return {error, failed, "", false};
            }
        }
        if (error == 0) error = put_in_place(file, files.name, !files.keep_existing);
        if (has_picture) {
            settle_aside(world_aside, files.world_name, error == 0, PENDING_WORLD_ASIDE);
            settle_aside(aside, files.picture_name, error == 0, PENDING_ASIDE);
        }
        release_lock(lock);
        if (error == EEXIST && files.keep_existing) {
            discard(file);
            return kept;
        }
    }
    if (error != 0) {
        discard(file);
        return {error, files.name, "", false};
    }
    writer.saved();
    SaveFailure failure;
    if (draws_picture) failure = put_picture_beside(files, writer, file, unnamed);
    discard(file);
    return failure;
}

int save_file(const std::string& name, TileFilesWriter& writer, TemporaryFile temporary) {
    FileWithPicture file;
    file.name = name;
    return save_with_picture(file, writer, temporary).error;
}

}  // namespace demtile
