// The line's trace on a real PostgreSQL server of the test's own, and a station forwarding to
// it through a server that stops and starts again.
#include "trace/postgres_store.h"
#include "trace/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>

#include "postgres_server.h"
#include "test_scratch.h"
#include "trace/forwarding_store.h"
#include "trace/random_id.h"
#include "trace/trace_schema.h"

namespace qs71prog {
namespace {

using testsupport::PostgresServer;

const char* const kJob = "9f2c4e7a1b3d5f60";

TraceJob Job(int lot) {
  TraceJob job;
  job.hash = kJob;
  job.name = "doorbell";
  job.workOrder = "WO-118";
  job.image = "doorbell.bin";
  job.imageSha256 = "ab12";
  job.lot = lot;
  return job;
}

TraceRun MakeRun(const std::string& id, const std::string& host) {
  TraceRun run;
  run.id = id;
  run.job = kJob;
  run.station = host;
  run.operatorName = "ana";
  run.host = host;
  run.version = "1.0";
  run.startedAt = "2026-12-07T19:40:0" + id.substr(id.size() - 1) + ".000Z";
  return run;
}

TraceEvent Event(const std::string& run, int seq, const std::string& kind, int part) {
  TraceEvent event;
  event.id = run + "/" + std::to_string(seq);
  event.job = kJob;
  event.seq = seq;
  PartRecord& row = event.row;
  row.time = "2026-12-07T19:41:" + std::to_string(10 + seq) + ".000Z";
  row.host = "st1";
  row.programmer = 1;
  row.programmerKey = "SN42";
  row.part = part;
  row.chipId = "6D 61 00 01";
  row.run = run;
  row.event = kind;
  if (kind == "part") {
    row.result = "fail";
    row.status = "verify-mismatch";
    row.exit = 4;
    row.code = -7;
    row.seconds = 2.5;
    row.stepSeconds = {-1.0, 0.25, 1.5, -1.0};
    row.blocks = {"0x002300-0x0023FF", "0x002500-0x0025FF"};
  }
  return event;
}

class PostgresTrace : public testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresServer::Installed()) GTEST_SKIP() << "the postgresql package is not installed";
    folder = CleanScratchFolder(QS71_TEST_TMPDIR, "trace");
    line = std::make_unique<PostgresServer>(folder / "line");
    ASSERT_TRUE(line->Start(problem)) << problem;
  }

  std::unique_ptr<PostgresStore> Store(const std::string& password = PostgresServer::kPassword) {
    return std::make_unique<PostgresStore>(line->Connection(password));
  }

  std::string Sql(const std::string& statement) {
    std::string rows, why;
    EXPECT_TRUE(line->Sql(statement, rows, why)) << why;
    return rows;
  }

  std::filesystem::path folder;
  std::unique_ptr<PostgresServer> line;
  std::string problem;
};

TEST_F(PostgresTrace, CreatesTheSchemaAndKeepsWhatIsRecordedOnce) {
  auto store = Store();
  ASSERT_TRUE(store->Open(problem)) << problem;
  ASSERT_TRUE(Store()->Open(problem)) << problem;  // a second station finds it made
  EXPECT_EQ(Sql("SELECT version FROM qs71_schema"), std::to_string(kTraceSchema) + "\n");
  ASSERT_TRUE(store->BeginRun(Job(0), MakeRun("r1", "st1"), problem)) << problem;
  NumberGrant grant;
  grant.id = "g1";
  ASSERT_TRUE(store->TakeNumbers(kJob, "r1", 1, 0, grant, problem)) << problem;
  ASSERT_EQ(grant.numbers, std::vector<int>{1});
  for (const auto& event : {Event("r1", 1, "started", 1), Event("r1", 2, "part", 1),
                            Event("r1", 2, "part", 1), Event("r1", 3, "lost", 0)}) {
    ASSERT_TRUE(store->Record(event, problem)) << problem;
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM events"), "3\n");
  TraceContents contents;
  ASSERT_TRUE(store->Load({}, contents, problem)) << problem;
  ASSERT_EQ(contents.parts.size(), 1u);
  const TracePart& part = contents.parts[0];
  EXPECT_EQ(part.result, "fail");
  EXPECT_EQ(part.code, -7);
  EXPECT_EQ(part.stepSeconds, (std::array<double, 4>{-1.0, 0.25, 1.5, -1.0}));
  EXPECT_EQ(part.blocks, Event("r1", 2, "part", 1).row.blocks);
  ASSERT_EQ(contents.events.size(), 3u);
  EXPECT_EQ(contents.events[1].row.stepSeconds, part.stepSeconds);
  EXPECT_EQ(contents.events[2].row.event, "lost");
}

TEST_F(PostgresTrace, RefusesATraceOfANewerSchema) {
  ASSERT_TRUE(Store()->Open(problem)) << problem;
  Sql("UPDATE qs71_schema SET version = 3");
  auto store = Store();
  EXPECT_FALSE(store->Open(problem));
  EXPECT_EQ(problem, "the trace " + store->Name() +
                         " has schema version 3; this qs71prog reads up to version 2: use a newer "
                         "qs71prog");
  EXPECT_FALSE(store->Unreachable());
  EXPECT_EQ(Sql("SELECT version FROM qs71_schema"), "3\n");
}

TEST_F(PostgresTrace, AWrongPasswordGivesTheServersMessage) {
  auto store = Store("not-the-password");
  EXPECT_FALSE(store->Open(problem));
  EXPECT_NE(problem.find("password authentication failed for user \"qs71\""), std::string::npos)
      << problem;
  EXPECT_FALSE(store->Unreachable());
  EXPECT_EQ(problem.find("not-the-password"), std::string::npos) << problem;
}

TEST(PostgresDisplayName, LeavesThePasswordOut) {
  const struct {
    const char* connection;
    const char* name;
  } cases[] = {
      {"postgresql://line:s3cret@db.plant:5433/trace", "postgresql://line@db.plant:5433/trace"},
      {"host=db.plant port=5433 user=line password=s3cret dbname=trace",
       "postgresql://line@db.plant:5433/trace"},
      {"postgresql://line@%2Fvar%2Frun/trace?password=s3cret",
       "postgresql://line@%2Fvar%2Frun/trace"},
  };
  for (const auto& c : cases) EXPECT_EQ(PostgresDisplayName(c.connection), c.name);
}

// Where libpq goes over TCP without TLS, the name says so, whatever else names a socket's
// folder: a list of hosts goes on to its next one when the first fails, and a hostaddr is
// reached over TCP whatever the host names (the host is then only the name checked).
TEST(PostgresDisplayName, NamesEveryTcpTraceSentInTheClear) {
  const struct {
    const char* connection;
    const char* name;
  } cases[] = {
      {"postgresql://line@db.plant/trace?sslmode=disable",
       "postgresql://line@db.plant/trace (not encrypted)"},
      {"postgresql://line@/trace?hostaddr=10.1.4.20&sslmode=disable",
       "postgresql://line@10.1.4.20/trace (not encrypted)"},
      {"postgresql://line@%2Fvar%2Frun/trace?sslmode=disable", "postgresql://line@%2Fvar%2Frun/trace"},
      {"postgresql://line@%2Fvar%2Frun,db.plant/trace?sslmode=disable",
       "postgresql://line@%2Fvar%2Frun,db.plant/trace (not encrypted)"},
      {"postgresql://line@%2Fvar%2Frun/trace?hostaddr=10.1.4.20&sslmode=disable",
       "postgresql://line@%2Fvar%2Frun/trace (not encrypted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PostgresDisplayName(c.connection), c.name) << c.connection;
}

// A server on the path between a station and its line: it offers no TLS and asks every
// client for its password in the clear, and keeps what it is sent.
class ServerOnThePath {
 public:
  ServerOnThePath() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Serve(); });
  }
  ~ServerOnThePath() {
    stop = true;
    if (thread.joinable()) thread.join();
    close(listener);
  }
  int Port() const { return port; }
  std::vector<std::string> Passwords() {
    std::lock_guard<std::mutex> lock(mutex);
    return passwords;
  }

 private:
  static bool Read(int fd, void* into, size_t size) {
    for (size_t got = 0; got < size;) {
      const ssize_t n = read(fd, static_cast<char*>(into) + got, size - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  static uint32_t Word(const unsigned char* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
  }
  void Serve() {
    while (!stop) {
      pollfd wait{listener, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      // One thread a client: libpq keeps a refused connection open until it is finished.
      clients.emplace_back([this, client] {
        Talk(client);
        close(client);
      });
    }
    for (std::thread& talk : clients) talk.join();
  }
  // SSLRequest and GSSENCRequest: "N"; the startup packet: AuthenticationCleartextPassword.
  void Talk(int client) {
    unsigned char head[8];
    for (;;) {
      if (!Read(client, head, 8)) return;
      const uint32_t code = Word(head + 4);
      if (code != 80877103 && code != 80877104) break;
      if (write(client, "N", 1) != 1) return;
    }
    std::vector<char> rest(Word(head) - 8);
    const unsigned char askForPassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
    if (!Read(client, rest.data(), rest.size()) ||
        write(client, askForPassword, sizeof askForPassword) != sizeof askForPassword) {
      return;
    }
    unsigned char reply[5];
    if (!Read(client, reply, 5) || reply[0] != 'p') return;
    std::vector<char> body(Word(reply + 1) - 4);
    if (!Read(client, body.data(), body.size())) return;
    std::lock_guard<std::mutex> lock(mutex);
    passwords.emplace_back(body.data());
  }

  int listener = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::vector<std::thread> clients;
  std::mutex mutex;
  std::vector<std::string> passwords;
};

// A station that requires TLS is refused by a server that offers none, and never sends that
// server its password, over no connection of its own, whatever its connection string requires.
TEST(PostgresTraceOnThePath, ANonTlsServerNeverGetsThePassword) {
  for (const char* query : {"", "?sslmode=verify-full", "?sslmode=require"}) {
    ServerOnThePath path;
    ASSERT_NE(path.Port(), 0);
    PostgresStore store("postgresql://qs71:line-7-secret@127.0.0.1:" +
                        std::to_string(path.Port()) + "/trace" + query);
    std::string problem;
    EXPECT_FALSE(store.Open(problem)) << query;
    EXPECT_NE(problem.find("server does not support SSL"), std::string::npos) << problem;
    EXPECT_EQ(path.Passwords(), std::vector<std::string>()) << "sslmode in the string: " << query;
  }
}

// Two stations take numbers of one job of 20 at once, from threads with a connection each:
// numbers under way count against the lot, so together they get the lot's 20 and no more.
TEST_F(PostgresTrace, StationsNeverShareANumberNorPassTheLot) {
  std::unique_ptr<PostgresStore> stations[] = {Store(), Store()};
  std::vector<NumberGrant> grants[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(stations[i]->Open(problem)) << problem;
    ASSERT_TRUE(stations[i]->BeginRun(Job(20), MakeRun("r" + std::to_string(i), "st"), problem));
  }
  auto take = [&](int i) {
    NumberGrant grant;
    std::string why;
    for (grant.id = RandomUuid();
         stations[i]->TakeNumbers(kJob, "r" + std::to_string(i), 3, 0, grant, why) &&
         !grant.numbers.empty();
         grant.id = RandomUuid()) {
      grants[i].push_back(grant);
    }
  };
  std::thread first(take, 0), second(take, 1);
  first.join();
  second.join();
  std::vector<int> all;
  for (const auto& station : grants) {
    for (const NumberGrant& grant : station) {
      all.insert(all.end(), grant.numbers.begin(), grant.numbers.end());
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<int> lot(20);
  for (int n = 0; n < 20; ++n) lot[n] = n + 1;
  EXPECT_EQ(all, lot);
  // Given back, a grant's numbers go to the next station that asks, lowest first.
  ASSERT_FALSE(grants[0].empty());
  const NumberGrant back = grants[0].front();
  ASSERT_TRUE(stations[0]->GiveBack(kJob, back.id, back.numbers, problem)) << problem;
  NumberGrant grant;
  grant.id = "again";
  ASSERT_TRUE(stations[1]->TakeNumbers(kJob, "r1", 3, 0, grant, problem)) << problem;
  EXPECT_EQ(grant.numbers, back.numbers);
  EXPECT_EQ(grant.lot.lot, 20);
  EXPECT_EQ(grant.lot.Room(), 0);
}

// One statement on the station's file: the first column of its first row, 0 without one, -1
// for a failure.
int OutboxQuery(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_open(file.c_str(), &db);
  if (status == SQLITE_OK) status = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (status == SQLITE_OK) status = sqlite3_step(statement);
  int value = status == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
  if (status != SQLITE_ROW && status != SQLITE_DONE) value = -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// A station whose line server stops mid-run goes on recording locally, and the server gets
// everything once it is back, once; a forward repeated changes nothing.
TEST_F(PostgresTrace, AStationCutOffRecordsLocallyAndForwardsOnceBack) {
  const auto outbox = folder / "station.sqlite";
  ForwardingStore station(Store(), std::make_unique<SqliteStore>(outbox.string()));
  ASSERT_TRUE(station.Open(problem)) << problem;
  ASSERT_TRUE(station.BeginRun(Job(0), MakeRun("r1", "st1"), problem)) << problem;
  NumberGrant grant;
  grant.id = "g1";
  ASSERT_TRUE(station.TakeNumbers(kJob, "r1", 4, 0, grant, problem)) << problem;
  ASSERT_EQ(grant.numbers, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_TRUE(station.Record(Event("r1", 1, "started", 1), problem)) << problem;
  EXPECT_FALSE(station.Away());
  EXPECT_EQ(station.Waiting(), 0);

  line->Stop();
  int seq = 2;
  for (int part = 2; part <= 4; ++part) {
    ASSERT_TRUE(station.Record(Event("r1", seq++, "started", part), problem)) << problem;
    ASSERT_TRUE(station.Record(Event("r1", seq++, "part", part), problem)) << problem;
  }
  EXPECT_TRUE(station.Away());
  // The event sent before the stop is not known to be on the server's disk: it goes again.
  EXPECT_EQ(station.Waiting(), seq - 1);
  EXPECT_EQ(station.Backlog(), "trace server " + station.Name() +
                                   " not answering: recording locally, 7 events waiting");
  grant.id = "g2";
  EXPECT_FALSE(station.TakeNumbers(kJob, "r1", 4, 0, grant, problem));
  EXPECT_TRUE(station.Away());

  ASSERT_TRUE(line->Start(problem)) << problem;
  std::this_thread::sleep_for(ForwardingStore::kRetry);
  TraceRun ended = MakeRun("r1", "st1");
  ended.endedAt = "2026-12-07T20:00:00.000Z";
  ASSERT_TRUE(station.EndRun(ended, problem)) << problem;
  EXPECT_FALSE(station.Away());
  EXPECT_EQ(station.Waiting(), 0);
  EXPECT_EQ(OutboxQuery(outbox, "SELECT count(*) FROM outbox"), 0);
  const std::string counts =
      "SELECT (SELECT count(*) FROM events) || ' ' || (SELECT count(*) FROM parts WHERE "
      "result = 'fail') || ' ' || (SELECT count(*) FROM runs WHERE ended_at IS NOT NULL)";
  EXPECT_EQ(Sql(counts), std::to_string(seq - 1) + " 3 1\n");

  // A forward repeated after a lost answer: the same entries queued again change nothing.
  EXPECT_EQ(OutboxQuery(outbox,
                        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE "
                        "v < 7) INSERT INTO outbox (kind, run, ref, numbers) SELECT 'event', "
                        "'r1', 'r1/' || v, '' FROM n"),
            0);
  LotState lot;
  ASSERT_TRUE(station.Lot(kJob, lot, problem)) << problem;
  EXPECT_EQ(station.Waiting(), 0);
  EXPECT_EQ(Sql(counts), std::to_string(seq - 1) + " 3 1\n");
  EXPECT_EQ(lot.scrap, 3);
  // They leave the queue with the next commit on the server's disk: the run's end again.
  ASSERT_TRUE(station.EndRun(ended, problem)) << problem;
  EXPECT_EQ(OutboxQuery(outbox, "SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(Sql(counts), std::to_string(seq - 1) + " 3 1\n");
}

// A station's lot is the line's: another station's parts are in it as soon as the server has
// them. While the server is away it is the last figure the server gave, with when it gave it,
// not the station's own count; a station that never reached the server says it counts alone.
TEST_F(PostgresTrace, TheLotIsTheLinesAndDuringAnOutageItsLastWord) {
  ForwardingStore first(Store(), std::make_unique<SqliteStore>((folder / "st1.sqlite").string()));
  ForwardingStore second(Store(), std::make_unique<SqliteStore>((folder / "st2.sqlite").string()));
  const struct {
    ForwardingStore& station;
    const char* run;
    int number;
  } stations[] = {{first, "r1", 1}, {second, "r2", 5}};
  for (const auto& s : stations) {
    ASSERT_TRUE(s.station.Open(problem)) << problem;
    ASSERT_TRUE(s.station.BeginRun(Job(10), MakeRun(s.run, s.run), problem)) << problem;
    NumberGrant grant;
    grant.id = std::string("g-") + s.run;
    ASSERT_TRUE(s.station.TakeNumbers(kJob, s.run, 4, 0, grant, problem)) << problem;
    ASSERT_EQ(grant.numbers.front(), s.number);
    ASSERT_TRUE(s.station.Record(Event(s.run, 1, "started", s.number), problem)) << problem;
    ASSERT_TRUE(s.station.Record(Event(s.run, 2, "part", s.number), problem)) << problem;
  }
  LotState lot;
  ASSERT_TRUE(first.Lot(kJob, lot, problem)) << problem;
  EXPECT_EQ(std::make_tuple(lot.lot, lot.good, lot.scrap, lot.since, lot.stationOnly),
            std::make_tuple(10, 0, 2, std::string(), false));

  line->Stop();
  ASSERT_TRUE(first.Record(Event("r1", 3, "started", 2), problem)) << problem;
  ASSERT_TRUE(first.Record(Event("r1", 4, "part", 2), problem)) << problem;
  ASSERT_TRUE(first.Lot(kJob, lot, problem)) << problem;
  EXPECT_TRUE(first.Away());
  EXPECT_EQ(std::make_tuple(lot.lot, lot.good, lot.scrap, lot.stationOnly),
            std::make_tuple(10, 0, 2, false));
  EXPECT_EQ(lot.since.size(), std::string("2026-12-07T19:40:00.000Z").size()) << lot.since;

  ForwardingStore cutOff(Store(), std::make_unique<SqliteStore>((folder / "st3.sqlite").string()));
  ASSERT_TRUE(cutOff.Open(problem)) << problem;
  ASSERT_TRUE(cutOff.BeginRun(Job(10), MakeRun("r3", "r3"), problem)) << problem;
  ASSERT_TRUE(cutOff.Lot(kJob, lot, problem)) << problem;
  EXPECT_EQ(std::make_tuple(lot.lot, lot.good, lot.scrap, lot.since, lot.stationOnly),
            std::make_tuple(10, 0, 0, std::string(), true));
}

// What the line refused stays set aside until an engineer clears it: an event the server
// takes now (its run is there at last) leaves the spool; one it still refuses is kept,
// cleared, with the server's latest words, and no longer counts as refused.
TEST_F(PostgresTrace, RefusedEventsAreClearedByAnEngineer) {
  const auto spool = folder / "station.sqlite";
  auto station = std::make_unique<ForwardingStore>(Store(), std::make_unique<SqliteStore>(spool.string()));
  ASSERT_TRUE(station->Open(problem)) << problem;
  ASSERT_TRUE(station->BeginRun(Job(0), MakeRun("r1", "st1"), problem)) << problem;
  TraceEvent latin1 = Event("r1", 1, "lost", 0);
  latin1.row.operatorName = "Jos\xe9";
  ASSERT_TRUE(station->Record(latin1, problem)) << problem;
  // The run's start reached the server late: its events were refused meanwhile.
  Sql("DELETE FROM runs");
  ASSERT_TRUE(station->Record(Event("r1", 2, "back", 0), problem)) << problem;
  EXPECT_EQ(station->Refused(), 2);
  ASSERT_TRUE(Store()->Open(problem)) << problem;
  auto server = Store();
  ASSERT_TRUE(server->Open(problem) && server->BeginRun(Job(0), MakeRun("r1", "st1"), problem))
      << problem;
  std::vector<ClearedEntry> cleared;
  ASSERT_TRUE(station->ClearRefused(cleared, problem)) << problem;
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_FALSE(cleared[0].sent);
  EXPECT_NE(cleared[0].entry.reason.find("invalid byte sequence for encoding \"UTF8\""),
            std::string::npos)
      << cleared[0].entry.reason;
  EXPECT_TRUE(cleared[1].sent);
  EXPECT_EQ(Sql("SELECT id FROM events"), "r1/2\n");
  EXPECT_EQ(OutboxQuery(spool, "SELECT count(*) FROM refused WHERE cleared_at IS NOT NULL"), 1);
  station = std::make_unique<ForwardingStore>(Store(), std::make_unique<SqliteStore>(spool.string()));
  ASSERT_TRUE(station->Open(problem)) << problem;
  EXPECT_EQ(station->Refused(), 0);
  EXPECT_EQ(RefusedInSpool(spool.string()), 0);
}

}  // namespace
}  // namespace qs71prog
