// Streams over files.
//
// TFileReadStream opens an existing file for reading while other readers are
// allowed and writers are refused (a shared advisory lock). TReplacingFileStream
// writes a new file beside the target under an exclusive lock and only puts it
// in the target's place when Commit succeeds; a stream destroyed without a
// successful Commit removes its new file and leaves the target untouched.
// A target that is not a regular file (a device or a pipe) is written in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace lumivane {

// Buffered stream over an open file descriptor, which it owns.
class THandleStream : public TStream {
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
    std::int64_t FReadStart = 0;   // file offset of FReadBuffer[0]
    std::size_t FReadLength = 0;   // valid bytes in FReadBuffer
    std::vector<std::uint8_t> FWriteBuffer;
    std::int64_t FWriteStart = 0;  // file offset of FWriteBuffer[0]
    bool FSequential = false;      // the handle has no positions (pipe, terminal)
    bool FArriving = false;        // read as the bytes arrive (see ReadAsArriving)
    bool FSourceEnded = false;     // an arriving source delivered its last byte
};

class TFileReadStream : public THandleStream {
public:
    // Raises EFOpenError (with the full path and the system's text) when the
    // file cannot be opened, is a folder, or is locked by a writer.
    explicit TFileReadStream(std::string_view path);
};

class TReplacingFileStream : public THandleStream {
public:
    // Raises EFCreateError (with the full path and the system's text) when
    // the target cannot be written or no new file can be made beside it.
    explicit TReplacingFileStream(std::string_view path);
    ~TReplacingFileStream() override;

    // Flushes, syncs and renames the new file over the target. Raises
    // EWriteError when any of these fails; the target is then unchanged.
    void Commit();

    const std::string& TargetPath() const { return FTarget; }
    const std::string& TemporaryPath() const { return FTemporary; }

private:
    std::string FTarget;
    std::string FTemporary;
    int FTargetHandle = -1;  // holds the exclusive lock of an existing target
    bool FCommitted = false;
    bool FDirect = false;  // the target is not a regular file: written in place
};

}  // namespace lumivane
