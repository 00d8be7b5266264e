// The leaderboard through the server program on both backends (PostgreSQL
// on a private server this program starts): a few hundred results with
// known times, arrival order and networks, filled through the store, against
// ranks counted here from scratch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cp1252_text.h"
#include "http_client.h"
#include "score_store.h"
#include "server_instances.h"
#include "stored_entries.h"
#include "test_postgres.h"
#include "upload_bodies.h"

enum { Cap = 10, FixtureSize = 320 };

struct Fixture {
    std::vector<StoredResult> results;
    std::vector<std::string> networks;   // of each result, as the test names them
    time_t now;
};

// Seconds each window reaches back; 0: all time.
static const struct {
    const char *name;
    int64_t span;
} Windows[] = {
    /* name     span */
    { "all",    0 },
    { "month",  30 * 86400 },
    { "week",   7 * 86400 },
    { "day",    86400 },
};

static const char *const Names[] = { "Mira", "MIRA", "mira", "J\xF6rg", "J\xD6RG", "Bob", "Zed", "Ann" };

// Ages at least half an hour from any window's edge, so that the server's
// clock a few seconds on changes nothing; a few results dated ahead.
static Fixture MakeFixture(void)
{
    Fixture f;
    f.now = time(NULL);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    for (int i = 0; i < FixtureSize; ++i) {
        StoredResult r = {};
        r.id = 3 * i + 1;
        snprintf(r.entry.name, sizeof r.entry.name, "%s", Names[next(8)]);
        r.entry.level = 1 + next(20);
        r.entry.score = 100 + 10 * next(40);
        int64_t hours = 1 + next(1500);
        while (hours == 24 || hours == 168 || hours == 720)
            ++hours;
        r.entry.time = i % 40 == 0 ? (uint32_t)(f.now + 3600) : (uint32_t)(f.now - hours * 3600 - next(1800));
        std::string network;
        unsigned kind = next(10);
        if (kind < 4) {          // one crowded /24
            snprintf(r.address, sizeof r.address, "198.51.100.%u", next(250) + 1);
            network = "198.51.100";
        } else if (kind < 7) {   // thirty /24s
            unsigned n = next(30);
            snprintf(r.address, sizeof r.address, "10.%u.0.%u", n, next(250) + 1);
            network = "10." + std::to_string(n) + ".0";
        } else if (kind < 9) {   // five /48s, many /64s in each
            unsigned n = next(5);
            snprintf(r.address, sizeof r.address, "2001:db8:%u:%x::1", n, next(60000));
            network = "2001:db8:" + std::to_string(n);
        } else {                 // stored before addresses were kept: each its own
            network = "unknown " + std::to_string(r.id);
        }
        r.received = f.now - 10;
        f.results.push_back(r);
        f.networks.push_back(network);
    }
    return f;
}

static std::string Folded(const char *name)
{
    std::string out;
    for (const char *p = name; *p != 0; ++p)
        out += (char)FoldCp1252((unsigned char)*p);
    return out;
}

struct Expected {
    uint64_t rank;
    const StoredResult *result;
};

// The window's listed results in order: each network's best Cap members,
// by score, then arrival.
static std::vector<Expected> Ranked(const Fixture &f, int64_t span, const std::vector<int64_t> &removed = {})
{
    auto before = [](const StoredResult *a, const StoredResult *b) {
        return a->entry.score != b->entry.score ? a->entry.score > b->entry.score : a->id < b->id;
    };
    std::map<std::string, std::vector<const StoredResult *> > byNetwork;
    for (size_t i = 0; i < f.results.size(); ++i) {
        const StoredResult &r = f.results[i];
        bool gone = std::find(removed.begin(), removed.end(), r.id) != removed.end();
        if (!gone && (span == 0 || (int64_t)r.entry.time >= (int64_t)f.now - span))
            byNetwork[f.networks[i]].push_back(&r);
    }
    std::vector<const StoredResult *> listed;
    for (auto &n : byNetwork) {
        std::sort(n.second.begin(), n.second.end(), before);
        for (size_t k = 0; k < n.second.size() && k < Cap; ++k)
            listed.push_back(n.second[k]);
    }
    std::sort(listed.begin(), listed.end(), before);
    std::vector<Expected> out;
    for (size_t k = 0; k < listed.size(); ++k)
        out.push_back({ k + 1, listed[k] });
    return out;
}

// "rank|name as UTF-8|level|score|time" each.
static std::vector<std::string> Lines(const std::vector<Expected> &rows)
{
    std::vector<std::string> lines;
    for (const Expected &e : rows) {
        const ScoreEntry &x = e.result->entry;
        lines.push_back(std::to_string(e.rank) + "|" + Cp1252ToUtf8(x.name, sizeof x.name) + "|" +
                        std::to_string(x.level) + "|" + std::to_string(x.score) + "|" + std::to_string(x.time));
    }
    return lines;
}

// Each match of row in text, its groups joined by "|".
static std::vector<std::string> MatchedLines(const std::string &text, const std::regex &row)
{
    std::vector<std::string> lines;
    for (std::sregex_iterator i(text.begin(), text.end(), row), end; i != end; ++i) {
        std::string line = (*i)[1].str();
        for (size_t group = 2; group < i->size(); ++group)
            line += "|" + (*i)[group].str();
        lines.push_back(line);
    }
    return lines;
}

static std::vector<std::string> JsonLines(const std::string &json)
{
    static const std::regex row("\\{\"rank\":(\\d+),\"name\":\"([^\"\\\\]*)\",\"level\":(\\d+),\"score\":(\\d+),"
                                "\"time\":(\\d+),\"date\":\"\\d{4}-\\d\\d-\\d\\d\"\\}");
    return MatchedLines(json, row);
}

// "rank|name|level|score" of the page's table.
static std::vector<std::string> HtmlLines(const std::string &page)
{
    static const std::regex row("<tr><td class=\"n\">(\\d+)</td><td>(.*?)</td><td class=\"n\">(\\d+)</td>"
                                "<td class=\"n\">(\\d+)</td>");
    return MatchedLines(page, row);
}

static std::vector<std::string> WithoutTime(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const std::string &l : lines)
        out.push_back(l.substr(0, l.rfind('|')));
    return out;
}

static HttpReply Get(int port, const std::string &path, const std::string &headers = "")
{
    HttpReply reply;
    reply.status = -1;
    Exchange(port, FormatRequest("GET", path.c_str(), "", headers), &reply);
    return reply;
}

// Every page of a window's JSON list.
static std::vector<std::string> WholeWindow(int port, const char *window, std::string *total = NULL)
{
    std::vector<std::string> lines;
    for (int offset = 0;; offset += 100) {
        HttpReply reply = Get(port, std::string("/pellorin/api/scores?window=") + window +
                                        "&offset=" + std::to_string(offset) + "&limit=100");
        std::vector<std::string> page = JsonLines(reply.body);
        if (total != NULL && offset == 0) {
            std::smatch m;
            *total = std::regex_search(reply.body, m, std::regex("\"total\":(\\d+)")) ? m[1].str() : "";
        }
        lines.insert(lines.end(), page.begin(), page.end());
        if (page.size() < 100)
            return lines;
    }
}

static std::vector<std::string> NameLines(const std::vector<Expected> &ranked, const char *name)
{
    std::vector<Expected> of;
    for (const Expected &e : ranked)
        if (Folded(e.result->entry.name) == Folded(name))
            of.push_back(e);
    return Lines(of);
}

static int RunProgram(const std::string &arguments)
{
    std::string command = std::string(PELLORIN_SERVER_PROGRAM) + " " + arguments + " >/dev/null 2>&1";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls the condition for up to a second; 1 once it holds.
template <typename Holds> static int WithinASecond(Holds holds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}

static int postgresStarted;

class PostgresServer : public ::testing::Environment {
public:
    void SetUp() override { postgresStarted = StartTestPostgres(); }
    void TearDown() override { StopTestPostgres(); }
};

class Board : public ::testing::TestWithParam<const char *> {
protected:
    char directory[64] = "";
    std::string where;
    std::string log;
    std::vector<ServerInstance> servers;

    void SetUp() override
    {
        strcpy(directory, "/tmp/pellorin-board-test.XXXXXX");
        ASSERT_NE(mkdtemp(directory), (char *)NULL);
        log = std::string(directory) + "/server.out";
        if (strcmp(GetParam(), "sqlite") == 0) {
            where = std::string(directory) + "/scores.db";
        } else {
            ASSERT_TRUE(postgresStarted) << "the private PostgreSQL server did not start";
            static int serial;
            where = CreateTestDatabase(("board" + std::to_string(++serial)).c_str());
        }
    }
    void TearDown() override
    {
        for (ServerInstance &s : servers)
            StopInstance(&s);
        std::string command = std::string("rm -rf '") + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void Fill(const std::vector<StoredResult> &results)
    {
        ASSERT_EQ(OpenScoreStore(where.c_str()), 1);
        ASSERT_EQ(ImportResults(results), 1);
        CloseScoreStore();
    }
    int Start(void)
    {
        ServerInstance s;
        if (!StartInstance(PELLORIN_SERVER_PROGRAM, where, log, &s,
                           { "--max-listed-per-network", std::to_string(Cap) }))
            return -1;
        servers.push_back(s);
        return s.port;
    }
};

TEST_P(Board, RanksWindowsPagesAndNamesMatchACountFromScratch)
{
    Fixture f = MakeFixture();
    Fill(f.results);
    int port = Start();
    ASSERT_GT(port, 0);
    for (const auto &w : Windows) {
        SCOPED_TRACE(w.name);
        std::vector<Expected> ranked = Ranked(f, w.span);
        std::string total;
        EXPECT_EQ(WholeWindow(port, w.name, &total), Lines(ranked));
        EXPECT_EQ(total, std::to_string(ranked.size()));
        for (const char *name : { "mIRA", "j\xC3\xB6RG", "Nobody" }) {
            HttpReply reply = Get(port, std::string("/pellorin/api/scores?window=") + w.name + "&name=" + name);
            EXPECT_EQ(JsonLines(reply.body), NameLines(ranked, name == std::string("j\xC3\xB6RG") ? "j\xF6rg" : name))
                << name;
        }
        // The page shows the same: its second hundred, and a name search.
        std::vector<std::string> second = WithoutTime(Lines(ranked));
        second.erase(second.begin(), second.begin() + std::min<size_t>(100, second.size()));
        second.resize(std::min<size_t>(100, second.size()));
        EXPECT_EQ(HtmlLines(Get(port, std::string("/pellorin/highscore.asp?window=") + w.name + "&page=2").body),
                  second);
        HttpReply page = Get(port, std::string("/pellorin/highscore.asp?name=BOB&window=") + w.name);
        EXPECT_EQ(HtmlLines(page.body), WithoutTime(NameLines(ranked, "bob")));
        EXPECT_NE(page.body.find(std::to_string(ranked.size()) + " results listed"), std::string::npos);
    }
    // Without parameters: the best 100 of all time, as the game's link shows it.
    std::vector<std::string> best = WithoutTime(Lines(Ranked(f, 0)));
    best.resize(100);
    EXPECT_EQ(HtmlLines(Get(port, "/pellorin/highscore.asp").body), best);
}

TEST_P(Board, AnAdminRemovalShowsInTheRanksWithinASecond)
{
    Fixture f = MakeFixture();
    Fill(f.results);
    int port = Start();
    ASSERT_GT(port, 0);
    // The best of the crowded network: its eleventh comes back in its place.
    const StoredResult *top = NULL;
    for (const Expected &e : Ranked(f, 0))
        if (top == NULL && strncmp(e.result->address, "198.51.100.", 11) == 0)
            top = e.result;
    ASSERT_NE(top, (const StoredResult *)NULL);
    ASSERT_EQ(RunProgram("admin --database '" + where + "' remove " + std::to_string(top->id)), 0);
    for (const auto &w : Windows) {
        SCOPED_TRACE(w.name);
        std::vector<std::string> expected = Lines(Ranked(f, w.span, { top->id }));
        EXPECT_TRUE(WithinASecond([&] { return WholeWindow(port, w.name) == expected; }));
    }
}

TEST_P(Board, UploadsCountTowardTheirNetworksShareAndAnswerTheirStanding)
{
    Fill({});
    int port = Start();
    ASSERT_GT(port, 0);
    // 127.0.0.x is one /24: ten results fill its share.
    std::vector<TestEntry> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({ "Net", 3, (uint32_t)(5000 + i), (uint32_t)time(NULL) - 60 });
    EXPECT_EQ(HttpRequest(port, "POST", "/pellorin/highscore.asp", Form(ten), 2).status, 202);
    EXPECT_EQ(HttpRequest(port, "POST", "/pellorin/highscore.asp", Form({ { "Other", 3, 4999, 1700000000u } }), 3)
                  .status,
              200)
        << "below the network's ten";
    EXPECT_EQ(HttpRequest(port, "POST", "/pellorin/highscore.asp", Form({ { "Other", 3, 6000, 1700000000u } }), 3)
                  .status,
              202)
        << "the network's best";
    std::string total;
    std::vector<std::string> rows = WholeWindow(port, "all", &total);
    EXPECT_EQ(total, "10");
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), "1|Other|3|6000|1700000000");
    EXPECT_EQ(rows.back().substr(0, 13), "10|Net|3|5001");
    EXPECT_EQ(WholeWindow(port, "day", &total).size(), 10u) << "the network's results of 2023 are not in the day";
}

TEST_P(Board, JsonIsEscapedAndTaggedAndAnswers304WhenUnchanged)
{
    StoredResult odd = {};
    odd.id = 7;
    odd.entry = MakeEntry("a\"b\\c\x01\x80\xE9</", 4, 900, 1765324800);
    Fill({ odd });
    int port = Start();
    ASSERT_GT(port, 0);
    HttpReply reply = Get(port, "/pellorin/api/scores");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"window\":\"all\",\"total\":1,\"offset\":0,\"results\":[{\"rank\":1,"
                          "\"name\":\"a\\\"b\\\\c\\u0001\xE2\x82\xAC\xC3\xA9</\",\"level\":4,\"score\":900,"
                          "\"time\":1765324800,\"date\":\"2025-12-10\"}]}");
    EXPECT_EQ(ReplyHeader(reply, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(ReplyHeader(reply, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(ReplyHeader(Get(port, "/pellorin/highscore.asp"), "Access-Control-Allow-Origin"), "")
        << "CORS on the API only";
    HttpReply page = Get(port, "/pellorin/highscore.asp?name=%3C%2F");
    EXPECT_EQ(page.body.find("</\""), std::string::npos) << "the name is escaped in the form";
    EXPECT_NE(page.body.find("value=\"&lt;/\""), std::string::npos);

    // Tags: unchanged answers are 304 without a body; a new result changes them.
    for (const char *path : { "/pellorin/api/scores?window=week", "/pellorin/highscore.asp",
                              "/pellorin/highscore.asp?page=1", "/pellorin/api/scores?name=A%22B%5CC%01%E2%82%AC%C3%89%3C%2F" }) {
        SCOPED_TRACE(path);
        HttpReply first = Get(port, path);
        std::string tag = ReplyHeader(first, "ETag");
        ASSERT_FALSE(tag.empty());
        HttpReply again = Get(port, path, "If-None-Match: " + tag + "\r\n");
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(ReplyHeader(again, "ETag"), tag);
        EXPECT_EQ(Get(port, path, "If-None-Match: \"other\", W/" + tag + "\r\n").status, 304);
        EXPECT_EQ(Get(port, path, "If-None-Match: \"other\"\r\n").status, 200);
    }
    std::string before = ReplyHeader(Get(port, "/pellorin/api/scores"), "ETag");
    ASSERT_EQ(HttpRequest(port, "POST", "/pellorin/highscore.asp", Form({ { "New", 2, 50, 1765324800u } })).status,
              202);
    HttpReply after = Get(port, "/pellorin/api/scores", "If-None-Match: " + before + "\r\n");
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(ReplyHeader(after, "ETag"), before);
    EXPECT_NE(after.body.find("\"total\":2,"), std::string::npos);
}

TEST_P(Board, AResultLeavesTheDayOnceItIsADayOld)
{
    StoredResult r = {};
    r.id = 1;
    r.entry = MakeEntry("Late", 2, 300, (uint32_t)(time(NULL) - 86400 + 2));
    Fill({ r });
    int port = Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(WholeWindow(port, "day").size(), 1u);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (WholeWindow(port, "day").size() == 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(WholeWindow(port, "day").size(), 0u);
    EXPECT_EQ(WholeWindow(port, "week").size(), 1u);
}

TEST_P(Board, MalformedParametersAreRefusedWithAReason)
{
    Fill({});
    int port = Start();
    ASSERT_GT(port, 0);
    static const struct {
        const char *query;
        const char *reason;
    } Cases[] = {
        /* query                              reason */
        { "window=year",                      "window must be" },
        { "offset=-1",                        "offset must be" },
        { "offset=ten",                       "offset must be" },
        { "limit=101",                        "limit must be" },
        { "limit=0",                          "limit must be" },
        { "page=0",                           "page must be" },
        { "page=2&offset=5",                  "together" },
        { "window=day&window=week",           "twice" },
        { "name=ABCDEFGHIJKLMNO",             "longer than 14" },
        { "name=a%00b",                       "zero byte" },
        { "name=%E2%98%83",                   "cannot hold" },
    };
    for (const char *path : { "/pellorin/api/scores?", "/pellorin/highscore.asp?" }) {
        for (const auto &c : Cases) {
            SCOPED_TRACE(std::string(path) + c.query);
            HttpReply reply = Get(port, std::string(path) + c.query);
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(ReplyHeader(reply, "Content-Type"), "text/plain; charset=utf-8");
            EXPECT_NE(reply.body.find(c.reason), std::string::npos) << reply.body;
        }
    }
    EXPECT_EQ(Get(port, "/pellorin/api/scores?limit=100&offset=999999999").status, 200) << "past the end is empty";
    EXPECT_EQ(Get(port, "/pellorin/highscore.asp?utm_source=x").status, 200) << "unknown parameters are ignored";
}

// Two instances on one PostgreSQL database agree within a second of a
// commit on either and of a removal.
TEST(BoardInstances, TwoInstancesGiveTheSameRanksWithinASecond)
{
    ASSERT_TRUE(postgresStarted) << "the private PostgreSQL server did not start";
    char directory[] = "/tmp/pellorin-board-test.XXXXXX";
    ASSERT_NE(mkdtemp(directory), (char *)NULL);
    std::string where = CreateTestDatabase("boardtwo");
    Fixture f = MakeFixture();
    ASSERT_EQ(OpenScoreStore(where.c_str()), 1);
    ASSERT_EQ(ImportResults(f.results), 1);
    CloseScoreStore();
    ServerInstance a, b;
    std::string log = std::string(directory) + "/server.out";
    ASSERT_TRUE(StartInstance(PELLORIN_SERVER_PROGRAM, where, log, &a, { "--max-listed-per-network", "10" }));
    ASSERT_TRUE(StartInstance(PELLORIN_SERVER_PROGRAM, where, log, &b, { "--max-listed-per-network", "10" }));
    auto agree = [&](const char *window) {
        std::vector<std::string> one = WholeWindow(a.port, window), two = WholeWindow(b.port, window);
        return one == two;
    };
    EXPECT_TRUE(agree("all"));
    uint32_t now = (uint32_t)time(NULL);
    ASSERT_EQ(HttpRequest(a.port, "POST", "/pellorin/highscore.asp", Form({ { "Fresh", 9, 99999, now } }), 4).status,
              202);
    EXPECT_EQ(JsonLines(Get(a.port, "/pellorin/api/scores?limit=1&window=day").body).at(0).substr(0, 8), "1|Fresh|");
    EXPECT_TRUE(WithinASecond([&] { return agree("day") && agree("all"); }));
    ASSERT_EQ(HttpRequest(b.port, "POST", "/pellorin/highscore.asp", Form({ { "Second", 9, 99998, now } }), 5).status,
              202);
    EXPECT_TRUE(WithinASecond([&] { return agree("all"); }));
    const StoredResult *top = &f.results[0];
    for (const StoredResult &r : f.results)
        top = r.entry.score > top->entry.score ? &r : top;
    ASSERT_EQ(RunProgram("admin --database '" + where + "' remove " + std::to_string(top->id)), 0);
    EXPECT_TRUE(WithinASecond([&] {
        std::string body = Get(a.port, "/pellorin/api/scores?name=" + std::string(top->entry.name)).body;
        return body.find("\"score\":" + std::to_string(top->entry.score) + ",\"time\":" +
                         std::to_string(top->entry.time)) == std::string::npos &&
               agree("all") && agree("month");
    }));
    StopInstance(&a);
    StopInstance(&b);
    std::string command = std::string("rm -rf '") + directory + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(, Board, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PostgresServer);
    return RUN_ALL_TESTS();
}
