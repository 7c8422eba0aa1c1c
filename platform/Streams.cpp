/*
 * Implements the abstract stream's shared helpers and an in-memory stream over a byte vector.
 * TMemoryStream keeps its position apart from the vector's size: Read copies from the position up
 * to the end, Write grows the vector as needed and advances, and Seek goes through the base
 * SeekTarget so that positions are clamped and saturated the same way for every stream.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"
#include "platform/Memory.h"

namespace lumivane {

TStream::~TStream() = default;

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
    // A count of 0 or less writes nothing and never raises.
    if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::Remaining() {
    const std::int64_t position = Position();
    const std::int64_t size = Size();
    // A position past the end gives 0, not a negative count: position 10 in a stream of size 8
    // gives 0 rather than -2.
    return position < size ? size - position : 0;
}

std::int64_t TStream::SeekTarget(std::int64_t current, std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = current;
    if (origin == TSeekOrigin::End) base = Size();
    std::int64_t target;
    // On overflow the target saturates towards the offset's sign: a huge positive offset gives
    // INT64_MAX, a huge negative one gives 0.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
    return std::max<std::int64_t>(target, 0);
}

TMemoryStream::TMemoryStream(const void* bytes, std::size_t count)
    : FBytes(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count) {}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
    // The position may lie past the end after a Seek, so available can be negative; the read then
    // returns 0.
    const std::int64_t available = Size() - FPosition;
    if (count <= 0 || available <= 0) return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, available));
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    // Writing after a seek past the end zero-fills the gap: at position 10 in a 4-byte stream,
    // writing 2 bytes makes the size 12 with bytes 4 to 9 zero.
    const auto end = static_cast<std::size_t>(FPosition) + static_cast<std::size_t>(count);
    try {
        if (end > FBytes.size()) FBytes.resize(end);
    } catch (const std::bad_alloc&) {
        // A failed allocation goes to RaiseOutOfMemory instead of leaving as std::bad_alloc.
        RaiseOutOfMemory();
    }
    std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = static_cast<std::int64_t>(end);
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, offset, origin);
    return FPosition;
}

}  // namespace lumivane
