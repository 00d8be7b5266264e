// The global list: every result ever uploaded, once, with the address it
// came from and when it arrived, in a SQLite file or a PostgreSQL database.
// Uploads from all connections are gathered into shared transactions on one
// writer thread; each is answered after its commit, once the readers in
// memory, which follow the stored results through a feed instead of asking
// the database, have its results.
#ifndef PELLORIN_SCORE_STORE_H
#define PELLORIN_SCORE_STORE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "deny_list.h"
#include "highscore_block.h"
#include "result_window.h"

enum {
    GlobalListSize = 100,
    DefaultStorePoolSize = 4,
    StoreWaitSeconds = 10,        // an upload not committed by then is answered as not stored
    UnreachableSeconds = 10,      // the database silent this long makes the store unhealthy
    DefaultMinFreeMegabytes = 64
};

struct ScoreEntry {
    char name[HighScoreNameSlotSize];  // bytes of the client's code page, terminated
    uint32_t level;
    uint32_t score;
    uint32_t time;                     // seconds since 1970 UTC
};

// A result as stored.
struct StoredResult {
    int64_t id;                        // order of arrival
    ScoreEntry entry;
    char address[StoredAddressSize];   // "" when not known (stored before addresses were)
    int64_t received;                  // seconds since 1970 UTC; 0 when not known
    int held;                          // 1 while held for review (never in the feed)
};

// Opens (creating and migrating if needed) the database and starts the
// writer. A postgresql:// or postgres:// URI names a PostgreSQL database,
// anything else a SQLite file. Every result listener gets every stored
// result before this returns. 1/0.
int OpenScoreStore(const char *path);
// Answers what is queued, then closes.
void CloseScoreStore(void);

// Connections to a PostgreSQL database per process for reads, besides the
// writer's own; set before opening.
void SetScoreStorePoolSize(int size);
// With N > 0, a new result that would enter the best N listed (a higher
// score than the N-th) is held for review: stored, answered as accepted,
// neither listed nor fed until approved. 0 (the default) holds nothing.
void SetScoreStoreHoldTop(int n);
// Free space kept on a SQLite database's file system; uploads are refused
// below it. Never more than a tenth of the file system. Set before opening.
void SetScoreStoreMinFree(int64_t megabytes);

// The database named for a log line: a URI's password replaced by "***".
std::string ScoreStoreDisplayName(const char *where);

// How an upload ended.
enum StoreOutcome {
    StoreCommitted,
    StoreFailed,      // the database refused or could not be reached: not stored
    StoreLowOnSpace,  // not tried: free space is below the floor
    StoreTooSlow,     // no commit within StoreWaitSeconds: stored or not, never both
    StoreStopping
};

// One upload on its way to the database. done is called exactly once, on a
// store thread, after which the store no longer touches the request.
struct StoreRequest {
    ScoreEntry entries[HighScoreEntryCount];
    int count;
    char address[StoredAddressSize];
    void (*done)(StoreRequest *request);
    void *context;
    StoreOutcome outcome;   // set before done
    int standing;           // 1 when a stored entry is among the best GlobalListSize or held
    int held;               // 1 when an entry is held for review (accepted, not listed yet)
};

// 0 when the store is closed or closing (done is then never called).
int QueueStore(StoreRequest *request);

// The feed of listed results, never a held one. added: at open every
// listed result, in chunks; then each commit of this process right after
// it, and what anyone else adds or approves within a moment. removed: ids
// removed or rejected by anyone (an id not known to the listener may come
// and is to be ignored). Calls never overlap.
struct ResultListener {
    void (*added)(const StoredResult *results, size_t count);
    void (*removed)(const int64_t *ids, size_t count);
};
// Before opening; adding the same listener twice changes nothing.
void AddResultListener(const ResultListener *listener);

// Why the store is not fit to take uploads, in one line; "" when it is.
// Reads the store's state only.
std::string ScoreStoreProblem(void);
// 1 when free space is below the floor.
int ScoreStoreLowOnSpace(void);

// 1 when uploads from address are refused. Reads a copy of the deny list
// that is refreshed from the database every second.
int AddressDenied(const char *address);

// The latest results, held ones too, newest first; how many, -1 on failure.
int ReadLatestResults(std::vector<StoredResult> *results, int max);
// Every result, held ones too, in order of arrival; 1/0.
int ReadAllResults(std::vector<StoredResult> *results);
// Adds results keeping their ids, in one transaction, into a database that
// holds none. 1/0 (0 also when results are already there).
int ImportResults(const std::vector<StoredResult> &results);

// How many results were removed, -1 on failure. Every removal is fed to
// every process as one.
int RemoveResult(int64_t id);
// Every result in the window, held ones too, in order of arrival; 1/0.
int ReadResultsIn(const ResultWindow *window, std::vector<StoredResult> *results);
// Removes every result in the window and, with deny, puts the window's
// range on the deny list in the same transaction (*denied := 1 when it was
// not there yet). How many were removed, -1 on failure.
int RemoveResultsIn(const ResultWindow *window, int deny, int *denied);

// The results held for review, in order of arrival; 1/0.
int ReadHeldResults(std::vector<StoredResult> *results);
// 1 when the held result was approved (listed) or rejected (removed), 0
// when no result with that id is held, -1 on failure.
int ApproveResult(int64_t id);
int RejectResult(int64_t id);

// The deny list in canonical range text. Add and remove answer 1 when the
// list changed, 0 when it had (or lacked) the range already, -1 on failure.
int AddDeniedRange(const AddressRange *range);
int RemoveDeniedRange(const AddressRange *range);
int ReadDeniedRanges(std::vector<std::string> *ranges);

#endif
