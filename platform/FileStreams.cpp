#include "platform/FileStreams.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/SaveSignals.h"

namespace lumivane {

THandleStream::THandleStream(int handle) : FHandle(handle) {}

THandleStream::~THandleStream() { CloseHandle(); }

void THandleStream::CloseHandle() {
    if (FHandle >= 0) {
        close(FHandle);
        FHandle = -1;
    }
}

std::int32_t THandleStream::ReadArriving(std::uint8_t* out, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
        if (FPosition < FReadStart) break;  // those bytes have gone by
        const std::int64_t offsetInBuffer = FPosition - FReadStart;
        if (offsetInBuffer < static_cast<std::int64_t>(FReadLength)) {
            const auto n = std::min<std::int64_t>(count - done, FReadLength - offsetInBuffer);
            std::memcpy(out + done, FReadBuffer.data() + offsetInBuffer, static_cast<std::size_t>(n));
            done += static_cast<std::int32_t>(n);
            FPosition += n;
            continue;
        }
        if (FSourceEnded) break;
        // The next piece of the source; pieces before the position (after a
        // forward seek) are passed over as they arrive.
        if (FReadBuffer.empty()) FReadBuffer.resize(kBufferSize);
        ssize_t got;
        do {
            got = read(FHandle, FReadBuffer.data(), kBufferSize);
        } while (got < 0 && errno == EINTR);
        FReadStart += static_cast<std::int64_t>(FReadLength);
        FReadLength = 0;
        if (got <= 0) {
            FSourceEnded = true;
            break;
        }
        FReadLength = static_cast<std::size_t>(got);
    }
    return done;
}

std::int32_t THandleStream::Read(void* buffer, std::int32_t count) {
    if (count <= 0 || FHandle < 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (FArriving) return ReadArriving(out, count);
    std::int32_t done = 0;
    while (done < count) {
        const std::int64_t offsetInBuffer = FPosition - FReadStart;
        if (offsetInBuffer >= 0 && offsetInBuffer < static_cast<std::int64_t>(FReadLength)) {
            const auto n = std::min<std::int64_t>(count - done, FReadLength - offsetInBuffer);
            std::memcpy(out + done, FReadBuffer.data() + offsetInBuffer, static_cast<std::size_t>(n));
            done += static_cast<std::int32_t>(n);
            FPosition += n;
            continue;
        }
        // Large reads bypass the buffer; small ones refill it.
        const std::size_t wanted = static_cast<std::size_t>(count - done);
        const bool direct = wanted >= kBufferSize;
        if (!direct && FReadBuffer.empty()) FReadBuffer.resize(kBufferSize);
        std::uint8_t* target = direct ? out + done : FReadBuffer.data();
        const std::size_t capacity = direct ? wanted : kBufferSize;
        ssize_t got;
        do {
            got = pread(FHandle, target, capacity, FPosition);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) break;
        if (direct) {
            done += static_cast<std::int32_t>(got);
            FPosition += got;
        } else {
            FReadStart = FPosition;
            FReadLength = static_cast<std::size_t>(got);
        }
    }
    return done;
}

void THandleStream::FlushBuffer() {
    std::size_t written = 0;
    while (written < FWriteBuffer.size()) {
        const std::uint8_t* from = FWriteBuffer.data() + written;
        const std::size_t count = FWriteBuffer.size() - written;
        ssize_t n = FSequential ? write(FHandle, from, count)
                                : pwrite(FHandle, from, count, FWriteStart + static_cast<std::int64_t>(written));
        if (n < 0 && errno == ESPIPE && !FSequential) {
            FSequential = true;  // a pipe or terminal: no positions
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            FWriteBuffer.clear();
            throw EWriteError();
        }
        written += static_cast<std::size_t>(n);
    }
    FWriteBuffer.clear();
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    if (FHandle < 0) throw EWriteError();
    if (FArriving) throw EWriteError();
    FReadLength = 0;  // the read buffer no longer reflects the file
    if (FWriteBuffer.empty()) {
        FWriteBuffer.reserve(kBufferSize);
        FWriteStart = FPosition;
    } else if (FWriteStart + static_cast<std::int64_t>(FWriteBuffer.size()) != FPosition) {
        FlushBuffer();
        FWriteStart = FPosition;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    FWriteBuffer.insert(FWriteBuffer.end(), bytes, bytes + count);
    FPosition += count;
    if (FWriteBuffer.size() >= kBufferSize) FlushBuffer();
    return count;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, offset, origin);
    return FPosition;
}

std::int64_t THandleStream::Size() {
    struct stat info {};
    std::int64_t size = 0;
    if (FArriving) return FReadStart + static_cast<std::int64_t>(FReadLength);
    if (FHandle >= 0 && fstat(FHandle, &info) == 0) size = info.st_size;
    if (!FWriteBuffer.empty()) size = std::max<std::int64_t>(size, FWriteStart + FWriteBuffer.size());
    return size;
}

namespace {

int OpenForReading(std::string_view path) {
    const std::string full = ExpandFileName(path);
    if (HasEmbeddedZero(path)) throw EFOpenError(full, SystemErrorText(EINVAL));
    const int handle = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) throw EFOpenError(full, SystemErrorText(errno));
    struct stat info {};
    int failure = 0;
    if (fstat(handle, &info) != 0) {
        failure = errno;
    } else if (S_ISDIR(info.st_mode)) {
        failure = EISDIR;
    } else if (flock(handle, LOCK_SH | LOCK_NB) != 0) {
        failure = errno;  // a writer holds the file
    }
    if (failure != 0) {
        close(handle);
        throw EFOpenError(full, SystemErrorText(failure));
    }
    return handle;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

TFileReadStream::TFileReadStream(std::string_view path) : THandleStream(OpenForReading(path)) {
    struct stat info {};
    // A pipe or device may never end: it is read as it is parsed, so that
    // what the loader refuses is refused as soon as its bytes arrive.
    if (fstat(Handle(), &info) == 0 && !S_ISREG(info.st_mode)) ReadAsArriving();
}

namespace {

// The new files of saves in progress, by name, for RemoveUnfinishedFiles. A
// slot is free (0), being filled (1) or listed (2); a signal handler reads
// only listed slots.
constexpr int kPendingSlots = 16;
struct TPendingName {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
TPendingName PendingNames[kPendingSlots];

int ListPendingName(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!PendingNames[i].State.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(PendingNames[i].Path, path.c_str(), path.size() + 1);
        PendingNames[i].State.store(2);
        return i;
    }
    return -1;
}

void UnlistPendingName(int slot) {
    if (slot >= 0) PendingNames[slot].State.store(0);
}

// The path with every symbolic link of its last component followed, also
// to a file that does not exist yet; 0 or the reason it cannot be. A link
// the kernel resolves to a file other than the one its text names (an open
// descriptor's entry under /proc naming a pipe, a socket, a deleted file or
// a memory file) is not followed: the path is opened as the kernel resolves
// it.
std::string FollowLinks(std::string path, int& failure, bool& resolvedByKernel) {
    failure = 0;
    resolvedByKernel = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
        const ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length <= 0) return path;
        const std::string target(text.data(), static_cast<std::size_t>(length));
        const std::string next = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
        struct stat resolved {};
        if (stat(path.c_str(), &resolved) == 0) {
            struct stat named {};
            if (stat(next.c_str(), &named) != 0 || named.st_dev != resolved.st_dev || named.st_ino != resolved.st_ino) {
                resolvedByKernel = true;
                return path;
            }
        }
        path = next;
    }
    failure = ELOOP;
    return path;
}

// A new descriptor for the open file that the path /proc/self/fd/N (or
// /proc/PID/fd/N of this process, or /dev/fd/N) names; -1 with errno ENXIO
// for any other path.
int OwnDescriptorCopy(const std::string& path) {
    const std::string ownFolder = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/proc/self/fd/"), ownFolder, std::string("/dev/fd/")}) {
        if (path.rfind(folder, 0) != 0 || path.size() == folder.size() || path.size() - folder.size() > 9) continue;
        const std::string number = path.substr(folder.size());
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        return fcntl(std::stoi(number), F_DUPFD_CLOEXEC, 0);
    }
    errno = ENXIO;
    return -1;
}

// True when this process may use the capability (as root usually may).
bool HasCapability(int capability) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> capability) & 1;
    }
    return geteuid() == 0;
}

// True when a file may be renamed over the target: in a sticky folder only
// the owner of the file or of the folder may (or a process that may act for
// any owner).
bool MayReplaceInFolder(const std::string& folder, const struct stat& target) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return true;  // creating the new file will tell
    if (!(info.st_mode & S_ISVTX)) return true;
    const uid_t self = geteuid();
    return target.st_uid == self || info.st_uid == self || HasCapability(3 /* CAP_FOWNER */);
}

// A name for a new file in the folder; short, so that it fits wherever the
// target's own name does.
std::string FreshName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    unsigned long long bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = (static_cast<unsigned long long>(getpid()) << 20) ^ static_cast<unsigned long long>(time(nullptr));
    bits += counter.fetch_add(1);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = folder + "/.lumivane-";
    for (int i = 0; i < 8; ++i, bits /= 36) name.push_back(kDigits[bits % 36]);
    return name;
}

// An unnamed file for content that is put in place later: in the system's
// temporary folder, or else in memory.
int CreateStagingFile() {
    int handle = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) handle = static_cast<int>(memfd_create("lumivane-save", MFD_CLOEXEC));
    return handle;
}

// Holds back the signals that end a program while a target is overwritten,
// so that the overwrite is not cut short by one.
class TEndingSignalsHeld {
public:
    TEndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : EndingSignals()) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &FPrevious);
    }
    ~TEndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    TEndingSignalsHeld(const TEndingSignalsHeld&) = delete;
    TEndingSignalsHeld& operator=(const TEndingSignalsHeld&) = delete;

private:
    sigset_t FPrevious;
};

}  // namespace

void RemoveUnfinishedFiles() noexcept {
    for (auto& pending : PendingNames)
        if (pending.State.load() == 2) unlink(pending.Path);
}

TReplacingFileStream::TReplacingFileStream(std::string_view path) : THandleStream(-1) {
    const std::string full = ExpandFileName(path);
    if (path.empty() || HasEmbeddedZero(path))
        throw EFCreateError(full, SystemErrorText(path.empty() ? ENOENT : EINVAL));
    // No path this long names a file; it must not become a shorter one by
    // being expanded.
    if (path.size() >= PATH_MAX) throw EFCreateError(full, SystemErrorText(ENAMETOOLONG));

    int failure = 0;
    bool resolvedByKernel = false;
    FTarget = FollowLinks(full, failure, resolvedByKernel);
    if (failure != 0) throw EFCreateError(full, SystemErrorText(failure));
    FFolder = DirectoryOf(FTarget);

    struct stat targetInfo {};
    const bool targetExists = stat(FTarget.c_str(), &targetInfo) == 0;
    if (!targetExists && errno != ENOENT) throw EFCreateError(full, SystemErrorText(errno));
    if (targetExists) {
        if (S_ISDIR(targetInfo.st_mode)) throw EFCreateError(full, SystemErrorText(EISDIR));
        // The target must be writable as it stands, and nobody may be using it.
        FTargetHandle = open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // A socket cannot be opened by its name under /proc; one of this
        // process's own descriptors is used as it is.
        if (FTargetHandle < 0 && errno == ENXIO && resolvedByKernel) FTargetHandle = OwnDescriptorCopy(FTarget);
        if (FTargetHandle < 0) throw EFCreateError(full, SystemErrorText(errno));
        if (flock(FTargetHandle, LOCK_EX | LOCK_NB) != 0) {
            const int lockFailure = errno;
            close(FTargetHandle);
            FTargetHandle = -1;
            throw EFCreateError(full, SystemErrorText(lockFailure));
        }
    }

    if (targetExists && !S_ISREG(targetInfo.st_mode)) {
        // A device, pipe or socket cannot be replaced by renaming a file over
        // it: write into it directly.
        fcntl(FTargetHandle, F_SETFL, fcntl(FTargetHandle, F_GETFL) & ~O_NONBLOCK);
        AdoptHandle(FTargetHandle);
        FTargetHandle = -1;
        FMode = TSaveMode::Direct;
        return;
    }

    // The replacement keeps the permission bits (and, where allowed, the
    // owner) of the file it replaces; a new file gets the usual bits.
    const mode_t mode = targetExists ? targetInfo.st_mode & 07777 : 0666 & ~CurrentUmask();
    // Every name of a file with several hard links must see the new content,
    // and a file that may be written but not replaced is written as the
    // user's rights allow: both in place.
    // A file reached through a descriptor (deleted, or in memory) has no
    // name to rename a new file to: it is overwritten too.
    bool inPlace =
        targetExists && (targetInfo.st_nlink > 1 || resolvedByKernel || !MayReplaceInFolder(FFolder, targetInfo));
    int handle = -1;
    if (!inPlace) {
        handle = CreateBeside(mode);
        if (handle < 0) {
            const int createFailure = errno;
            if (!targetExists || (createFailure != EACCES && createFailure != EPERM && createFailure != EROFS)) {
                if (FTargetHandle >= 0) close(FTargetHandle);
                FTargetHandle = -1;
                throw EFCreateError(full, SystemErrorText(createFailure));
            }
            inPlace = true;  // the folder refuses new files; the file itself is writable
        }
    }
    if (inPlace) {
        FMode = TSaveMode::InPlace;
        handle = CreateStagingFile();
        if (handle < 0) {
            const int stagingFailure = errno;
            close(FTargetHandle);
            FTargetHandle = -1;
            throw EFCreateError(full, SystemErrorText(stagingFailure));
        }
        AdoptHandle(handle);
        return;
    }
    if (targetExists && fchown(handle, targetInfo.st_uid, targetInfo.st_gid) != 0) {
        // Only the owner's own files keep their owner; nothing to undo.
    }
    flock(handle, LOCK_EX | LOCK_NB);
    AdoptHandle(handle);
}

int TReplacingFileStream::CreateBeside(mode_t mode) {
    // Unnamed until it is complete: if the program ends first, by a signal
    // or a crash, the file system takes it back and nothing stays behind.
    int handle = open(FFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (handle >= 0) {
        FUnnamed = true;
        fchmod(handle, mode);  // the bits exactly, whatever the umask
        return handle;
    }
    // File systems without unnamed files get a named one, listed so that a
    // program ending on a signal can remove it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    std::string pattern = FFolder + "/.lumivane-XXXXXX";
    handle = mkostemp(pattern.data(), O_CLOEXEC);
    if (handle < 0) return -1;
    FTemporary = pattern;
    FPendingSlot = ListPendingName(FTemporary);
    fchmod(handle, mode);
    return handle;
}

void TReplacingFileStream::ForgetTemporaryName() {
    UnlistPendingName(FPendingSlot);
    FPendingSlot = -1;
    FTemporary.clear();
}

TReplacingFileStream::~TReplacingFileStream() {
    if (!FCommitted && FMode != TSaveMode::Direct) {
        CloseHandle();
        if (!FTemporary.empty()) unlink(FTemporary.c_str());
        ForgetTemporaryName();
    }
    if (FTargetHandle >= 0) close(FTargetHandle);
}

void TReplacingFileStream::Commit() {
    FlushBuffer();
    if (FMode == TSaveMode::Direct) {
        FCommitted = true;
        return;
    }
    if (FMode == TSaveMode::InPlace)
        CommitInPlace();
    else
        CommitReplacement();
    FCommitted = true;
}

void TReplacingFileStream::CommitReplacement() {
    if (fsync(Handle()) != 0 && errno != EINVAL) throw EWriteError();
    if (FUnnamed) {
        // The complete file gets a name beside the target, then the target's.
        for (int attempt = 0; FTemporary.empty(); ++attempt) {
            const std::string name = FreshName(FFolder);
            const int slot = ListPendingName(name);
            const std::string self = "/proc/self/fd/" + std::to_string(Handle());
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                linkat(Handle(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
                FTemporary = name;
                FPendingSlot = slot;
                break;
            }
            const int failure = errno;
            UnlistPendingName(slot);
            if (failure != EEXIST || attempt >= 100) throw EWriteError();
        }
    }
    // A complete file named beside the target is what SIGKILL can leave
    // behind: the unnamed file is renamed over the target right after being
    // named, and closed after that (its content is already on disk).
    if (!FUnnamed) {
        if (close(Handle()) != 0) {
            ForgetHandle();
            throw EWriteError();
        }
        ForgetHandle();
    }
    if (rename(FTemporary.c_str(), FTarget.c_str()) != 0) throw EWriteError();
    ForgetTemporaryName();
    if (FUnnamed) {
        const int closed = close(Handle());
        ForgetHandle();
        if (closed != 0) throw EWriteError();
    }
    // Make the rename itself durable; a failure here loses nothing written.
    const int folder = open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

void TReplacingFileStream::CommitInPlace() {
    struct stat staged {};
    struct stat old {};
    if (fstat(Handle(), &staged) != 0 || fstat(FTargetHandle, &old) != 0) throw EWriteError();
    const off_t size = staged.st_size;
    TEndingSignalsHeld held;
    // Reserve the room first: once it is had, the overwrite cannot run out
    // of space half-way. Until then the target is as it was.
    if (size > 0 && fallocate(FTargetHandle, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) throw EWriteError();
        // posix_fallocate may lengthen the file; it gets its length back.
        if (posix_fallocate(FTargetHandle, 0, size) != 0) {
            if (ftruncate(FTargetHandle, old.st_size) != 0) {
                // The added bytes are zeros past the old end; nothing else changed.
            }
            throw EWriteError();
        }
    }
    std::vector<std::uint8_t> piece(1 << 20);
    for (off_t at = 0; at < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(piece.size())));
        const ssize_t got = pread(Handle(), piece.data(), wanted, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw EWriteError();
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                pwrite(FTargetHandle, piece.data() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw EWriteError();
            done += put;
        }
        at += got;
    }
    if (ftruncate(FTargetHandle, size) != 0) throw EWriteError();
    if (fsync(FTargetHandle) != 0 && errno != EINVAL) throw EWriteError();
}

}  // namespace lumivane
