// Ordered pointer lists: the general list and the document's chunk list.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Export.h"

namespace lumivane {

class TChunk;
struct TChunkClass;
class TPNGObject;

// An ordered list of untyped pointers. It owns its storage, never its items.
// The storage holds ItemCount entries (growing it reserves room for more, so
// that a list built one entry at a time costs time linear in its length).
// Entries are changed through the members below, which tell the list what
// changed (Slots and ItemCount are for reading).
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

protected:
    // Called after the entries from index from on may have changed.
    virtual void ItemsChanged(std::int32_t from);

private:
    std::int32_t FCapacity = 0;  // entries Slots has room for
};

// The document's chunks in file order.
class LUMIVANE_API TPNGList : public TPNGPointerList {
public:
    using TPNGPointerList::TPNGPointerList;

    TChunk* ItemAt(std::int32_t index) const { return static_cast<TChunk*>(TPNGPointerList::ItemAt(index)); }
    // The item with the lowest index that is an instance of the class or of
    // a class derived from it; null when there is none. The list remembers
    // the answers for a few classes until an entry before them changes, so
    // asking again (once per pixel, once per chunk loaded) costs no search.
    TChunk* FirstOfClass(const TChunkClass& chunkClass) const;

    template <class TKind>
    TKind* FirstOf() const {
        return static_cast<TKind*>(FirstOfClass(TKind::Class));
    }
    // Entries FirstOfClass has looked at since the list was made: the work
    // of every lookup together, which grows with the list, not with the
    // number of lookups.
    std::int64_t EntriesSearched() const {
        std::lock_guard guard(FFoundLock);
        return FEntriesSearched;
    }

protected:
    void ItemsChanged(std::int32_t from) override;

private:
    // What is known of the first item of one class: none among the entries
    // before Searched, and, when Index is 0 or more, the item there.
    struct TFirstFound {
        const TChunkClass* Class = nullptr;
        std::int32_t Searched = 0;
        std::int32_t Index = -1;
    };
    static constexpr int kRemembered = 8;
    mutable std::mutex FFoundLock;  // lookups may come from several threads at once
    mutable TFirstFound FFound[kRemembered];
    mutable int FNextFound = 0;
    mutable std::int64_t FEntriesSearched = 0;
};

}  // namespace lumivane
