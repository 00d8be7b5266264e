// A sorted sequence of slot numbers in blocks of at most a few thousand, so
// that an insertion or removal moves one block's worth; a Fenwick tree over
// the block sizes finds the k-th element and the number ahead of a place in
// O(log blocks). Each sequence reads its elements' keys through its own keyOf.
#ifndef PELLORIN_SORTED_SLOTS_H
#define PELLORIN_SORTED_SLOTS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Elements sort by group, then higher score first, then lower id first.
struct SlotKey {
    uint64_t group;
    uint32_t score;
    uint64_t id;
};

struct SlotPosition {
    size_t block;
    size_t offset;
};

struct SortedSlots {
    std::vector<std::vector<uint32_t> > blocks;
    std::vector<SlotKey> lastKeys;  // of each block's last element, searched without reading records
    std::vector<size_t> sizeSums;   // Fenwick tree, 1-based, over block sizes
    size_t count;
    SlotKey (*keyOf)(uint32_t slot);
};

// 1 when a sorts before b: the one order of the leaderboard, within a group.
int SlotKeyBefore(const SlotKey &a, const SlotKey &b);

void ClearSlots(SortedSlots *slots);
// Replaces the content with slots already in order.
void BuildSlots(SortedSlots *slots, const std::vector<uint32_t> &ordered);
// Sorts slots by their keys, then builds from them.
void SortAndBuildSlots(SortedSlots *slots, const std::vector<uint32_t> &unordered);
void InsertSlot(SortedSlots *slots, uint32_t slot);
// 1 when the slot was there and is gone.
int EraseSlot(SortedSlots *slots, uint32_t slot);

// Where the slot is (the end when it is not there): its block by key, then
// a scan of that block for the number, which reads no records.
SlotPosition FindSlot(const SortedSlots *slots, uint32_t slot);
// The first element whose key is not before key (the end when none).
SlotPosition LowerBoundSlot(const SortedSlots *slots, const SlotKey &key);
// The position of the index-th element, 0-based (the end when past it).
SlotPosition SlotPositionAt(const SortedSlots *slots, size_t index);
// How many elements lie before a position.
size_t SlotsBefore(const SortedSlots *slots, SlotPosition position);
// For many slots at once, how many elements lie before each (the count
// when one is not there); their blocks are fetched ahead so that the reads
// from memory overlap.
void CountSlotsBefore(const SortedSlots *slots, const std::vector<uint32_t> &wanted, std::vector<size_t> *before);
int SlotAtEnd(const SortedSlots *slots, SlotPosition position);
uint32_t SlotAt(const SortedSlots *slots, SlotPosition position);
void NextSlot(const SortedSlots *slots, SlotPosition *position);

#endif
