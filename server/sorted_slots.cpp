// Sorted blocks of slot numbers: split when one grows past BlockMax, merged
// with a neighbour when one shrinks below a quarter of it.
#include "sorted_slots.h"

#include <string.h>

#include <algorithm>

enum {
    BlockMax = 2048,
    FetchAhead = 8,     // blocks asked of memory before they are scanned
    BlockBuilt = BlockMax / 2
};

int SlotKeyBefore(const SlotKey &a, const SlotKey &b)
{
    if (a.group != b.group)
        return a.group < b.group;
    if (a.score != b.score)
        return a.score > b.score;
    return a.id < b.id;
}

static size_t LowBit(size_t i)
{
    return i & (~i + 1);
}

// After blocks came or went.
static void SumSizes(SortedSlots *slots)
{
    size_t n = slots->blocks.size();
    slots->sizeSums.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        slots->sizeSums[i] += slots->blocks[i - 1].size();
        if (i + LowBit(i) <= n)
            slots->sizeSums[i + LowBit(i)] += slots->sizeSums[i];
    }
}

static void SizeChanged(SortedSlots *slots, size_t block, int delta)
{
    for (size_t i = block + 1; i < slots->sizeSums.size(); i += LowBit(i))
        slots->sizeSums[i] += (size_t)delta;
}

void ClearSlots(SortedSlots *slots)
{
    slots->blocks.clear();
    slots->lastKeys.clear();
    slots->sizeSums.assign(1, 0);
    slots->count = 0;
}

void BuildSlots(SortedSlots *slots, const std::vector<uint32_t> &ordered)
{
    ClearSlots(slots);
    for (size_t at = 0; at < ordered.size(); at += BlockBuilt) {
        size_t end = std::min(ordered.size(), at + (size_t)BlockBuilt);
        slots->blocks.emplace_back(ordered.begin() + (long)at, ordered.begin() + (long)end);
        slots->lastKeys.push_back(slots->keyOf(ordered[end - 1]));
    }
    slots->count = ordered.size();
    SumSizes(slots);
}

struct KeyedSlot {
    SlotKey key;
    uint32_t slot;
};

void SortAndBuildSlots(SortedSlots *slots, const std::vector<uint32_t> &unordered)
{
    std::vector<KeyedSlot> keyed(unordered.size());
    for (size_t i = 0; i < unordered.size(); ++i)
        keyed[i] = KeyedSlot{slots->keyOf(unordered[i]), unordered[i]};
    std::sort(keyed.begin(), keyed.end(),
              [](const KeyedSlot &a, const KeyedSlot &b) { return SlotKeyBefore(a.key, b.key) != 0; });
    std::vector<uint32_t> ordered(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        ordered[i] = keyed[i].slot;
    BuildSlots(slots, ordered);
}

// Index in block of the first element not before key.
static size_t LowerBoundInBlock(const SortedSlots *slots, const std::vector<uint32_t> &block, const SlotKey &key)
{
    size_t low = 0, high = block.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (SlotKeyBefore(slots->keyOf(block[middle]), key))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The first block whose last element is not before key; blocks.size() when none.
static size_t BlockFor(const SortedSlots *slots, const SlotKey &key)
{
    size_t low = 0, high = slots->blocks.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (SlotKeyBefore(slots->lastKeys[middle], key))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

SlotPosition LowerBoundSlot(const SortedSlots *slots, const SlotKey &key)
{
    size_t block = BlockFor(slots, key);
    if (block == slots->blocks.size())
        return SlotPosition{block, 0};
    return SlotPosition{block, LowerBoundInBlock(slots, slots->blocks[block], key)};
}

// Index of value in the block, or its size: four vectors of four lanes
// compared at a time (GCC and Clang vector extensions), then the run that
// matched one by one.
typedef uint32_t Lanes __attribute__((vector_size(16)));

static size_t IndexInBlock(const std::vector<uint32_t> &block, uint32_t value)
{
    enum { Run = 16 };
    const uint32_t *values = block.data();
    size_t n = block.size(), at = 0;
    Lanes wanted = {value, value, value, value};
    for (; at + Run <= n; at += Run) {
        Lanes a, b, c, d;
        memcpy(&a, values + at, sizeof a);
        memcpy(&b, values + at + 4, sizeof b);
        memcpy(&c, values + at + 8, sizeof c);
        memcpy(&d, values + at + 12, sizeof d);
        Lanes hit = (a == wanted) | (b == wanted) | (c == wanted) | (d == wanted);
        if ((hit[0] | hit[1] | hit[2] | hit[3]) != 0)
            break;
    }
    for (; at < n; ++at)
        if (values[at] == value)
            return at;
    return n;
}

// Where the slot is in the block its key points to (the end when it is not there).
static SlotPosition PositionIn(const SortedSlots *slots, size_t block, uint32_t slot)
{
    if (block < slots->blocks.size()) {
        size_t at = IndexInBlock(slots->blocks[block], slot);
        if (at < slots->blocks[block].size())
            return SlotPosition{block, at};
    }
    return SlotPosition{slots->blocks.size(), 0};
}

SlotPosition FindSlot(const SortedSlots *slots, uint32_t slot)
{
    return PositionIn(slots, BlockFor(slots, slots->keyOf(slot)), slot);
}

void CountSlotsBefore(const SortedSlots *slots, const std::vector<uint32_t> &wanted, std::vector<size_t> *before)
{
    size_t n = wanted.size();
    std::vector<size_t> blocks(n);
    for (size_t i = 0; i < n; ++i)
        blocks[i] = BlockFor(slots, slots->keyOf(wanted[i]));
    before->resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (i + FetchAhead < n && blocks[i + FetchAhead] < slots->blocks.size())
            __builtin_prefetch(slots->blocks[blocks[i + FetchAhead]].data());
        (*before)[i] = SlotsBefore(slots, PositionIn(slots, blocks[i], wanted[i]));
    }
}

void InsertSlot(SortedSlots *slots, uint32_t slot)
{
    std::vector<std::vector<uint32_t> > &blocks = slots->blocks;
    ++slots->count;
    SlotKey key = slots->keyOf(slot);
    if (blocks.empty()) {
        blocks.emplace_back(1, slot);
        slots->lastKeys.push_back(key);
        SumSizes(slots);
        return;
    }
    size_t b = std::min(BlockFor(slots, key), blocks.size() - 1);
    std::vector<uint32_t> &block = blocks[b];
    size_t at = LowerBoundInBlock(slots, block, key);
    block.insert(block.begin() + (long)at, slot);
    if (at + 1 == block.size())
        slots->lastKeys[b] = key;
    if (block.size() > BlockMax) {
        std::vector<uint32_t> upper(block.begin() + BlockMax / 2, block.end());
        block.resize(BlockMax / 2);
        slots->lastKeys.insert(slots->lastKeys.begin() + (long)b, slots->keyOf(block.back()));
        blocks.insert(blocks.begin() + (long)b + 1, std::move(upper));
        SumSizes(slots);
    } else {
        SizeChanged(slots, b, 1);
    }
}

int EraseSlot(SortedSlots *slots, uint32_t slot)
{
    std::vector<std::vector<uint32_t> > &blocks = slots->blocks;
    SlotPosition at = FindSlot(slots, slot);
    if (SlotAtEnd(slots, at))
        return 0;
    std::vector<uint32_t> &block = blocks[at.block];
    block.erase(block.begin() + (long)at.offset);
    --slots->count;
    size_t b = at.block;
    if (block.empty()) {
        blocks.erase(blocks.begin() + (long)b);
        slots->lastKeys.erase(slots->lastKeys.begin() + (long)b);
        SumSizes(slots);
        return 1;
    }
    if (at.offset == block.size())
        slots->lastKeys[b] = slots->keyOf(block.back());
    // A small block joins the next one when both fit in one.
    if (block.size() < BlockMax / 4 && b + 1 < blocks.size() && block.size() + blocks[b + 1].size() <= BlockMax) {
        block.insert(block.end(), blocks[b + 1].begin(), blocks[b + 1].end());
        blocks.erase(blocks.begin() + (long)b + 1);
        slots->lastKeys.erase(slots->lastKeys.begin() + (long)b);
        SumSizes(slots);
    } else {
        SizeChanged(slots, b, -1);
    }
    return 1;
}

SlotPosition SlotPositionAt(const SortedSlots *slots, size_t index)
{
    size_t n = slots->blocks.size();
    if (index >= slots->count)
        return SlotPosition{n, 0};
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t block = 0;  // blocks before the one that holds index
    for (; step > 0; step /= 2) {
        if (block + step <= n && slots->sizeSums[block + step] <= index) {
            block += step;
            index -= slots->sizeSums[block];
        }
    }
    return SlotPosition{block, index};
}

size_t SlotsBefore(const SortedSlots *slots, SlotPosition position)
{
    if (position.block >= slots->blocks.size())
        return slots->count;
    size_t before = position.offset;
    for (size_t i = position.block; i > 0; i -= LowBit(i))
        before += slots->sizeSums[i];
    return before;
}

int SlotAtEnd(const SortedSlots *slots, SlotPosition position)
{
    return position.block >= slots->blocks.size();
}

uint32_t SlotAt(const SortedSlots *slots, SlotPosition position)
{
    return slots->blocks[position.block][position.offset];
}

void NextSlot(const SortedSlots *slots, SlotPosition *position)
{
    if (++position->offset >= slots->blocks[position->block].size()) {
        ++position->block;
        position->offset = 0;
    }
}
