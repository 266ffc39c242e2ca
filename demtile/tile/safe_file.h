// Writing a file so that it is either complete or not there at all, and a
// file with the picture drawn from it so that a picture beside the file is
// always that file's picture, or there is none.
//
// The bytes go to an unnamed file in the file's directory (O_TMPFILE),
// which takes the file's name once written and closed; where the system
// has no unnamed files (or no /proc to name one by), to a hidden file
// ".NAME.PID.N.part" beside it, renamed into place. Where a file has the
// name already, an unnamed file too is linked under such a hidden name
// first, then renamed over it. An older file of the name stays as it was
// unless the new one is complete.
//
// Files are put in place under the lock of the file's name: the lock file
// ".NAME.lock" beside it, held with flock(2) and removed by its holder as
// it lets go, so that runs of one name take turns and runs of other names
// never wait. (An unnamed file that replaces nothing, where neither the
// file nor its picture nor a lock file is there, is linked into place
// with no lock to take.) A hidden file of the name, of its picture or of
// the picture's world file exists only while the run that made it holds
// that lock. A lock file found in place when the lock is taken is
// therefore the mark of a run that was ended (SIGKILL, a crash) while it
// held the lock, and those hidden files are that run's leftovers: they
// are removed then, with a world file whose picture never followed it.
// SIGINT, SIGTERM and SIGHUP remove the run's own hidden files and lock.
#pragma once

#include <cstddef>
#include <string>

namespace demtile {

// What the caller of a save does, called once per file: writes the file's
// bytes, draws the picture or not, is told when the file is in place and
// of a wait for the lock.
class TileFilesWriter {
public:
    // Writes the file's bytes to the descriptor; returns 0 or an errno.
    virtual int write_file(int descriptor) = 0;
    // Whether a picture is drawn; where none is, an older picture of the
    // picture's name is removed as the file is replaced.
    virtual bool draws_picture() const { return false; }
    // Draws the picture to the descriptor; returns 0 or an errno.
    virtual int write_picture(int /*descriptor*/) { return 0; }
    // Writes the picture's world file to the descriptor; 0 or an errno.
    virtual int write_world_file(int /*descriptor*/) { return 0; }
    // Called once the file is in place, before the picture is drawn.
    virtual void saved() {}
    // Told that the run waits for `lock_name`, at most `limit_ms` in all.
    virtual void waiting(const std::string& /*lock_name*/, int /*limit_ms*/) {}

protected:
    ~TileFilesWriter() = default;
};

// How the temporary file is made.
enum class TemporaryFile {
    unnamed_first,  // an unnamed file in the directory (O_TMPFILE) where the system has them, else named
    named,          // a hidden named file, written under the lock
};

// How long a run waits for the lock of a name that another process holds.
// A run holds it only to rename its files into place, a moment; a lock
// held longer is another process's (a run stopped by a debugger, or anyone
// who can open the lock file in a shared directory), and the run gives up.
struct LockWait {
    int limit_ms = 60000;
    int notice_ms = 1000;  // a wait that lasts this long is told, once
};

// A file, and the picture drawn from the same data, to be put beside it
// with its world file. The world file goes with its picture: it is set
// aside, put in place and removed with it, under the same lock, and put
// in place just before it.
struct FileWithPicture {
    std::string name;          // the file, with or without a directory part
    std::string picture_name;  // the picture's name, in the file's directory; "" for a file that has none
    std::string world_name;    // the picture's world file, in the same directory; "" for none
    LockWait lock_wait;
    // A file of the name that is there already is kept, with its picture,
    // and nothing is written (as cp --no-clobber). Checked under the lock,
    // and the file is then linked into place, which never replaces one.
    // A directory of the name is no file to keep, and fails the save
    // (EISDIR).
    bool keep_existing = false;
};

struct SaveFailure {
    int error = 0;     // 0, or the errno of the failure
    std::string name;  // the file it concerns: the file, its picture, or the lock file of its name
    std::string text;  // what is wrong, where the errno's text does not say it ("" where it does)
    bool kept = false;  // keep_existing found the file there: nothing was written (error 0)
};

// Writes the file, then its picture, so that whatever ends the run and
// whatever other run writes the same names at the same time, a picture
// beside the file is the picture of the data the file holds, or there is
// none: the older picture is set aside before the file is put in place
// (and put back where that fails), and the new one is put in place only
// while the file beside it is still the one this run wrote. A file or a
// picture that the user may not write (a tile made read-only) is not
// replaced: EACCES, and nothing is touched. Where the lock file's name is
// taken by something that is no lock file (a symbolic link, a directory),
// or by a lock file this run cannot open, the failure names the lock file;
// so does a lock held by another process past `files.lock_wait.limit_ms`
// (EWOULDBLOCK), and nothing is replaced. A directory where a picture is
// to be drawn fails the save before the file is replaced (EISDIR).
// Each file gets the permissions a plain create gives.
SaveFailure save_with_picture(const FileWithPicture& files, TileFilesWriter& writer,
                              TemporaryFile temporary = TemporaryFile::unnamed_first);

// Whether a save of `files` with keep_existing would keep the file that is
// there (not a directory), to be known before its bytes are made. Where a
// lock file marks a killed run's leftovers, they are removed under the
// lock first, as a save removes them, where the lock is free at once (no
// wait). False without keep_existing.
bool keeps_file_there(const FileWithPicture& files, TileFilesWriter& writer);

// A file with no picture: save_with_picture's error.
int save_file(const std::string& name, TileFilesWriter& writer, TemporaryFile temporary = TemporaryFile::unnamed_first);

// Writes all `size` bytes at `bytes`; returns 0 or the errno of the failure.
int write_all(int descriptor, const void* bytes, std::size_t size);

// The hidden names beside `name` (a path, with or without a directory
// part): its lock file, and the temporary file of process `pid`.
std::string lock_file_name(const std::string& name);
std::string temporary_file_name(const std::string& name, long pid, int attempt);

}  // namespace demtile
