#include "png/PngLists.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/Chunk.h"

namespace lumivane {

TPNGPointerList::~TPNGPointerList() { std::free(Slots); }

void TPNGPointerList::Append(void* item) {
    Resize(ItemCount + 1);
    Slots[ItemCount - 1] = item;
    ItemsChanged(ItemCount - 1);
}

void* TPNGPointerList::RemoveItem(void* item) {
    for (std::int32_t i = ItemCount - 1; i >= 0; --i) {
        if (Slots[i] != item) continue;
        std::memmove(Slots + i, Slots + i + 1, static_cast<std::size_t>(ItemCount - 1 - i) * sizeof(void*));
        --ItemCount;
        ItemsChanged(i);
        return item;
    }
    return nullptr;
}

void* TPNGPointerList::ItemAt(std::int32_t index) const {
    return index >= 0 && index < ItemCount ? Slots[index] : nullptr;
}

void TPNGPointerList::SetItemAt(std::int32_t index, void* item) {
    if (index >= 0 && index < ItemCount) {
        Slots[index] = item;
        ItemsChanged(index);
    }
}

void TPNGPointerList::Resize(std::int32_t n) {
    const std::int32_t before = ItemCount;
    if (n <= 0) {
        std::free(Slots);
        Slots = nullptr;
        ItemCount = 0;
        FCapacity = 0;
        ItemsChanged(0);
        return;
    }
    // Growing reserves room for as many again, so that growing one entry or
    // a few at a time moves each entry a bounded number of times; shrinking
    // gives the room back.
    if (n > FCapacity || n < FCapacity / 2) {
        std::int32_t capacity = n;
        if (n > FCapacity)
            capacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(2 * std::int64_t{FCapacity}, n, INT32_MAX));
        Slots = static_cast<void**>(ReallocateBytes(Slots, static_cast<std::size_t>(capacity) * sizeof(void*)));
        FCapacity = capacity;
    }
    for (std::int32_t i = ItemCount; i < n; ++i) Slots[i] = nullptr;
    ItemCount = n;
    ItemsChanged(std::min(before, n));
}

void TPNGPointerList::ItemsChanged(std::int32_t) {}

TChunk* TPNGList::FirstOfClass(const TChunkClass& chunkClass) const {
    std::lock_guard guard(FFoundLock);
    TFirstFound* found = nullptr;
    for (TFirstFound& known : FFound)
        if (known.Class == &chunkClass) found = &known;
    if (!found) {
        found = &FFound[FNextFound];
        FNextFound = (FNextFound + 1) % kRemembered;
        *found = TFirstFound{&chunkClass, 0, -1};
    }
    if (found->Index >= 0) return ItemAt(found->Index);
    for (std::int32_t i = found->Searched; i < ItemCount; ++i) {
        ++FEntriesSearched;
        // Entries reserved by a load in progress are still null.
        if (auto* chunk = ItemAt(i); chunk && chunk->IsA(chunkClass)) {
            found->Searched = i;
            found->Index = i;
            return chunk;
        }
    }
    found->Searched = ItemCount;
    return nullptr;
}

void TPNGList::ItemsChanged(std::int32_t from) {
    std::lock_guard guard(FFoundLock);
    for (TFirstFound& known : FFound) {
        // An item found before the change is still the first; anything else
        // is known only for the entries before it.
        if (known.Index >= 0 && known.Index < from) continue;
        known.Index = -1;
        known.Searched = std::min(known.Searched, from);
    }
}

}  // namespace lumivane
