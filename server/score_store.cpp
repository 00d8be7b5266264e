// The front of the store: gathers concurrent uploads for one writer thread
// that commits them together (they share one sync); an announcer feeds each
// commit's results to the readers in memory and then answers its uploads,
// while the writer commits the next batch; a watch answers uploads kept
// waiting too long; a poller follows what other processes change, the deny
// list and the free space.
#include "score_store_seams.h"

#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "deny_cache.h"
#include "server_log.h"
#include "store_backend.h"
#include "store_health.h"

typedef std::chrono::steady_clock Clock;

enum {
    PollMilliseconds = 250,        // other processes' changes are seen this soon
    DenyRefreshPolls = 4,          // the deny list is read every fourth poll
    WatchMilliseconds = 100        // how late a slow upload's answer may come
};

struct Slot {
    StoreRequest *request;
    Clock::time_point deadline;
    bool answered;
    ScoreEntry entries[HighScoreEntryCount];  // the writer's copies
    char address[StoredAddressSize];
    PendingStore pending;
};

static const StoreBackend *backend;
static int poolSize = DefaultStorePoolSize;
static std::atomic<int> holdTop(0);

static std::mutex queueLock;
static std::condition_variable queueFilled;
static std::condition_variable threadsStop;
static std::deque<Slot *> queue;
static std::vector<Slot *> inFlight;
static bool closing = true;
static std::thread writer;
static std::thread watch;
static std::thread poller;

// Held by a commit until its announcement is queued, so that announcements
// keep the order of the changes.
static std::mutex feedLock;
static std::mutex listenerLock;   // the listeners, and one delivery at a time
static std::vector<const ResultListener *> listeners;

// What the announcer delivers, in the order of the changes: results added
// and removed, then the uploads committed with them, answered once fed.
struct Announcement {
    std::vector<StoredResult> added;
    std::vector<int64_t> removed;
    std::vector<Slot *> slots;
    BatchResult result;
};
static std::mutex announceLock;
static std::condition_variable announced;
static std::deque<Announcement *> announcements;
static bool announcerStops;
static std::thread announcer;
static int64_t lastSeenChange;
static std::set<int64_t> ownChanges;   // announced by the writer, not to be delivered again


int EntryNameLength(const ScoreEntry *entry)
{
    int n = 0;
    while (n < (int)sizeof entry->name - 1 && entry->name[n] != 0)
        ++n;
    return n;
}

// Whether an entry is among the best GlobalListSize, given the key of the
// last place. 1 or 0; -1 when it ties the last place on score and its id
// (0: unknown) decides.
static int EntryStands(const BatchResult *list, const ScoreEntry *entry, int64_t id)
{
    const RankKey *cutoff = &list->cutoff;
    if (!list->full || entry->score > cutoff->score)
        return 1;
    if (entry->score < cutoff->score)
        return 0;
    if (id == 0)
        return -1;
    return id <= cutoff->id;
}

static int AnyHeld(const PendingStore *pending)
{
    for (int i = 0; i < pending->count; ++i) {
        if (pending->held[i])
            return 1;
    }
    return 0;
}

// An entry stored before has no id from the batch; the rare tie with the
// last place looks it up. A held entry was accepted and counts as standing.
static int Standing(const BatchResult *list, const PendingStore *pending)
{
    if (AnyHeld(pending))
        return 1;
    for (int i = 0; i < pending->count; ++i) {
        const ScoreEntry *entry = &pending->entries[i];
        int stands = EntryStands(list, entry, pending->ids[i]);
        if (stands < 0)
            stands = EntryStands(list, entry, backend->findEntryId(entry)) > 0;
        if (stands)
            return 1;
    }
    return 0;
}

std::vector<std::pair<int64_t, int64_t>> UnknownChanges(int64_t after, int64_t last, const std::set<int64_t> &known)
{
    enum { MostRanges = 8 };
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t from = after;
    for (auto it = known.upper_bound(after); it != known.end() && *it <= last; ++it) {
        if (*it - 1 > from)
            ranges.push_back({ from, *it - 1 });
        from = *it;
    }
    if (last > from)
        ranges.push_back({ from, last });
    if (ranges.size() > MostRanges)
        ranges.assign(1, { after, last });
    return ranges;
}

std::vector<std::string> IdsInWindow(const std::vector<ResultOrigin> &origins, const ResultWindow *window,
                                     size_t chunk)
{
    std::vector<std::string> lists;
    size_t inList = 0;
    for (const ResultOrigin &origin : origins) {
        if (!ResultInWindow(window, origin.address.c_str(), origin.received))
            continue;
        if (inList == 0)
            lists.push_back("[");
        else
            lists.back() += ",";
        lists.back() += std::to_string((long long)origin.id);
        if (++inList == chunk) {
            lists.back() += "]";
            inList = 0;
        }
    }
    if (inList > 0)
        lists.back() += "]";
    return lists;
}

// The caller (the writer) holds feedLock.
int OthersChangedBefore(int64_t change)
{
    int64_t own = (int64_t)std::distance(ownChanges.upper_bound(lastSeenChange), ownChanges.lower_bound(change));
    return change - lastSeenChange - 1 > own;
}

void RefuseDenied(PendingStore *const *batch, size_t count, const std::vector<std::string> &ranges)
{
    for (size_t b = 0; b < count; ++b)
        batch[b]->refused = AddressInRanges(batch[b]->address, ranges);
}

static void DeliverAdded(const StoredResult *results, size_t count)
{
    if (count == 0)
        return;
    for (const ResultListener *listener : listeners)
        listener->added(results, count);
}

static void DeliverRemoved(const std::vector<int64_t> &ids)
{
    if (ids.empty())
        return;
    for (const ResultListener *listener : listeners)
        listener->removed(ids.data(), ids.size());
}

void AddResultListener(const ResultListener *listener)
{
    std::lock_guard<std::mutex> lock(listenerLock);
    for (const ResultListener *known : listeners) {
        if (known == listener)
            return;
    }
    listeners.push_back(listener);
}

// Answers the slots not answered yet; done is called outside the lock, as
// it may call back into the HTTP library.
static void AnswerSlots(const std::vector<Slot *> &slots, StoreOutcome outcome, const std::vector<int> &standing)
{
    std::vector<StoreRequest *> answers;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->answered)
                continue;
            slots[i]->answered = true;
            slots[i]->request->outcome = outcome;
            slots[i]->request->standing = outcome == StoreCommitted ? standing[i] : 0;
            slots[i]->request->held = outcome == StoreCommitted && AnyHeld(&slots[i]->pending);
            answers.push_back(slots[i]->request);
        }
    }
    for (StoreRequest *request : answers)
        request->done(request);
}

// The caller holds feedLock.
static void Announce(Announcement *announcement)
{
    std::lock_guard<std::mutex> lock(announceLock);
    announcements.push_back(announcement);
    announced.notify_one();
}

static std::vector<StoredResult> ListedResults(const std::vector<Slot *> &slots)
{
    std::vector<StoredResult> added;
    for (const Slot *slot : slots) {
        const PendingStore *p = &slot->pending;
        for (int i = 0; i < p->count; ++i) {
            if (p->refused || p->ids[i] == 0 || p->held[i])
                continue;
            StoredResult r = {};
            r.id = p->ids[i];
            r.entry = p->entries[i];
            snprintf(r.address, sizeof r.address, "%s", p->address);
            r.received = p->received;
            added.push_back(r);
        }
    }
    return added;
}

// 1 when the committed slots were handed to the announcer, which answers
// and frees them; 0 when they were answered here.
static int CommitSlots(const std::vector<Slot *> &slots)
{
    std::vector<int> standing(slots.size(), 0);
    if (!CheckFreeSpace()) {
        AnswerSlots(slots, StoreLowOnSpace, standing);
        return 0;
    }
    std::vector<PendingStore *> pending;
    for (Slot *slot : slots)
        pending.push_back(&slot->pending);
    Announcement *announcement = new Announcement();
    std::unique_lock<std::mutex> feed(feedLock);
    backend->commitBatch(pending.data(), pending.size(), holdTop, &announcement->result);
    NoteWrite(announcement->result.committed);
    if (!announcement->result.committed) {
        feed.unlock();
        delete announcement;
        AnswerSlots(slots, StoreFailed, standing);
        return 0;
    }
    ownChanges.insert(announcement->result.change);
    announcement->added = ListedResults(slots);
    announcement->slots = slots;
    {
        // The watch lets go of the slots before the announcer may free them.
        std::lock_guard<std::mutex> lock(queueLock);
        inFlight.clear();
    }
    Announce(announcement);
    return 1;
}

// On the announcer, once the slots' results are fed. A range denied by
// another process just before the commit: those uploads are told they were
// not stored; the next try meets the deny list.
static void AnswerCommitted(const std::vector<Slot *> &slots, const BatchResult *result)
{
    std::vector<int> standing(slots.size(), 0);
    std::vector<Slot *> refused;
    for (size_t s = 0; s < slots.size(); ++s) {
        standing[s] = Standing(result, &slots[s]->pending);
        if (slots[s]->pending.refused)
            refused.push_back(slots[s]);
    }
    if (!refused.empty()) {
        LogLine("database: %zu uploads from a range denied meanwhile were not stored", refused.size());
        RefreshDenyList(backend->readDenied);
        AnswerSlots(refused, StoreFailed, standing);
    }
    AnswerSlots(slots, StoreCommitted, standing);
}

static void RunWriter(void)
{
    std::unique_lock<std::mutex> lock(queueLock);
    for (;;) {
        queueFilled.wait(lock, [] { return closing || !queue.empty(); });
        if (queue.empty())
            return;
        std::vector<Slot *> batch(queue.begin(), queue.end());
        queue.clear();
        inFlight = batch;
        lock.unlock();
        int handedOn = CommitSlots(batch);
        lock.lock();
        if (handedOn)
            continue;
        inFlight.clear();
        for (Slot *slot : batch)
            delete slot;
    }
}

static void RunAnnouncer(void)
{
    std::unique_lock<std::mutex> lock(announceLock);
    for (;;) {
        announced.wait(lock, [] { return announcerStops || !announcements.empty(); });
        if (announcements.empty())
            return;
        Announcement *announcement = announcements.front();
        announcements.pop_front();
        lock.unlock();
        {
            std::lock_guard<std::mutex> deliver(listenerLock);
            DeliverAdded(announcement->added.data(), announcement->added.size());
            DeliverRemoved(announcement->removed);
        }
        if (!announcement->slots.empty())
            AnswerCommitted(announcement->slots, &announcement->result);
        for (Slot *slot : announcement->slots)
            delete slot;
        delete announcement;
        lock.lock();
    }
}

// Uploads past their deadline are answered as not stored in time; one still
// queued is dropped, one being committed is left to its commit.
static void RunWatch(void)
{
    std::unique_lock<std::mutex> lock(queueLock);
    for (;;) {
        threadsStop.wait_for(lock, std::chrono::milliseconds(WatchMilliseconds));
        if (closing && queue.empty() && inFlight.empty())
            return;
        Clock::time_point now = Clock::now();
        std::vector<StoreRequest *> late;
        std::vector<Slot *> dropped;
        for (Slot *slot : inFlight) {
            if (!slot->answered && slot->deadline < now) {
                slot->answered = true;
                late.push_back(slot->request);
            }
        }
        for (auto it = queue.begin(); it != queue.end();) {
            if ((*it)->deadline < now) {
                late.push_back((*it)->request);
                dropped.push_back(*it);
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        if (late.empty())
            continue;
        lock.unlock();
        LogError("database: %zu uploads were not committed within %d s", late.size(), (int)StoreWaitSeconds);
        for (StoreRequest *request : late) {
            request->outcome = StoreTooSlow;
            request->standing = 0;
            request->held = 0;
            request->done(request);
        }
        for (Slot *slot : dropped)
            delete slot;
        lock.lock();
    }
}

// The changes of other processes; this process's own commits were
// delivered by the writer already.
static void FollowChanges(void)
{
    std::vector<StoredResult> added;
    std::vector<int64_t> addedChanges;
    std::vector<int64_t> removed;
    int64_t after;
    std::set<int64_t> known;
    {
        std::lock_guard<std::mutex> feed(feedLock);
        after = lastSeenChange;
        known = ownChanges;
    }
    int64_t last = after;
    if (!backend->readChanges(after, known, &added, &addedChanges, &removed, &last))
        return;
    NoteContact();
    std::lock_guard<std::mutex> feed(feedLock);
    if (last <= lastSeenChange)
        return;
    Announcement *announcement = new Announcement();
    for (size_t i = 0; i < added.size(); ++i) {
        if (addedChanges[i] > lastSeenChange && ownChanges.count(addedChanges[i]) == 0)
            announcement->added.push_back(added[i]);
    }
    announcement->removed = removed;
    Announce(announcement);
    // A removal may come with a range denied in its transaction.
    if (!removed.empty())
        RefreshDenyList(backend->readDenied);
    ownChanges.erase(ownChanges.begin(), ownChanges.upper_bound(last));
    lastSeenChange = last;
}

static void RunPoller(void)
{
    std::unique_lock<std::mutex> lock(queueLock);
    for (int poll = 1; !closing; ++poll) {
        threadsStop.wait_for(lock, std::chrono::milliseconds(PollMilliseconds));
        if (closing)
            break;
        lock.unlock();
        FollowChanges();
        CheckFreeSpace();
        if (poll % DenyRefreshPolls == 0)
            RefreshDenyList(backend->readDenied);   // on failure the last list stays in force
        lock.lock();
    }
}

void SetScoreStoreHoldTop(int n)
{
    holdTop = n > 0 ? n : 0;
}

void SetScoreStorePoolSize(int size)
{
    poolSize = size > 0 ? size : DefaultStorePoolSize;
}

static int IsPostgresUri(const char *where)
{
    return strncmp(where, "postgresql://", 13) == 0 || strncmp(where, "postgres://", 11) == 0;
}

std::string ScoreStoreDisplayName(const char *where)
{
    std::string text = where;
    if (!IsPostgresUri(where))
        return text;
    size_t authority = text.find("://") + 3;
    size_t end = text.find_first_of("/?", authority);
    size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at >= authority) {
        size_t colon = text.find(':', authority);
        if (colon != std::string::npos && colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    size_t query = text.find('?');
    for (size_t key = query; key != std::string::npos; key = text.find('&', key + 1)) {
        if (text.compare(key + 1, 9, "password=") == 0) {
            size_t value = key + 10;
            text.replace(value, text.find('&', value) == std::string::npos ? std::string::npos
                                                                           : text.find('&', value) - value,
                         "***");
        }
    }
    return text;
}

static std::string DirectoryOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash == NULL)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, (size_t)(slash - path));
}

// Listeners get every stored result first; without any, only the change
// number is needed.
static int LoadResults(void)
{
    std::lock_guard<std::mutex> feed(feedLock);
    std::lock_guard<std::mutex> deliver(listenerLock);
    ownChanges.clear();
    if (!listeners.empty())
        return backend->loadAll(DeliverAdded, &lastSeenChange);
    std::vector<StoredResult> added;
    std::vector<int64_t> addedChanges, removed;
    return backend->readChanges(INT64_MAX - 1, ownChanges, &added, &addedChanges, &removed, &lastSeenChange);
}

int OpenScoreStore(const char *path)
{
    backend = IsPostgresUri(path) ? &PostgresBackend : &SqliteBackend;
    if (!backend->open(path, poolSize))
        return 0;
    if (!RefreshDenyList(backend->readDenied) || !LoadResults()) {
        backend->close();
        return 0;
    }
    ResetStoreHealth(IsPostgresUri(path) ? "" : DirectoryOf(path).c_str());
    CheckFreeSpace();
    closing = false;
    announcerStops = false;
    announcer = std::thread(RunAnnouncer);
    writer = std::thread(RunWriter);
    watch = std::thread(RunWatch);
    poller = std::thread(RunPoller);
    return 1;
}

void CloseScoreStore(void)
{
    {
        std::lock_guard<std::mutex> lock(queueLock);
        if (closing)
            return;
        closing = true;
        queueFilled.notify_one();
        threadsStop.notify_all();
    }
    writer.join();
    watch.join();
    poller.join();
    {
        std::lock_guard<std::mutex> lock(announceLock);
        announcerStops = true;
        announced.notify_one();
    }
    announcer.join();
    backend->close();
    ForgetDenyList();
}

int QueueStore(StoreRequest *request)
{
    Slot *slot = new Slot();
    slot->request = request;
    slot->deadline = Clock::now() + std::chrono::seconds(StoreWaitSeconds);
    int count = request->count < HighScoreEntryCount ? request->count : HighScoreEntryCount;
    memcpy(slot->entries, request->entries, sizeof(ScoreEntry) * (size_t)count);
    slot->pending.entries = slot->entries;
    slot->pending.count = count;
    slot->pending.received = (int64_t)time(NULL);
    NormalizeAddress(request->address, slot->address, sizeof slot->address);
    slot->pending.address = slot->address;
    std::lock_guard<std::mutex> lock(queueLock);
    if (closing) {
        delete slot;
        return 0;
    }
    queue.push_back(slot);
    queueFilled.notify_one();
    return 1;
}

struct Waiter {
    std::mutex lock;
    std::condition_variable answered;
    bool done;
};

static void WakeWaiter(StoreRequest *request)
{
    Waiter *waiter = (Waiter *)request->context;
    std::lock_guard<std::mutex> lock(waiter->lock);
    waiter->done = true;
    waiter->answered.notify_one();
}

int StoreEntries(const ScoreEntry *entries, int count, const char *address, int *standing)
{
    StoreRequest request = {};
    count = count < HighScoreEntryCount ? count : HighScoreEntryCount;
    memcpy(request.entries, entries, sizeof(ScoreEntry) * (size_t)count);
    request.count = count;
    snprintf(request.address, sizeof request.address, "%s", address != NULL ? address : "");
    Waiter waiter;
    waiter.done = false;
    request.done = WakeWaiter;
    request.context = &waiter;
    if (!QueueStore(&request))
        return 0;
    std::unique_lock<std::mutex> lock(waiter.lock);
    waiter.answered.wait(lock, [&] { return waiter.done; });
    *standing = request.standing;
    return request.outcome == StoreCommitted;
}

int ReadBestResults(StoredResult *results, int max)
{
    return closing ? -1 : backend->readBest(results, max);
}

int ReadBestEntries(ScoreEntry *entries, int max)
{
    std::vector<StoredResult> results((size_t)max);
    int count = ReadBestResults(results.data(), max);
    for (int i = 0; i < count; ++i)
        entries[i] = results[(size_t)i].entry;
    return count;
}

int ReadLatestResults(std::vector<StoredResult> *results, int max)
{
    return closing ? -1 : backend->readLatest(results, max);
}

int ReadAllResults(std::vector<StoredResult> *results)
{
    return closing ? 0 : backend->readAll(results);
}

int ImportResults(const std::vector<StoredResult> &results)
{
    return closing ? 0 : backend->import(results);
}

int RemoveResult(int64_t id)
{
    return closing ? -1 : backend->removeResult(id);
}

int RemoveResultsFrom(const char *address)
{
    ResultWindow window;
    const char *problem = NULL;
    if (!ParseResultWindow(address, NULL, NULL, &window, &problem))
        return 0;
    return RemoveResultsIn(&window, 0, NULL);
}

int ReadResultsIn(const ResultWindow *window, std::vector<StoredResult> *results)
{
    std::vector<StoredResult> all;
    if (closing || !backend->readAll(&all))
        return 0;
    for (const StoredResult &r : all) {
        if (ResultInWindow(window, r.address, r.received))
            results->push_back(r);
    }
    return 1;
}

int RemoveResultsIn(const ResultWindow *window, int deny, int *denied)
{
    if (closing)
        return -1;
    char range[64];
    FormatRange(&window->range, range, sizeof range);
    int isNew = 0;
    int removed = backend->removeIn(window, deny ? range : NULL, &isNew);
    if (removed >= 0 && deny)
        RefreshDenyList(backend->readDenied);
    if (denied != NULL)
        *denied = removed >= 0 && isNew;
    return removed;
}

int ReadHeldResults(std::vector<StoredResult> *results)
{
    return closing ? 0 : backend->readHeld(results);
}

int ApproveResult(int64_t id)
{
    return closing ? -1 : backend->approve(id);
}

int RejectResult(int64_t id)
{
    return closing ? -1 : backend->reject(id);
}

static int ChangeDenyList(const AddressRange *range, int adding)
{
    if (closing)
        return -1;
    int (*change)(const char *) = adding ? backend->addDenied : backend->removeDenied;
    char text[64];
    FormatRange(range, text, sizeof text);
    int changed = change(text);
    if (changed >= 0)
        RefreshDenyList(backend->readDenied);
    return changed;
}

int AddDeniedRange(const AddressRange *range)
{
    return ChangeDenyList(range, 1);
}

int RemoveDeniedRange(const AddressRange *range)
{
    return ChangeDenyList(range, 0);
}

int ReadDeniedRanges(std::vector<std::string> *ranges)
{
    return closing ? -1 : (backend->readDenied(ranges) ? (int)ranges->size() : -1);
}
