/*
 * Runs a load test against a running server process and checks what it answered. Runner first
 * creates a uniquely named table on each target, then runs client threads through a warm-up and a
 * measured period while another thread samples the server's memory, threads and open files. Each
 * client alternates inserts and count queries over the targets, remembering which inserts were
 * confirmed or left in doubt. After each period the server is given time to go idle, the table is
 * read back and compared with those records, and finally dropped. The free functions build request
 * bodies, post them with basic credentials and read the JSON status the server returns in the
 * x-response header.
 */
#include "tests/integration/load/LoadRun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/data/MemTable.h"
#include "shared/json/JsonArray.h"
#include "shared/json/JsonObject.h"
#include "tests/integration/http/HttpTestClient.h"

namespace bramble::loadtest {

namespace {

// Caps the stored problem texts at 20. Later problems are still counted in the per-target figures
// but their text is dropped.
constexpr std::size_t kMaxProblems = 20;
// Longer than anything the server may wait for on a database (connect timeout, SQLite's busy
// timeout), so that a slow answer is told from a lost one.
constexpr auto kAnswerTimeout = std::chrono::seconds(60);
// How often Sample reads the server's figures while a period runs.
constexpr auto kSamplePeriod = std::chrono::milliseconds(250);
constexpr auto kSettleTime = std::chrono::seconds(10);  // for the server to go idle after a run
constexpr auto kIdlePause = std::chrono::milliseconds(2500);  // > PoolIdleSeconds of kLoadServerSettings

// Turns text into a JSON string literal, escaped by TJsonBase::Encode. It is used for file paths,
// connection fields and SQL alike.
std::string Quote(const std::string& text) {
  return "\"" + TJsonBase::Encode(text) + "\"";
}

// The row tag of one request, e.g. client 3, seq 14 gives "c3_14". It is written by inserts and
// must be echoed back by queries.
std::string Tag(int client, long seq) {
  return "c" + std::to_string(client) + "_" + std::to_string(seq);
}

// What one client has inserted into one target so far.
struct Inserted {
  std::set<long> confirmed;  // answered with success
  // A failed answer may still have committed the row, so Verify accepts these rows but does not
  // require them. Inserts judged wrong also land here.
  std::set<long> inDoubt;    // answered with a failure
};

// One row of a query answer as (client, seq, tag, own), from either transport.
struct Row {
  // -1 marks a column that was not read; own stays -1 unless four columns are asked for.
  std::int64_t client = -1, seq = -1, own = -1;
  std::string tag;
};

// Binary bodies are a serialized memtable read by column position; JSON bodies carry a "data"
// array of objects read by column name. `columns` selects how many to read: 2 gives client and
// seq, 3 adds tag, 4 adds own.
std::vector<Row> ReadRows(const std::string& body, bool binary, int columns) {
  std::vector<Row> rows;
  if (binary) {
    TFDMemTable table;
    table.LoadFromBytes(body);
    for (table.First(); !table.Eof(); table.Next()) {
      Row row{table.Fields(0)->AsLargeInt(), table.Fields(1)->AsLargeInt(), -1, {}};
      if (columns > 2) row.tag = table.Fields(2)->AsString();
      if (columns > 3) row.own = table.Fields(3)->AsLargeInt();
      rows.push_back(row);
    }
    return rows;
  }
  TJsonObject answer;
  answer.Parse(body);
  TJsonArray* data = answer.Values("data")->AsArray();
  for (int i = 0; i < data->Count(); ++i) {
    TJsonObject* record = data->Items(i)->AsObject();
    Row row{record->Values("client")->AsInteger(), record->Values("seq")->AsInteger(), -1, {}};
    if (columns > 2) row.tag = record->Values("tag")->AsString();
    if (columns > 3) row.own = record->Values("own")->AsInteger();
    rows.push_back(row);
  }
  return rows;
}

// The server's "busy" refusal: status 500 with exactly kBusyText as body. Step retries these
// instead of treating them as wrong.
bool IsRefusal(const testing::HttpReply& reply) {
  return reply.status == 500 && reply.body == kBusyText;
}

class Runner {
 public:
  // Sizes the per-target figures and each client's per-target records to the number of targets.
  // The pid and a random suffix keep concurrent runs, or leftovers of earlier ones, from sharing a
  // table name.
  Runner(ServerProcess& server, const LoadOptions& options)
      : server_(server), options_(options), figures_(), clients_(options.clients) {
    figures_.targets.resize(options.targets.size());
    for (auto& client : clients_) client.inserted.resize(options.targets.size());
    std::random_device random;
    table_ = "load_rows_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000);
  }

  // Order matters: baseline is sampled only after warm-up has settled, and the measured range
  // starts from it. The after figures wait for threads and files to return to the baseline before
  // Verify reads the tables. Teardown runs only when Setup succeeded.
  LoadFigures Run() {
    if (!Setup()) {
      figures_.setupFailed = true;
      return figures_;
    }
    const Clock::time_point first = Clock::now();
    std::atomic<bool> sampling{true};
    // Starts at 0 so Sample treats the range as empty. Only the warm-up peak is kept in the
    // figures.
    long warmUpMinKiB = 0;
    std::thread warmUpSampler([&] { Sample(sampling, &warmUpMinKiB, &figures_.warmUpPeakRssKiB); });
    RunClients(options_.warmUp);
    sampling = false;
    warmUpSampler.join();
    const double warmSeconds = std::chrono::duration<double>(Clock::now() - first).count();
    figures_.baseline = Settled(nullptr);
    const Clock::time_point start = Clock::now();
    sampling = true;
    // Seeding both ends with the nonzero baseline makes the measured range include it and stops
    // Sample from restarting the minimum.
    figures_.rssMinKiB = figures_.rssMaxKiB = figures_.baseline.rssKiB;
    std::thread sampler([&] { Sample(sampling, &figures_.rssMinKiB, &figures_.rssMaxKiB); });
    RunClients(options_.duration);
    sampling = false;
    sampler.join();
    figures_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures_.totalSeconds = warmSeconds + figures_.seconds;
    figures_.after = Settled(&figures_.baseline);
    Verify();
    Teardown();
    return figures_;
  }

 private:
  struct Client {
    // Read and advanced only by this client's own thread.
    long next = 0;                   // sequence number of its next request
    std::vector<Inserted> inserted;  // per target
  };

  bool Setup() {
    for (std::size_t t = 0; t < options_.targets.size(); ++t) {
      // A write-ahead log: readers and the writer no longer wait for each other, only writers
      // for one another (SQLite's busy handler, up to its 10 s timeout).
      if (options_.targets[t].name == "SQLite")
        PostJson(server_.Port(), "/exec", QueryBody(options_.targets[t], "PRAGMA journal_mode=WAL", nullptr));
      const std::string sql = "CREATE TABLE " + table_ + " (client INTEGER NOT NULL, seq INTEGER NOT NULL, tag VARCHAR(40) NOT NULL)";
      // The index keeps each count to its client's rows: without it every query scans the whole
      // table, whose growth during the run then shows as a growing working set in the server
      // (SQLite's page cache of each request in progress) rather than as anything kept.
      const std::string index = "CREATE INDEX " + table_ + "_client ON " + table_ + " (client)";
      for (const std::string& statement : {sql, index}) {
        testing::HttpReply reply = PostJson(server_.Port(), "/exec", QueryBody(options_.targets[t], statement, nullptr));
        bool success = false;
        std::string message;
        if (!ReadStatus(reply, &success, &message) || !success) {
          Problem(options_.targets[t].name + ": cannot create the table: " + message);
          return false;
        }
      }
    }
    return true;
  }

  void Teardown() {
    for (const Target& target : options_.targets)
      PostJson(server_.Port(), "/exec", QueryBody(target, "DROP TABLE " + table_, nullptr));
  }

  // A Step started just before `end` still completes, including its refusal retries, so a period
  // can run somewhat longer than `length`; the joins wait for it.
  void RunClients(std::chrono::milliseconds length) {
    const Clock::time_point end = Clock::now() + length;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(options_.clients));
    for (int c = 0; c < options_.clients; ++c)
      threads.emplace_back([this, c, end] {
        while (Clock::now() < end) Step(c);
      });
    for (std::thread& thread : threads) thread.join();
  }

  // One request of client `c`: an insert or a query, on the targets in turn, the query in
  // both transports in turn.
  void Step(int c) {
    Client& client = clients_[c];
    const long seq = client.next++;
    // Client c, seq s uses target (c + s/2) % n. Even seqs insert, seq % 4 == 1 queries in binary,
    // seq % 4 == 3 in JSON. With two targets, client 1 does seq 0 insert on t1, seq 1 binary query
    // on t1, seq 2 insert on t0, seq 3 JSON query on t0. Each query therefore follows an insert on
    // the same target.
    const std::size_t t = static_cast<std::size_t>(c + seq / 2) % options_.targets.size();
    const bool exec = seq % 2 == 0;
    const bool binary = seq % 4 == 1;
    Answer answer;
    answer.target = t;
    answer.exec = exec;
    std::string sql;
    if (exec)
      sql = "INSERT INTO " + table_ + " (client, seq, tag) VALUES (" + std::to_string(c) + ", " +
            std::to_string(seq) + ", '" + Tag(c, seq) + "')";
    else
      sql = "SELECT " + std::to_string(c) + " AS client, " + std::to_string(seq) + " AS seq, '" + Tag(c, seq) +
            "' AS tag, COUNT(*) AS own FROM " + table_ + " WHERE client = " + std::to_string(c);
    // Inserts send no "binario" field; queries send "true" or "false".
    const std::string body = QueryBody(options_.targets[t], sql, exec ? nullptr : binary ? "true" : "false");
    // A refused request is recorded and resent after 5 ms with the same seq. Any other outcome
    // ends the step, so each seq is judged once past refusals.
    for (;;) {
      answer.sent = Clock::now();
      testing::HttpReply reply;
      try {
        reply = PostJson(server_.Port(), exec ? "/exec" : "/select", body);
      } catch (const std::exception& e) {
        // A failed exchange (e.g. the answer timeout) is judged with the exception's text as body
        // instead of ending the client's thread.
        reply.body = e.what();
      }
      answer.received = Clock::now();
      Judge(client, reply, seq, binary, answer);
      Record(answer);
      if (answer.outcome != Outcome::kRefused) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Checks run in order: refusal, then HTTP status and a readable status header, then the
  // database's success flag, then the content. Refusals return before an insert is classified, so
  // only the final attempt of an insert enters confirmed or inDoubt.
  void Judge(Client& client, const testing::HttpReply& reply, long seq, bool binary, Answer& answer) {
    Inserted& inserted = client.inserted[answer.target];
    if (IsRefusal(reply)) {
      answer.outcome = Outcome::kRefused;
      return;
    }
    bool success = false;
    std::string message;
    answer.outcome = Outcome::kWrong;
    if (reply.status != 200 || !ReadStatus(reply, &success, &message)) {
      answer.detail = "status " + std::to_string(reply.status) + ", body " + reply.body.substr(0, 200);
    } else if (!success) {
      answer.outcome = Outcome::kDatabaseError;
      answer.detail = message;
    } else if (answer.exec) {
      if (message == "Comando executado com sucesso.")
        answer.outcome = Outcome::kOk;
      else
        answer.detail = "insert answered " + message;
    } else {
      // The pointer difference gives the client's index in clients_.
      answer.detail = CheckQuery(reply, message, &client - clients_.data(), seq, binary, inserted);
      if (answer.detail.empty()) answer.outcome = Outcome::kOk;
    }
    if (answer.exec) (answer.outcome == Outcome::kOk ? inserted.confirmed : inserted.inDoubt).insert(seq);
  }

  // The one row must echo the client, seq and tag it was asked for. Its count must lie between the
  // confirmed inserts and those plus the ones in doubt, e.g. 5 confirmed and 1 in doubt accept 5
  // or 6. The lower bound holds because the client's inserts were answered before this query was
  // sent.
  static std::string CheckQuery(const testing::HttpReply& reply, const std::string& message, long c, long seq,
                                bool binary, const Inserted& inserted) {
    if (message != "Registro(s) 1") return "query answered " + message;
    try {
      const std::vector<Row> rows = ReadRows(reply.body, binary, 4);
      if (rows.size() != 1) return "query answered " + std::to_string(rows.size()) + " rows";
      const Row& row = rows[0];
      const auto confirmed = static_cast<std::int64_t>(inserted.confirmed.size());
      const auto doubt = static_cast<std::int64_t>(inserted.inDoubt.size());
      if (row.client != c || row.seq != seq || row.tag != Tag(static_cast<int>(c), seq))
        return "query of " + Tag(static_cast<int>(c), seq) + " answered " + std::to_string(row.client) + ", " +
               std::to_string(row.seq) + ", " + row.tag;
      if (row.own < confirmed || row.own > confirmed + doubt)
        return "query of " + Tag(static_cast<int>(c), seq) + " counted " + std::to_string(row.own) +
               " rows of its client, " + std::to_string(confirmed) + " were inserted";
      return "";
    } catch (const std::exception& e) {
      return std::string("unreadable query answer: ") + e.what();
    }
  }

  // Figures change under the mutex. onAnswer is called outside it, so it may run from several
  // client threads at once. slowestSeconds also counts refused attempts.
  void Record(const Answer& answer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      TargetFigures& f = figures_.targets[answer.target];
      f.slowestSeconds = std::max(f.slowestSeconds, std::chrono::duration<double>(answer.received - answer.sent).count());
      switch (answer.outcome) {
        case Outcome::kOk: ++(answer.exec ? f.inserts : f.selects); break;
        case Outcome::kRefused: ++f.refused; break;
        case Outcome::kDatabaseError: ++f.databaseErrors; break;
        case Outcome::kWrong:
          ++f.wrong;
          ProblemLocked(options_.targets[answer.target].name + (answer.exec ? " /exec: " : " /select: ") +
                        answer.detail);
          break;
      }
    }
    if (options_.onAnswer) options_.onAnswer(answer);
  }

  void Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ProblemLocked(text);
  }
  // Expects mutex_ to be held by the caller.
  void ProblemLocked(const std::string& text) {
    if (figures_.problems.size() < kMaxProblems) figures_.problems.push_back(text);
  }

  // Samples the server until `sampling` ends, widening [*rssMinKiB, *rssMaxKiB] (a range that
  // starts empty when both are 0) and the peaks of threads and open files.
  void Sample(const std::atomic<bool>& sampling, long* rssMinKiB, long* rssMaxKiB) {
    // Run joins each sampler before starting the next, so only one writes the peaks at a time.
    while (sampling) {
      const ProcessSample s = server_.Sample();
      *rssMinKiB = *rssMinKiB == 0 ? s.rssKiB : std::min(*rssMinKiB, s.rssKiB);
      *rssMaxKiB = std::max(*rssMaxKiB, s.rssKiB);
      figures_.peakThreads = std::max(figures_.peakThreads, s.threads);
      figures_.peakFds = std::max(figures_.peakFds, s.fds);
      std::this_thread::sleep_for(kSamplePeriod);
    }
  }

  // The server's figures once its work has ended and idle pooled connections are closed: at
  // most those of `limit` when one is given (waiting up to kSettleTime for it).
  ProcessSample Settled(const ProcessSample* limit) {
    // The deadline is set before the pause, so the 10 s include the 2.5 s pause.
    const Clock::time_point end = Clock::now() + kSettleTime;
    std::this_thread::sleep_for(kIdlePause);
    ProcessSample s = server_.Sample();
    // Without a limit the sample right after the pause is returned. With one it waits until
    // threads and files are back at or below it, or time runs out.
    while (limit && (s.threads > limit->threads || s.fds > limit->fds) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s = server_.Sample();
    }
    return s;
  }

  // Every confirmed insert is in the table, and nothing else but inserts in doubt.
  void Verify() {
    for (std::size_t t = 0; t < options_.targets.size(); ++t) {
      const std::string sql = "SELECT client, seq FROM " + table_ + " ORDER BY client, seq";
      testing::HttpReply reply = PostJson(server_.Port(), "/select", QueryBody(options_.targets[t], sql, "true"));
      bool success = false;
      std::string message;
      std::vector<Row> rows;
      try {
        if (!ReadStatus(reply, &success, &message) || !success) throw std::runtime_error(message);
        rows = ReadRows(reply.body, true, 2);
      } catch (const std::exception& e) {
        Problem(options_.targets[t].name + ": cannot read the table back: " + e.what());
        figures_.targets[t].lost = -1;
        continue;
      }
      std::vector<std::set<long>> found(clients_.size());
      for (const Row& row : rows) {
        // Rows of a client index outside the run are counted as unexpected, but no problem text is
        // recorded.
        if (row.client < 0 || row.client >= static_cast<std::int64_t>(clients_.size())) {
          ++figures_.targets[t].unexpected;
          continue;
        }
        // Duplicate rows with the same seq collapse into one entry here.
        found[row.client].insert(row.seq);
      }
      for (std::size_t c = 0; c < clients_.size(); ++c) {
        const Inserted& inserted = clients_[c].inserted[t];
        for (long seq : inserted.confirmed)
          if (!found[c].count(seq)) {
            ++figures_.targets[t].lost;
            Problem(options_.targets[t].name + ": insert " + Tag(static_cast<int>(c), seq) + " lost");
          }
        for (long seq : found[c])
          if (!inserted.confirmed.count(seq) && !inserted.inDoubt.count(seq)) {
            ++figures_.targets[t].unexpected;
            Problem(options_.targets[t].name + ": row " + Tag(static_cast<int>(c), seq) + " never inserted");
          }
      }
    }
  }

  ServerProcess& server_;
  const LoadOptions& options_;
  LoadFigures figures_;
  std::vector<Client> clients_;
  std::string table_;
  std::mutex mutex_;
};

}  // namespace

Target SQLiteTarget(const std::string& file) {
  return {"SQLite", "{\"tipo_sgdb\":5,\"database\":" + Quote(file) + "}"};
}

Target PostgresTarget(const std::string& host, int port, const std::string& database, const std::string& user,
                      const std::string& password) {
  return {"PG", "{\"tipo_sgdb\":2,\"host\":" + Quote(host) + ",\"port\":" + std::to_string(port) +
                    ",\"database\":" + Quote(database) + ",\"user\":" + Quote(user) +
                    ",\"password\":" + Quote(password) + "}"};
}

Target PostgresTargetFromEnvironment() {
  auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  // Without host or database the target keeps the name "PG" but has empty params, for callers to
  // detect. A missing port makes atoi return 0.
  if (env("BRAMBLE_PG_HOST").empty() || env("BRAMBLE_PG_DATABASE").empty()) return {"PG", ""};
  return PostgresTarget(env("BRAMBLE_PG_HOST"), std::atoi(env("BRAMBLE_PG_PORT").c_str()),
                        env("BRAMBLE_PG_DATABASE"), env("BRAMBLE_PG_USER"), env("BRAMBLE_PG_PASSWORD"));
}

// E.g. {"params":{…},"sql":"SELECT 1","binario":false}. With a null `binario` the field is left
// out.
std::string QueryBody(const Target& target, const std::string& sql, const char* binario) {
  std::string body = "{\"params\":" + target.params + ",\"sql\":" + Quote(sql);
  if (binario) body += std::string(",\"binario\":") + binario;
  return body + "}";
}

// Content-Length counts the body's bytes. kAnswerTimeout bounds the wait so that a slow answer is
// told from a lost one.
testing::HttpReply PostJson(std::uint16_t port, const std::string& route, const std::string& body) {
  const std::string raw = "POST " + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          "Authorization: " + testing::BasicCredentials("admin", "plovr") +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return testing::ParseReply(testing::Exchange(port, raw, kAnswerTimeout));
}

// Anything thrown while reading the header's JSON gives false. `*success` may already be set when
// reading the message fails.
bool ReadStatus(const testing::HttpReply& reply, bool* success, std::string* message) {
  try {
    TJsonObject status;
    status.Parse(reply.headers.Get("x-response"));
    *success = status.Values("success")->AsBoolean();
    *message = status.Values("message")->AsString();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

LoadFigures RunLoad(ServerProcess& server, const LoadOptions& options) {
  // The Runner lives only for this call; it keeps references to `server` and `options`.
  return Runner(server, options).Run();
}

// The rate counts only right answers over warm-up plus measured time, with 1e-9 guarding division
// by zero. The RSS percentage compares the run's maximum with RssReferenceKiB, e.g. 120000 against
// 100000 gives 20%.
std::string Describe(const LoadOptions& options, const LoadFigures& figures) {
  std::ostringstream out;
  out << options.clients << " clients, " << figures.seconds << " s measured after "
      << static_cast<double>(options.warmUp.count()) / 1000.0 << " s of warm-up\n";
  for (std::size_t t = 0; t < figures.targets.size(); ++t) {
    const TargetFigures& f = figures.targets[t];
    out << "  " << options.targets[t].name << ": " << f.selects << " /select and " << f.inserts
        << " /exec answered right ("
        << static_cast<double>(f.selects + f.inserts) / std::max(figures.totalSeconds, 1e-9)
        << " per second), " << f.wrong << " wrong, " << f.databaseErrors << " database errors, "
        << f.refused << " refused as busy, " << f.lost << " inserts lost, " << f.unexpected
        << " unexpected rows, slowest answer " << f.slowestSeconds << " s\n";
  }
  out << "  server RSS: up to " << figures.warmUpPeakRssKiB << " KiB while warming up, "
      << figures.baseline.rssKiB << " KiB idle after it, " << figures.rssMinKiB << ".."
      << figures.rssMaxKiB << " KiB during the run ("
      << 100.0 * (static_cast<double>(figures.rssMaxKiB) /
                      static_cast<double>(std::max(figures.RssReferenceKiB(), 1L)) -
                  1)
      << "% above the higher of those), " << figures.after.rssKiB << " KiB idle after the run\n"
      << "  threads idle " << figures.baseline.threads << " -> " << figures.after.threads
      << " (peak " << figures.peakThreads << "), open files idle " << figures.baseline.fds << " -> "
      << figures.after.fds << " (peak " << figures.peakFds << ")\n";
  // At most kMaxProblems lines, since the rest were never stored.
  for (const std::string& problem : figures.problems) out << "  problem: " << problem << "\n";
  return out.str();
}

}  // namespace bramble::loadtest
