// Byte streams: the abstract stream and an in-memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Export.h"

namespace lumivane {

enum class TSeekOrigin { Beginning, Current, End };

class LUMIVANE_API TStream {
public:
    virtual ~TStream();

    // Reads up to count bytes; returns how many arrived (0 at the end).
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    // Writes count bytes; returns how many were accepted.
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Writes all count bytes or raises EWriteError: a stream that accepts
    // fewer than it was given has failed as surely as one that raises.
    void WriteBuffer(const void* buffer, std::int32_t count);
    // Moves the position; returns the new position. Positions never go below 0;
    // a position past the end is allowed and reads nothing.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() = 0;
    // False for a source whose end is not known before it is reached (a
    // pipe or device read as its bytes arrive): Size and Remaining then
    // count only what has arrived.
    virtual bool SizeKnown() { return true; }

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }
    // Bytes between the position and the end; 0 when the position is past it.
    std::int64_t Remaining();

protected:
    // The position a seek arrives at, for a stream now at position current:
    // offset from the beginning, from current or from the end (Size), never
    // below 0, saturated instead of overflowing. Every stream's Seek moves to
    // it.
    std::int64_t SeekTarget(std::int64_t current, std::int64_t offset, TSeekOrigin origin);
};

// A growable stream held in memory.
class LUMIVANE_API TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
    TMemoryStream(const void* bytes, std::size_t count);

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }

    const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
    std::vector<std::uint8_t>& Bytes() { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
    std::int64_t FPosition = 0;
};

}  // namespace lumivane
