#include "png/PngLists.h"

#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/Chunk.h"

namespace lumivane {

TPNGPointerList::~TPNGPointerList() { std::free(Slots); }

void TPNGPointerList::Append(void* item) {
    Resize(ItemCount + 1);
    Slots[ItemCount - 1] = item;
}

void* TPNGPointerList::RemoveItem(void* item) {
    for (std::int32_t i = ItemCount - 1; i >= 0; --i) {
        if (Slots[i] != item) continue;
        std::memmove(Slots + i, Slots + i + 1, static_cast<std::size_t>(ItemCount - 1 - i) * sizeof(void*));
        --ItemCount;
        return item;
    }
    return nullptr;
}

void* TPNGPointerList::ItemAt(std::int32_t index) const {
    return index >= 0 && index < ItemCount ? Slots[index] : nullptr;
}

void TPNGPointerList::SetItemAt(std::int32_t index, void* item) {
    if (index >= 0 && index < ItemCount) Slots[index] = item;
}

void TPNGPointerList::Resize(std::int32_t n) {
    if (n <= 0) {
        std::free(Slots);
        Slots = nullptr;
        ItemCount = 0;
        return;
    }
    Slots = static_cast<void**>(ReallocateBytes(Slots, static_cast<std::size_t>(n) * sizeof(void*)));
    for (std::int32_t i = ItemCount; i < n; ++i) Slots[i] = nullptr;
    ItemCount = n;
}

TChunk* TPNGList::FirstOfClass(const TChunkClass& chunkClass) const {
    for (std::int32_t i = 0; i < ItemCount; ++i) {
        // Entries reserved by a load in progress are still null.
        if (auto* chunk = ItemAt(i); chunk && chunk->IsA(chunkClass)) return chunk;
    }
    return nullptr;
}

}  // namespace lumivane
