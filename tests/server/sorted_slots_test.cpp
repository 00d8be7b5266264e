// The sorted blocks against std::set while they grow past many splits and
// shrink through merges and empty blocks.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "sorted_slots.h"

// Keys of slot s: few groups and scores, so that groups and ties interleave.
static SlotKey KeyOf(uint32_t slot)
{
    return SlotKey{slot % 3, (slot * 2654435761u) % 50, slot};
}

static bool KeyLess(uint32_t a, uint32_t b)
{
    return SlotKeyBefore(KeyOf(a), KeyOf(b)) != 0;
}

typedef std::set<uint32_t, bool (*)(uint32_t, uint32_t)> SlotSet;

static void ExpectSame(const SortedSlots &slots, const SlotSet &want)
{
    ASSERT_EQ(slots.count, want.size());
    std::vector<uint32_t> got;
    for (SlotPosition p = SlotPositionAt(&slots, 0); !SlotAtEnd(&slots, p); NextSlot(&slots, &p)) {
        ASSERT_EQ(SlotsBefore(&slots, p), got.size());
        got.push_back(SlotAt(&slots, p));
    }
    ASSERT_EQ(got, std::vector<uint32_t>(want.begin(), want.end()));
    for (size_t i = 0; i < got.size(); i += 97)
        EXPECT_EQ(SlotAt(&slots, SlotPositionAt(&slots, i)), got[i]);
    EXPECT_TRUE(SlotAtEnd(&slots, SlotPositionAt(&slots, got.size())));
    // Many at once, in any order, with one that is not there.
    std::vector<uint32_t> wanted(got.rbegin(), got.rend());
    wanted.push_back(60001);
    std::vector<size_t> before;
    CountSlotsBefore(&slots, wanted, &before);
    ASSERT_EQ(before.size(), wanted.size());
    for (size_t i = 0; i + 1 < wanted.size(); ++i)
        ASSERT_EQ(before[i], got.size() - 1 - i);
    EXPECT_EQ(before.back(), got.size());
    // Lower bounds of keys present and absent.
    for (uint32_t probe = 0; probe < 60000; probe += 611) {
        SlotPosition p = LowerBoundSlot(&slots, KeyOf(probe));
        size_t expected = (size_t)std::distance(want.begin(), want.lower_bound(probe));
        EXPECT_EQ(SlotsBefore(&slots, p), expected) << probe;
    }
}

TEST(SortedSlots, StayInOrderThroughSplitsAndMerges)
{
    SortedSlots slots;
    slots.keyOf = KeyOf;
    ClearSlots(&slots);
    SlotSet want(KeyLess);
    for (uint32_t i = 0; i < 30000; ++i) {
        uint32_t slot = (i * 7919u) % 60000;
        InsertSlot(&slots, slot);
        want.insert(slot);
    }
    ExpectSame(slots, want);
    EXPECT_EQ(EraseSlot(&slots, 60001), 0);  // never inserted
    for (uint32_t i = 0; i < 30000; ++i) {
        if (i % 20 == 0)
            continue;
        uint32_t slot = (i * 7919u) % 60000;
        ASSERT_EQ(EraseSlot(&slots, slot), 1);
        want.erase(slot);
    }
    ExpectSame(slots, want);
    std::vector<uint32_t> unordered(want.begin(), want.end());
    std::reverse(unordered.begin(), unordered.end());
    SortAndBuildSlots(&slots, unordered);
    ExpectSame(slots, want);
    for (uint32_t slot : unordered)
        ASSERT_EQ(EraseSlot(&slots, slot), 1);
    ExpectSame(slots, SlotSet(KeyLess));
    EXPECT_EQ(slots.blocks.size(), 0u);
}
