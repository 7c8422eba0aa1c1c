// Streams over files.
//
// TFileReadStream opens an existing file for reading while other readers are
// allowed and writers are refused (a shared advisory lock); a pipe or device
// is read as its bytes arrive. TReplacingFileStream saves a file under an
// exclusive lock so that a failed or abandoned save leaves the old content.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"
#include "platform/Streams.h"

namespace lumivane {

// Buffered stream over an open file descriptor, which it owns.
class LUMIVANE_API THandleStream : public TStream {
public:
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Raises EWriteError when the file system refuses the bytes.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // For a source read as it arrives: the bytes that have arrived so far.
    std::int64_t Size() override;
    bool SizeKnown() override { return !FArriving; }

    // Writes out buffered bytes; raises EWriteError on failure.
    void FlushBuffer();

protected:
    explicit THandleStream(int handle);
    int Handle() const { return FHandle; }
    void AdoptHandle(int handle) { FHandle = handle; }
    void ForgetHandle() { FHandle = -1; }
    // The handle is a pipe, terminal or device: it is read as its bytes
    // arrive, never ahead of what is asked for. A forward seek skips bytes;
    // bytes before the last buffer are gone and read as the end.
    void ReadAsArriving() { FArriving = true; }
    void CloseHandle();

private:
    std::int32_t ReadArriving(std::uint8_t* out, std::int32_t count);

    static constexpr std::size_t kBufferSize = 1 << 16;
    int FHandle;
    std::int64_t FPosition = 0;
    std::vector<std::uint8_t> FReadBuffer;
    std::int64_t FReadStart = 0;  // file offset of FReadBuffer[0]
    std::size_t FReadLength = 0;  // valid bytes in FReadBuffer
    std::vector<std::uint8_t> FWriteBuffer;
    std::int64_t FWriteStart = 0;  // file offset of FWriteBuffer[0]
    bool FSequential = false;      // the handle has no positions (pipe, terminal)
    bool FArriving = false;        // read as the bytes arrive (see ReadAsArriving)
    bool FSourceEnded = false;     // an arriving source delivered its last byte
};

class LUMIVANE_API TFileReadStream : public THandleStream {
public:
    // Raises EFOpenError (with the full path and the system's text) when the
    // file cannot be opened, is a folder, or is locked by a writer.
    explicit TFileReadStream(std::string_view path);
};

// Saves a file the way writing it would, without ever leaving it half
// written. How depends on the target:
// - a new file, or a regular file with a single name in a folder where it
//   may be replaced: the content goes into a new file in the same folder,
//   unnamed until Commit where the file system allows (O_TMPFILE), and
//   Commit renames it over the target. Atomic, also on a crash.
// - a regular file that cannot be replaced by renaming (it has further hard
//   links, its folder is read-only for us, or a sticky folder lets only its
//   owner rename it): the content goes into an unnamed file elsewhere first;
//   Commit reserves its size in the target, then overwrites and truncates
//   the target. A failure up to the reservation leaves the old content; a
//   crash during the overwrite does not.
// - a device, pipe or socket: written directly.
// A symbolic link is followed to the file it names, also when that file does
// not exist yet; the link stays.
class LUMIVANE_API TReplacingFileStream : public THandleStream {
public:
    enum class TSaveMode { Replace, InPlace, Direct };

    // Raises EFCreateError (with the full path and the system's text) when
    // the target cannot be written or no new file can be made for it.
    explicit TReplacingFileStream(std::string_view path);
    ~TReplacingFileStream() override;

    // Puts the content in the target's place. Raises EWriteError when that
    // fails; the target is then unchanged.
    void Commit();

    // The file written: the path with its symbolic links followed.
    const std::string& TargetPath() const { return FTarget; }
    TSaveMode Mode() const { return FMode; }

private:
    int CreateBeside(mode_t mode);
    void CommitReplacement();
    void CommitInPlace();
    void ForgetTemporaryName();

    std::string FTarget;
    std::string FFolder;
    std::string FTemporary;  // the new file's name while it has one
    int FPendingSlot = -1;   // where FTemporary is listed for RemoveUnfinishedFiles
    int FTargetHandle = -1;  // holds the exclusive lock of an existing target
    bool FUnnamed = false;   // the new file has no name until Commit
    bool FCommitted = false;
    TSaveMode FMode = TSaveMode::Replace;
};

// Removes the named new files of every save in progress. Safe to call from a
// signal handler: a program that ends on a signal calls it first, so that no
// partial file stays behind where the file system has no unnamed files.
LUMIVANE_API void RemoveUnfinishedFiles() noexcept;

}  // namespace lumivane
