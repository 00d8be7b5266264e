// The leaderboard under load, on each backend: the store filled directly
// (not over HTTP) with N results, the server program started on it (its
// start-up time and memory printed), then 64 clients on kept-alive loopback
// connections asking random pages, windows and names of the JSON list and
// the list page, while 8 clients upload fresh results; the server's own
// 404 in the same run is the floor each kind is compared with. Those
// clients saturate a small machine, so the same server is then asked the
// same mix at a fixed rate well below that: 8 readers on kept-alive
// connections, each on a fixed schedule, send requests/s between them
// (2,000 unless given), and the 8 uploaders uploads/s (200 unless given);
// each latency counts from the send's scheduled time, and a run where the
// clients could not keep their schedule says so.
//   leaderboard_bench [results] [seconds] [sqlite|postgres|both] [requests/s] [uploads/s]
// PELLORIN_BENCH_SERVER names another build of the server program.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "http_client.h"
#include "score_store.h"
#include "server_instances.h"
#include "server_spawn.h"
#include "test_postgres.h"

typedef std::chrono::steady_clock Clock;

enum { Readers = 64, Uploaders = 8, CommonNameResults = 10000, StartTimeoutMs = 600000 };
// The paced phase: its readers, its rates unless the command line names
// others, and how long after the end a client still behind keeps sending.
enum { PacedReaders = 8, PacedRequestRate = 2000, PacedUploadRate = 200, PacedGraceMs = 1000 };

// Each request kind with its share of the readers' requests.
enum Kind { JsonPage, HtmlPage, NameSearch, CommonName, DefaultPage, NotFound, KindCount };
static const struct {
    const char *what;
    int weight;
} Kinds[KindCount] = {
    /* what                                  weight */
    { "JSON page (random window, offset)",   30 },
    { "list page (random window, page)",     20 },
    { "name search (about 20 results)",      20 },
    { "name search (10,000 results)",         2 },
    { "list page without parameters",        10 },
    { "404",                                 18 },
};

static const char *const WindowNames[] = { "all", "month", "week", "day" };

static uint64_t Next(uint64_t *seed)
{
    *seed = *seed * 6364136223846793005ull + 1442695040888963407ull;
    return *seed >> 33;
}

// A line of the process's status in MB: VmRSS (now) or VmHWM (its peak).
static double StatusMegabytes(pid_t pid, const char *field)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kb = -1;
    char line[256];
    while (f != NULL && fgets(line, sizeof line, f) != NULL)
        if (strncmp(line, field, strlen(field)) == 0)
            kb = strtol(line + strlen(field), NULL, 10);
    if (f != NULL)
        fclose(f);
    return (double)kb / 1024;
}

// Scores, times over the last 60 days, addresses over 100,000 networks;
// names shared by about 20 results each, and one name held by 10,000.
static int Fill(const std::string &where, long count)
{
    if (!OpenScoreStore(where.c_str()))
        return 0;
    std::vector<StoredResult> results((size_t)count);
    uint64_t seed = 42;
    time_t now = time(NULL);
    for (long i = 0; i < count; ++i) {
        StoredResult &r = results[(size_t)i];
        r.id = i + 1;
        if (i % (count / CommonNameResults + 1) == 0)
            snprintf(r.entry.name, sizeof r.entry.name, "Mira");
        else
            snprintf(r.entry.name, sizeof r.entry.name, "P%llu", (unsigned long long)(Next(&seed) % (uint64_t)(count / 20 + 1)));
        r.entry.level = 1 + (uint32_t)(Next(&seed) % 30);
        r.entry.score = (uint32_t)(Next(&seed) % 200000);
        r.entry.time = (uint32_t)(now - (time_t)(Next(&seed) % (60 * 86400)));
        uint64_t network = Next(&seed) % 100000;
        snprintf(r.address, sizeof r.address, "10.%u.%u.%u", (unsigned)(network >> 8), (unsigned)(network & 255),
                 (unsigned)(Next(&seed) % 250 + 1));
        r.received = now;
    }
    int ok = ImportResults(results);
    CloseScoreStore();
    return ok;
}

static std::string Target(Kind kind, uint64_t *seed, long total)
{
    const char *window = WindowNames[Next(seed) % 4];
    // Most readers look near the top; some anywhere.
    uint64_t depth = Next(seed) % 4 == 0 ? (uint64_t)total : 10000;
    switch (kind) {
    case JsonPage:
        return std::string("/pellorin/api/scores?window=") + window + "&offset=" + std::to_string(Next(seed) % depth) +
               "&limit=100";
    case HtmlPage:
        return std::string("/pellorin/highscore.asp?window=") + window + "&page=" +
               std::to_string(Next(seed) % (depth / 100 + 1) + 1);
    case NameSearch:
        return std::string("/pellorin/api/scores?window=") + window + "&name=p" +
               std::to_string(Next(seed) % (uint64_t)(total / 20 + 1));
    case CommonName:
        return std::string("/pellorin/api/scores?window=") + window + "&name=mira";
    case DefaultPage:
        return "/pellorin/highscore.asp";
    default:
        return "/pellorin/nothing-here";
    }
}

static int TotalWeight(void)
{
    int sum = 0;
    for (const auto &k : Kinds)
        sum += k.weight;
    return sum;
}

static Kind PickKind(uint64_t *seed)
{
    int pick = (int)(Next(seed) % (uint64_t)TotalWeight());
    for (int k = 0; k < KindCount; ++k) {
        if (pick < Kinds[k].weight)
            return (Kind)k;
        pick -= Kinds[k].weight;
    }
    return NotFound;
}

// Uploads are measured beside the readers' kinds.
enum { Upload = KindCount, MeasuredCount };

// What one client thread saw: latencies in milliseconds by what it asked,
// its failures, and, on a schedule, how often and how late it sent.
struct Seen {
    std::vector<double> latencies[MeasuredCount];
    long failures = 0;
    long sent = 0;
    long late = 0;        // sent more than one period after its time
    long unsent = 0;      // its time came within the run, but never sent
    double worstLate = 0; // milliseconds
    double busy = 0;      // seconds from the schedule's start to its last answer
};

static double Milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Four readers a network, well within any per-address or per-network
// connection cap.
static std::string ReaderSource(int reader)
{
    return "127." + std::to_string(10 + reader / 4) + ".0." + std::to_string(1 + reader % 4);
}

// One request on a reader's kept-alive connection, dropped when it fails or
// the server closes it; the answer's status, -1 when none came.
static int Ask(int *fd, const std::string &target)
{
    HttpReply reply;
    if (*fd < 0 || !SendAll(*fd, FormatRequest("GET", target.c_str())) || !ReadReply(*fd, &reply)) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
        return -1;
    }
    if (ReplyHeader(reply, "Connection") == "close") {
        close(*fd);
        *fd = -1;
    }
    return reply.status;
}

static void RecordAnswer(Seen *seen, Kind kind, int status, double ms)
{
    if (status < 0) {
        seen->failures += 1;
        return;
    }
    seen->latencies[kind].push_back(ms);
    if (status != (kind == NotFound ? 404 : 200))
        seen->failures += 1;
}

// A fresh result uploaded on a connection of its own from the uploader's
// own address; 1 when it was taken.
static int UploadOne(int port, int uploader, const char *tag, unsigned serial)
{
    std::string player = tag + std::to_string(uploader) + "-" + std::to_string(serial);
    std::string body = Form({ { player, 5, 1000 + serial, (uint32_t)time(NULL) } });
    int status = HttpRequest(port, "POST", "/pellorin/highscore.asp", body, 2 + uploader).status;
    return status == 200 || status == 202;
}

static std::vector<double> Gather(const std::vector<Seen> &group, int what)
{
    std::vector<double> all;
    for (const Seen &s : group)
        all.insert(all.end(), s.latencies[what].begin(), s.latencies[what].end());
    return all;
}

static long Total(const std::vector<Seen> &group, long Seen::*field)
{
    long sum = 0;
    for (const Seen &s : group)
        sum += s.*field;
    return sum;
}

static double Most(const std::vector<Seen> &group, double Seen::*field)
{
    double most = 0;
    for (const Seen &s : group)
        most = std::max(most, s.*field);
    return most;
}

static const char *What(int measured)
{
    return measured == Upload ? "upload (8 clients, one a connection)" : Kinds[measured].what;
}

// As many clients as the machine can serve, each asking again as soon as
// it has its answer.
static void Saturate(int port, pid_t pid, long total, double seconds)
{
    std::atomic<bool> stop(false);
    std::vector<Seen> readers(Readers), uploaders(Uploaders);
    std::vector<std::thread> threads;
    for (int c = 0; c < Readers; ++c) {
        threads.emplace_back([&, c] {
            uint64_t seed = 1000 + (uint64_t)c;
            std::string source = ReaderSource(c);
            int fd = -1;
            while (!stop.load(std::memory_order_relaxed)) {
                if (fd < 0)
                    fd = ConnectToServer(port, source.c_str(), 10);
                Kind kind = PickKind(&seed);
                std::string target = Target(kind, &seed, total);
                Clock::time_point sent = Clock::now();
                int status = Ask(&fd, target);
                RecordAnswer(&readers[(size_t)c], kind, status, Milliseconds(Clock::now() - sent));
            }
            if (fd >= 0)
                close(fd);
        });
    }
    for (int c = 0; c < Uploaders; ++c) {
        threads.emplace_back([&, c] {
            Seen *mine = &uploaders[(size_t)c];
            for (unsigned serial = 0; !stop.load(std::memory_order_relaxed); ++serial) {
                Clock::time_point sent = Clock::now();
                mine->failures += !UploadOne(port, c, "u", serial);
                mine->latencies[Upload].push_back(Milliseconds(Clock::now() - sent));
            }
        });
    }
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double floorMedian = Percentile(Gather(readers, NotFound), 0.5);
    printf("  %-38s %9s %9s %9s %12s\n", "kind", "req/s", "median ms", "p99 ms", "median/404");
    for (int k = 0; k < MeasuredCount; ++k) {
        std::vector<double> all = Gather(k == Upload ? uploaders : readers, k);
        printf("  %-38s %9.0f %9.3f %9.3f %12.2f\n", What(k), (double)all.size() / elapsed, Percentile(all, 0.5),
               Percentile(all, 0.99), floorMedian > 0 ? Percentile(all, 0.5) / floorMedian : 0);
    }
    printf("  failed requests %ld; server resident memory %.0f MB\n",
           Total(readers, &Seen::failures) + Total(uploaders, &Seen::failures), StatusMegabytes(pid, "VmRSS:"));
    fflush(stdout);
}

// A client's schedule: one send each period from start + phase, until end.
// Each send waits for its time, and its latency counts from that time, not
// from when the client got round to it, so a server that stalls shows in
// the figures even though the client waited for it. A client that is
// behind sends at once; one still behind a grace after the end stops, and
// what it never sent is counted.
static void KeepSchedule(Seen *seen, Clock::time_point start, Clock::duration period, Clock::duration phase,
                         Clock::time_point end, const std::function<void(Clock::time_point)> &send)
{
    Clock::time_point due = start + phase;
    for (; due < end && Clock::now() < end + std::chrono::milliseconds(PacedGraceMs); due += period) {
        std::this_thread::sleep_until(due);
        Clock::duration late = Clock::now() - due;
        seen->worstLate = std::max(seen->worstLate, Milliseconds(late));
        seen->late += late > period;
        seen->sent += 1;
        send(due);
    }
    seen->busy = std::chrono::duration<double>(Clock::now() - start).count();
    for (; due < end; due += period)
        seen->unsent += 1;
}

// A group's clients each one period behind their schedule or more make the
// machine, not the server, part of the figures: the line says so.
static void ReportSchedule(const char *who, const std::vector<Seen> &group, Clock::duration period)
{
    long late = Total(group, &Seen::late), unsent = Total(group, &Seen::unsent);
    if (late == 0 && unsent == 0)
        printf("  the %s kept their schedule: every send within one period (%.2f ms) of its time, at worst %.2f ms "
               "late\n",
               who, Milliseconds(period), Most(group, &Seen::worstLate));
    else
        printf("  SCHEDULE NOT KEPT by the %s: %ld of %ld sends more than one period (%.2f ms) after their time, at "
               "worst %.1f ms late, %ld never sent; their latencies above count that wait\n",
               who, late, Total(group, &Seen::sent) + unsent, Milliseconds(period), Most(group, &Seen::worstLate),
               unsent);
}

static Clock::duration Period(int clients, double rate)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clients / rate));
}

// A fixed rate of the same mix well below saturation, so the figures show
// the server's own time rather than the machine's queue.
static void Pace(int port, pid_t pid, long total, double seconds, double requestRate, double uploadRate)
{
    Clock::duration readPeriod = Period(PacedReaders, requestRate), uploadPeriod = Period(Uploaders, uploadRate);
    printf("  paced: %d readers on kept-alive connections asking %.0f requests/s in all, %d uploaders %.0f uploads/s;"
           "\n  latency from each send's scheduled time\n",
           (int)PacedReaders, requestRate, (int)Uploaders, uploadRate);
    fflush(stdout);
    std::vector<Seen> readers(PacedReaders), uploaders(Uploaders);
    std::vector<int> fds(PacedReaders, -1);
    for (int c = 0; c < PacedReaders; ++c)
        fds[(size_t)c] = ConnectToServer(port, ReaderSource(c).c_str(), 10);
    Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
    Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < PacedReaders; ++c) {
        threads.emplace_back([&, c] {
            uint64_t seed = 5000 + (uint64_t)c;
            std::string source = ReaderSource(c);
            int *fd = &fds[(size_t)c];
            Seen *mine = &readers[(size_t)c];
            KeepSchedule(mine, start, readPeriod, readPeriod * c / PacedReaders, end, [&](Clock::time_point due) {
                Kind kind = PickKind(&seed);
                std::string target = Target(kind, &seed, total);
                if (*fd < 0)
                    *fd = ConnectToServer(port, source.c_str(), 10);
                int status = Ask(fd, target);
                RecordAnswer(mine, kind, status, Milliseconds(Clock::now() - due));
            });
            if (*fd >= 0)
                close(*fd);
        });
    }
    for (int c = 0; c < Uploaders; ++c) {
        threads.emplace_back([&, c] {
            Seen *mine = &uploaders[(size_t)c];
            unsigned serial = 0;
            KeepSchedule(mine, start, uploadPeriod, uploadPeriod * c / Uploaders, end, [&](Clock::time_point due) {
                mine->failures += !UploadOne(port, c, "w", serial++);
                mine->latencies[Upload].push_back(Milliseconds(Clock::now() - due));
            });
        });
    }
    for (std::thread &t : threads)
        t.join();
    double floorP99 = Percentile(Gather(readers, NotFound), 0.99);
    printf("  %-38s %8s %8s %9s %9s %9s %9s\n", "kind", "asked/s", "done/s", "median ms", "p99 ms", "max ms",
           "p99/404");
    for (int k = 0; k < MeasuredCount; ++k) {
        // Each group's rate over the time it took, so that a late upload
        // does not thin the readers' rate.
        const std::vector<Seen> &group = k == Upload ? uploaders : readers;
        std::vector<double> all = Gather(group, k);
        double p99 = Percentile(all, 0.99);
        printf("  %-38s %8.0f %8.0f %9.3f %9.3f %9.3f %9.2f\n", What(k),
               k == Upload ? uploadRate : requestRate * Kinds[k].weight / TotalWeight(),
               (double)all.size() / Most(group, &Seen::busy), Percentile(all, 0.5), p99, Percentile(all, 1.0),
               floorP99 > 0 ? p99 / floorP99 : 0);
    }
    ReportSchedule("readers", readers, readPeriod);
    ReportSchedule("uploaders", uploaders, uploadPeriod);
    printf("  failed requests %ld; server resident memory %.0f MB\n",
           Total(readers, &Seen::failures) + Total(uploaders, &Seen::failures), StatusMegabytes(pid, "VmRSS:"));
    fflush(stdout);
}

static int RunBackend(const char *backend, const std::string &where, const std::string &directory, long count,
                      double seconds, double requestRate, double uploadRate)
{
    printf("%s, %ld results\n", backend, count);
    fflush(stdout);
    Clock::time_point fillStart = Clock::now();
    if (!Fill(where, count)) {
        fprintf(stderr, "leaderboard_bench: the %s store could not be filled\n", backend);
        return 0;
    }
    printf("  filled through the store in %.1f s\n", std::chrono::duration<double>(Clock::now() - fillStart).count());
    const char *program = getenv("PELLORIN_BENCH_SERVER");
    std::string log = directory + "/" + backend + ".log";
    std::vector<std::string> words = { program != NULL ? program : PELLORIN_SERVER_PROGRAM, "--port", "0",
                                       "--database", where, "--prefix", "pellorin", "--upload-rate", "0" };
    Clock::time_point start = Clock::now();
    pid_t pid = SpawnServer(words, log, false);
    int port = pid > 0 ? AwaitListeningPort(&pid, log, 0, StartTimeoutMs) : -1;
    if (port <= 0) {
        fprintf(stderr, "leaderboard_bench: the server did not start (%s)\n", log.c_str());
        if (pid > 0)
            StopServer(&pid, SIGKILL);
        return 0;
    }
    printf("  server started in %.1f s, resident memory %.0f MB (%.0f MB at most while starting)\n",
           std::chrono::duration<double>(Clock::now() - start).count(), StatusMegabytes(pid, "VmRSS:"),
           StatusMegabytes(pid, "VmHWM:"));
    Saturate(port, pid, count, seconds);
    Pace(port, pid, count, seconds, requestRate, uploadRate);
    StopServer(&pid, SIGTERM);
    return 1;
}

int main(int argc, char **argv)
{
    long count = argc > 1 ? atol(argv[1]) : 1000000;
    double seconds = argc > 2 ? atof(argv[2]) : 10.0;
    std::string which = argc > 3 ? argv[3] : "both";
    double requestRate = argc > 4 ? atof(argv[4]) : (double)PacedRequestRate;
    double uploadRate = argc > 5 ? atof(argv[5]) : (double)PacedUploadRate;
    if (count < 1000 || seconds <= 0 || (which != "sqlite" && which != "postgres" && which != "both") ||
        requestRate <= 0 || uploadRate <= 0) {
        fputs("usage: leaderboard_bench [results, at least 1000] [seconds] [sqlite|postgres|both] [requests/s] "
              "[uploads/s]\n",
              stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // The SQLite file on the working directory's disk, not in /tmp.
    char directory[] = "leaderboard-bench.XXXXXX";
    if (mkdtemp(directory) == NULL)
        return 1;
    std::string here = std::string(getcwd(NULL, 0)) + "/" + directory;
    printf("%u cores, %d readers on kept-alive connections, %d uploaders, %.0f s\n",
           std::thread::hardware_concurrency(), (int)Readers, (int)Uploaders, seconds);
    int ok = 1;
    if (which != "postgres")
        ok &= RunBackend("SQLite", here + "/scores.db", here, count, seconds, requestRate, uploadRate);
    if (which != "sqlite") {
        if (StartTestPostgres()) {
            ok &= RunBackend("PostgreSQL", CreateTestDatabase("leaderboard"), here, count, seconds, requestRate,
                            uploadRate);
            StopTestPostgres();
        } else {
            fputs("leaderboard_bench: PostgreSQL did not start\n", stderr);
            ok = 0;
        }
    }
    std::string command = "rm -rf '" + here + "'";
    if (system(command.c_str()) != 0)
        return 1;
    return ok ? 0 : 1;
}
