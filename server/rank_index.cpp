// The leaderboard in memory: records in fixed chunks of slots; per window,
// the listed slots in rank order and the members by network (so that a
// network's best in a window are its first entries there); every slot by
// name; an id table for the writer, and a queue per dated window of when
// its members leave.
#include "rank_index.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "cp1252_text.h"
#include "fnv_hash.h"
#include "sorted_slots.h"

enum {
    ChunkBits = 16,
    ChunkSize = 1 << ChunkBits,
    ExpiryBatch = 64,
    IdTableInitialBits = 10
};

static const uint32_t EmptyCell = UINT32_MAX;

// Seconds each window reaches back; 0: no limit.
static const int64_t WindowSpan[RankWindowCount] = {
    /* All  Month            Week            Day */
    0,      30 * 86400,      7 * 86400,      86400,
};

struct IndexedResult {
    uint64_t id;
    uint64_t network;
    uint32_t score;
    uint32_t time;
    uint8_t level;
    uint8_t flags;             // bit w: member of window w; bit 4 + w: listed there
    char name[RankNameMax];    // zero-padded, not terminated when full
};

struct Expiry {
    uint32_t time;
    uint32_t slot;
};

// Read by queries, changed under the exclusive lock.
static std::vector<std::vector<IndexedResult> > chunks;
static SortedSlots listed[RankWindowCount];
static SortedSlots byNetwork[RankWindowCount];
static SortedSlots byName;
static int64_t clockNow;
static unsigned networkCap = DefaultNetworkCap;
static uint64_t indexedCount;
static std::atomic<uint64_t> generation;   // grows with every change of what is listed

// The writer's own.
static std::vector<uint32_t> freeSlots;
static uint32_t slotsUsed;
static std::vector<uint32_t> idTable;
static unsigned idBits;
static uint64_t idCount;
static std::vector<Expiry> expiries[RankWindowCount];

static pthread_rwlock_t viewLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
static std::mutex writeLock;

static IndexedResult *Record(uint32_t slot)
{
    return &chunks[slot >> ChunkBits][slot & (ChunkSize - 1)];
}

static uint8_t MemberBit(int window)
{
    return (uint8_t)(1u << window);
}

static uint8_t ListedBit(int window)
{
    return (uint8_t)(1u << (4 + window));
}

static int InWindow(uint32_t time, int window, int64_t now)
{
    return WindowSpan[window] == 0 || (int64_t)time >= now - WindowSpan[window];
}

static uint64_t NameHash(const char *name, size_t length)
{
    uint64_t hash = FnvBasis;
    for (size_t i = 0; i < length && name[i] != 0; ++i)
        hash = FnvByte(hash, FoldCp1252((unsigned char)name[i]));
    return hash;
}

static int SameName(const char *stored, const char *wanted)
{
    size_t i = 0;
    for (; i < RankNameMax && stored[i] != 0; ++i)
        if (FoldCp1252((unsigned char)stored[i]) != FoldCp1252((unsigned char)wanted[i]))
            return 0;
    return wanted[i] == 0;
}

static SlotKey ListedKey(uint32_t slot)
{
    const IndexedResult *r = Record(slot);
    return SlotKey{0, r->score, r->id};
}

static SlotKey NetworkKey(uint32_t slot)
{
    const IndexedResult *r = Record(slot);
    return SlotKey{r->network, r->score, r->id};
}

static SlotKey NameKey(uint32_t slot)
{
    const IndexedResult *r = Record(slot);
    return SlotKey{NameHash(r->name, RankNameMax), r->score, r->id};
}

// The first key of a group.
static SlotKey GroupStart(uint64_t group)
{
    return SlotKey{group, UINT32_MAX, 0};
}

static void ReadLock(void)
{
    pthread_rwlock_rdlock(&viewLock);
}

static void WriteLock(void)
{
    pthread_rwlock_wrlock(&viewLock);
}

static void Unlock(void)
{
    pthread_rwlock_unlock(&viewLock);
}

// Id table: open addressing with linear probing over slots, whose records
// hold the ids; removal shifts later cells back, so no tombstones.
static size_t IdHome(uint64_t id)
{
    return (size_t)((id * 0x9E3779B97F4A7C15ull) >> (64 - idBits));
}

// The cell holding id, or the empty cell where it would go.
static size_t IdCell(uint64_t id)
{
    size_t mask = idTable.size() - 1;
    size_t cell = IdHome(id);
    while (idTable[cell] != EmptyCell && Record(idTable[cell])->id != id)
        cell = (cell + 1) & mask;
    return cell;
}

static void ResetIdTable(unsigned bits)
{
    idBits = bits;
    idTable.assign((size_t)1 << bits, EmptyCell);
    idCount = 0;
}

// 0 when the id is there already.
static int PutId(uint32_t slot)
{
    if ((idCount + 1) * 10 > idTable.size() * 7) {
        std::vector<uint32_t> old;
        old.swap(idTable);
        ResetIdTable(idBits + 1);
        for (uint32_t s : old)
            if (s != EmptyCell)
                PutId(s);
    }
    size_t cell = IdCell(Record(slot)->id);
    if (idTable[cell] != EmptyCell)
        return 0;
    idTable[cell] = slot;
    ++idCount;
    return 1;
}

static void DropIdCell(size_t hole)
{
    size_t mask = idTable.size() - 1;
    for (size_t next = (hole + 1) & mask; idTable[next] != EmptyCell; next = (next + 1) & mask) {
        size_t home = IdHome(Record(idTable[next])->id);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            idTable[hole] = idTable[next];
            hole = next;
        }
    }
    idTable[hole] = EmptyCell;
    --idCount;
}

static void PushExpiry(int window, uint32_t time, uint32_t slot)
{
    expiries[window].push_back(Expiry{time, slot});
    std::push_heap(expiries[window].begin(), expiries[window].end(),
                   [](const Expiry &a, const Expiry &b) { return a.time > b.time; });
}

static void PopExpiry(int window)
{
    std::pop_heap(expiries[window].begin(), expiries[window].end(),
                  [](const Expiry &a, const Expiry &b) { return a.time > b.time; });
    expiries[window].pop_back();
}

static void List(uint32_t slot, int window)
{
    ++generation;
    Record(slot)->flags |= ListedBit(window);
    InsertSlot(&listed[window], slot);
}

static void Unlist(uint32_t slot, int window)
{
    ++generation;
    Record(slot)->flags &= (uint8_t)~ListedBit(window);
    EraseSlot(&listed[window], slot);
}

// After one member of a network joined or left a window, the network's best
// networkCap members there are listed and the next one is not; the ones
// after it were not listed before and still are not.
static void Relist(uint64_t network, int window)
{
    const SortedSlots *members = &byNetwork[window];
    uint64_t seen = 0;
    for (SlotPosition p = LowerBoundSlot(members, GroupStart(network)); !SlotAtEnd(members, p); NextSlot(members, &p)) {
        uint32_t slot = SlotAt(members, p);
        const IndexedResult *r = Record(slot);
        if (r->network != network)
            break;
        int isListed = (r->flags & ListedBit(window)) != 0;
        if (++seen <= networkCap) {
            if (!isListed)
                List(slot, window);
        } else {
            if (isListed)
                Unlist(slot, window);
            break;
        }
    }
}

static void Join(uint32_t slot, int window)
{
    Record(slot)->flags |= MemberBit(window);
    InsertSlot(&byNetwork[window], slot);
    if (networkCap == NoNetworkCap)
        List(slot, window);
    else
        Relist(Record(slot)->network, window);
}

static void Leave(uint32_t slot, int window)
{
    IndexedResult *r = Record(slot);
    int wasListed = (r->flags & ListedBit(window)) != 0;
    if (wasListed)
        Unlist(slot, window);
    r->flags &= (uint8_t)~MemberBit(window);
    EraseSlot(&byNetwork[window], slot);
    if (wasListed && networkCap != NoNetworkCap)
        Relist(r->network, window);
}

static void ClearIndex(void)
{
    chunks.clear();
    for (int w = 0; w < RankWindowCount; ++w) {
        ClearSlots(&listed[w]);
        listed[w].keyOf = ListedKey;
        ClearSlots(&byNetwork[w]);
        byNetwork[w].keyOf = NetworkKey;
        expiries[w].clear();
    }
    ClearSlots(&byName);
    byName.keyOf = NameKey;
    freeSlots.clear();
    slotsUsed = 0;
    indexedCount = 0;
    ResetIdTable(IdTableInitialBits);
}

static int ValidResult(const RankedResult *result)
{
    return result->level <= 255 && memchr(result->name, 0, sizeof result->name) != NULL;
}

// A slot for a new record. Chunks are reserved whole and never move, so a
// record stays where queries read it; the caller holds the exclusive lock.
static uint32_t TakeSlot(void)
{
    if (!freeSlots.empty()) {
        uint32_t slot = freeSlots.back();
        freeSlots.pop_back();
        return slot;
    }
    if ((slotsUsed & (ChunkSize - 1)) == 0) {
        chunks.emplace_back();
        chunks.back().reserve(ChunkSize);
    }
    return slotsUsed++;
}

static void FillRecord(IndexedResult *r, const RankedResult *result)
{
    r->id = result->id;
    r->network = result->network;
    r->score = result->score;
    r->time = result->time;
    r->level = (uint8_t)result->level;
    r->flags = 0;
    memset(r->name, 0, sizeof r->name);
    memcpy(r->name, result->name, strnlen(result->name, RankNameMax));
}

// Writes a record into the slot; the chunk grows only up to its reserved size.
static IndexedResult *PlaceRecord(uint32_t slot, const RankedResult *result)
{
    std::vector<IndexedResult> &chunk = chunks[slot >> ChunkBits];
    size_t offset = slot & (ChunkSize - 1);
    if (offset >= chunk.size())
        chunk.resize(offset + 1);
    FillRecord(&chunk[offset], result);
    return &chunk[offset];
}

// Listing of every window from scratch: each network's first members.
static void ListEveryone(void)
{
    ++generation;
    for (int w = 0; w < RankWindowCount; ++w) {
        const SortedSlots *members = &byNetwork[w];
        std::vector<uint32_t> kept;
        uint64_t network = 0, ofNetwork = 0;
        for (SlotPosition p = SlotPositionAt(members, 0); !SlotAtEnd(members, p); NextSlot(members, &p)) {
            uint32_t slot = SlotAt(members, p);
            IndexedResult *r = Record(slot);
            ofNetwork = ofNetwork > 0 && r->network == network ? ofNetwork + 1 : 1;
            network = r->network;
            r->flags &= (uint8_t)~ListedBit(w);
            if (networkCap == NoNetworkCap || ofNetwork <= networkCap) {
                r->flags |= ListedBit(w);
                kept.push_back(slot);
            }
        }
        SortAndBuildSlots(&listed[w], kept);
    }
}

int LoadRankIndex(const RankedResult *results, size_t count, int64_t now, unsigned cap)
{
    std::lock_guard<std::mutex> writer(writeLock);
    WriteLock();
    ClearIndex();
    clockNow = now;
    networkCap = cap;
    int ok = 1;
    std::vector<uint32_t> slots, members[RankWindowCount];
    slots.reserve(count);
    for (size_t i = 0; i < count && ok; ++i) {
        if (!ValidResult(&results[i])) {
            ok = 0;
            break;
        }
        uint32_t slot = TakeSlot();
        IndexedResult *r = PlaceRecord(slot, &results[i]);
        for (int w = 0; w < RankWindowCount; ++w) {
            if (InWindow(r->time, w, now)) {
                r->flags |= MemberBit(w);
                members[w].push_back(slot);
                if (WindowSpan[w] != 0)
                    expiries[w].push_back(Expiry{r->time, slot});
            }
        }
        ok = PutId(slot);
        slots.push_back(slot);
        ++indexedCount;
    }
    if (ok) {
        for (int w = 0; w < RankWindowCount; ++w) {
            std::make_heap(expiries[w].begin(), expiries[w].end(),
                           [](const Expiry &a, const Expiry &b) { return a.time > b.time; });
            SortAndBuildSlots(&byNetwork[w], members[w]);
        }
        SortAndBuildSlots(&byName, slots);
        ListEveryone();
    } else {
        ClearIndex();
        ++generation;
    }
    Unlock();
    return ok;
}

int AddRankedResult(const RankedResult *result)
{
    std::lock_guard<std::mutex> writer(writeLock);
    if (idTable.empty()) {
        WriteLock();
        ClearIndex();
        Unlock();
    }
    if (!ValidResult(result) || idTable[IdCell(result->id)] != EmptyCell)
        return 0;
    WriteLock();
    uint32_t slot = TakeSlot();
    IndexedResult *r = PlaceRecord(slot, result);
    InsertSlot(&byName, slot);
    for (int w = 0; w < RankWindowCount; ++w)
        if (InWindow(r->time, w, clockNow))
            Join(slot, w);
    ++indexedCount;
    Unlock();
    PutId(slot);
    for (int w = 0; w < RankWindowCount; ++w)
        if (WindowSpan[w] != 0 && (r->flags & MemberBit(w)))
            PushExpiry(w, r->time, slot);
    return 1;
}

int RemoveRankedResult(uint64_t id)
{
    std::lock_guard<std::mutex> writer(writeLock);
    if (idTable.empty())
        return 0;
    size_t cell = IdCell(id);
    uint32_t slot = idTable[cell];
    if (slot == EmptyCell)
        return 0;
    WriteLock();
    for (int w = 0; w < RankWindowCount; ++w)
        if (Record(slot)->flags & MemberBit(w))
            Leave(slot, w);
    EraseSlot(&byName, slot);
    --indexedCount;
    Unlock();
    DropIdCell(cell);
    freeSlots.push_back(slot);
    return 1;
}

void AdvanceRankClock(int64_t now)
{
    std::lock_guard<std::mutex> writer(writeLock);
    if (now <= clockNow)
        return;
    WriteLock();
    clockNow = now;
    Unlock();
    for (int w = 0; w < RankWindowCount; ++w) {
        if (WindowSpan[w] == 0)
            continue;
        std::vector<Expiry> &queue = expiries[w];
        while (!queue.empty() && (int64_t)queue.front().time < now - WindowSpan[w]) {
            WriteLock();
            for (int n = 0; n < ExpiryBatch && !queue.empty() && (int64_t)queue.front().time < now - WindowSpan[w]; ++n) {
                uint32_t slot = queue.front().slot;
                PopExpiry(w);
                // A freed or reused slot may be behind a stale entry: only a
                // member that is now too old leaves.
                if (slot >= slotsUsed)
                    continue;
                const IndexedResult *r = Record(slot);
                if ((r->flags & MemberBit(w)) && !InWindow(r->time, w, now))
                    Leave(slot, w);
            }
            Unlock();
        }
    }
}

void SetNetworkCap(unsigned cap)
{
    std::lock_guard<std::mutex> writer(writeLock);
    WriteLock();
    networkCap = cap;
    ListEveryone();
    Unlock();
}

uint64_t RankedTotal(RankWindow window)
{
    ReadLock();
    uint64_t total = listed[window].count;
    Unlock();
    return total;
}

uint64_t RankIndexGeneration(void)
{
    return generation;
}

uint64_t IndexedResultCount(void)
{
    ReadLock();
    uint64_t count = indexedCount;
    Unlock();
    return count;
}

static RankRow Row(uint64_t rank, uint32_t slot)
{
    const IndexedResult *r = Record(slot);
    RankRow row;
    row.rank = rank;
    row.result.id = r->id;
    row.result.network = r->network;
    row.result.level = r->level;
    row.result.score = r->score;
    row.result.time = r->time;
    memcpy(row.result.name, r->name, RankNameMax);
    row.result.name[RankNameMax] = 0;
    return row;
}

void ReadRankPage(RankWindow window, uint64_t offset, size_t limit, std::vector<RankRow> *rows)
{
    rows->clear();
    ReadLock();
    const SortedSlots *order = &listed[window];
    if (offset < order->count) {
        SlotPosition p = SlotPositionAt(order, (size_t)offset);
        for (size_t n = 0; n < limit && !SlotAtEnd(order, p); ++n, NextSlot(order, &p))
            rows->push_back(Row(offset + n + 1, SlotAt(order, p)));
    }
    Unlock();
}

// A common name has thousands of results spread over all of memory: its
// group is read first without touching them, then each record is asked of
// memory a few ahead of its turn, so that the reads overlap.
void FindRankedName(RankWindow window, const char *name, std::vector<RankRow> *rows)
{
    enum { FetchAhead = 16 };
    rows->clear();
    uint64_t hash = NameHash(name, RankNameMax + 1);
    ReadLock();
    SlotPosition p = LowerBoundSlot(&byName, GroupStart(hash));
    size_t first = SlotsBefore(&byName, p);
    size_t last = byName.count;
    if (hash != UINT64_MAX)
        last = SlotsBefore(&byName, LowerBoundSlot(&byName, GroupStart(hash + 1)));
    std::vector<uint32_t> group;
    for (size_t i = first; i < last; ++i, NextSlot(&byName, &p))
        group.push_back(SlotAt(&byName, p));
    std::vector<uint32_t> named;
    for (size_t i = 0; i < group.size(); ++i) {
        if (i + FetchAhead < group.size())
            __builtin_prefetch(Record(group[i + FetchAhead]));
        const IndexedResult *r = Record(group[i]);
        if ((r->flags & ListedBit(window)) && SameName(r->name, name))
            named.push_back(group[i]);
    }
    std::vector<size_t> before;
    CountSlotsBefore(&listed[window], named, &before);
    for (size_t i = 0; i < named.size(); ++i)
        rows->push_back(Row(before[i] + 1, named[i]));
    Unlock();
}

uint64_t RankIfAdded(RankWindow window, uint32_t score, uint32_t time, uint64_t network, uint64_t id)
{
    ReadLock();
    uint64_t rank = 0;
    if (InWindow(time, window, clockNow)) {
        SlotKey key = SlotKey{network, score, id};
        uint64_t ahead = 0;
        // The network's members ahead of it in the window, up to the cap.
        if (networkCap != NoNetworkCap) {
            const SortedSlots *members = &byNetwork[window];
            for (SlotPosition p = LowerBoundSlot(members, GroupStart(network));
                 !SlotAtEnd(members, p) && ahead < networkCap && SlotKeyBefore(NetworkKey(SlotAt(members, p)), key);
                 NextSlot(members, &p))
                ++ahead;
        }
        if (networkCap == NoNetworkCap || ahead < networkCap) {
            const SortedSlots *order = &listed[window];
            rank = SlotsBefore(order, LowerBoundSlot(order, SlotKey{0, score, id})) + 1;
        }
    }
    Unlock();
    return rank;
}
