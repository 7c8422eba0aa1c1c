#include "platform/FileStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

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
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = FPosition;
    if (origin == TSeekOrigin::End) base = Size();
    FPosition = SeekTarget(base, offset);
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

TReplacingFileStream::TReplacingFileStream(std::string_view path) : THandleStream(-1) {
    const std::string full = ExpandFileName(path);
    if (path.empty() || HasEmbeddedZero(path)) throw EFCreateError(full, SystemErrorText(path.empty() ? ENOENT : EINVAL));
    FTarget = full;

    // Write through a symbolic link to the file it names.
    struct stat linkInfo {};
    if (lstat(full.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = realpath(full.c_str(), nullptr)) {
            FTarget = resolved;
            std::free(resolved);
        }
    }

    struct stat targetInfo {};
    const bool targetExists = stat(FTarget.c_str(), &targetInfo) == 0;
    if (targetExists) {
        if (S_ISDIR(targetInfo.st_mode)) throw EFCreateError(full, SystemErrorText(EISDIR));
        // The target must be writable as it stands, and nobody may be using it.
        FTargetHandle = open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (FTargetHandle < 0) throw EFCreateError(full, SystemErrorText(errno));
        if (flock(FTargetHandle, LOCK_EX | LOCK_NB) != 0) {
            const int failure = errno;
            close(FTargetHandle);
            FTargetHandle = -1;
            throw EFCreateError(full, SystemErrorText(failure));
        }
    }

    if (targetExists && !S_ISREG(targetInfo.st_mode)) {
        // A device, pipe or socket cannot be replaced by renaming a file over
        // it: write into it directly.
        fcntl(FTargetHandle, F_SETFL, fcntl(FTargetHandle, F_GETFL) & ~O_NONBLOCK);
        AdoptHandle(FTargetHandle);
        FTargetHandle = -1;
        FDirect = true;
        return;
    }

    std::string pattern = DirectoryOf(FTarget) + "/." + ExtractFileName(FTarget) + ".XXXXXX";
    const int handle = mkostemp(pattern.data(), O_CLOEXEC);
    if (handle < 0) {
        const int failure = errno;
        if (FTargetHandle >= 0) close(FTargetHandle);
        FTargetHandle = -1;
        throw EFCreateError(full, SystemErrorText(failure));
    }
    FTemporary = pattern;
    // The replacement keeps the permission bits (and, where allowed, the
    // owner) of the file it replaces; a new file gets the usual bits.
    if (targetExists) {
        fchmod(handle, targetInfo.st_mode & 07777);
        if (fchown(handle, targetInfo.st_uid, targetInfo.st_gid) != 0) {
            // Only the owner's own files keep their owner; nothing to undo.
        }
    } else {
        fchmod(handle, 0666 & ~CurrentUmask());
    }
    flock(handle, LOCK_EX | LOCK_NB);
    AdoptHandle(handle);
}

TReplacingFileStream::~TReplacingFileStream() {
    if (!FCommitted && !FDirect) {
        CloseHandle();
        if (!FTemporary.empty()) unlink(FTemporary.c_str());
    }
    if (FTargetHandle >= 0) close(FTargetHandle);
}

void TReplacingFileStream::Commit() {
    FlushBuffer();
    if (FDirect) {
        FCommitted = true;
        return;
    }
    if (fsync(Handle()) != 0 && errno != EINVAL) throw EWriteError();
    if (close(Handle()) != 0) {
        ForgetHandle();
        throw EWriteError();
    }
    ForgetHandle();
    if (rename(FTemporary.c_str(), FTarget.c_str()) != 0) throw EWriteError();
    FCommitted = true;
    // Make the rename itself durable; a failure here loses nothing written.
    const int folder = open(DirectoryOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

}  // namespace lumivane
