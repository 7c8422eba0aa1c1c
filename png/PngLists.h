// Ordered pointer lists: the general list and the document's chunk list.
#pragma once

#include <cstdint>

#include "platform/Export.h"

namespace lumivane {

class TChunk;
struct TChunkClass;
class TPNGObject;

// An ordered list of untyped pointers. It owns its storage, never its items.
// The storage holds exactly ItemCount entries; there is no reserve capacity.
class LUMIVANE_API TPNGPointerList {
public:
    explicit TPNGPointerList(TPNGObject* ownerDocument) : OwnerDocument(ownerDocument) {}
    virtual ~TPNGPointerList();
    TPNGPointerList(const TPNGPointerList&) = delete;
    TPNGPointerList& operator=(const TPNGPointerList&) = delete;

    // Grows the list by one entry and stores the item there.
    void Append(void* item);
    // Removes the last occurrence of the item; returns it, or null (and
    // changes nothing) when the item is not in the list.
    virtual void* RemoveItem(void* item);
    // The entry at the index, or null outside 0 .. ItemCount - 1.
    void* ItemAt(std::int32_t index) const;
    // Stores the item when the index is inside the list; else does nothing.
    void SetItemAt(std::int32_t index, void* item);
    // Sizes the storage to exactly n entries (releasing it for 0), keeping
    // existing entries; entries added by growing are null.
    void Resize(std::int32_t n);

    TPNGObject* OwnerDocument;  // null for the chunk class registry
    std::int32_t ItemCount = 0;
    void** Slots = nullptr;
};

// The document's chunks in file order.
class LUMIVANE_API TPNGList : public TPNGPointerList {
public:
    using TPNGPointerList::TPNGPointerList;

    TChunk* ItemAt(std::int32_t index) const { return static_cast<TChunk*>(TPNGPointerList::ItemAt(index)); }
    // The item with the lowest index that is an instance of the class or of
    // a class derived from it; null when there is none.
    TChunk* FirstOfClass(const TChunkClass& chunkClass) const;

    template <class TKind>
    TKind* FirstOf() const {
        return static_cast<TKind*>(FirstOfClass(TKind::Class));
    }
};

}  // namespace lumivane
