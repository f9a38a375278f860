// The client's schema browser and CSV export, each beside its floor measured in the same run:
//
// - SchemaBrowserLoad: the browser's refresh (catalog query through the real query server's
//   "/select", answer read, tree built) on a SQLite database of 1,000 tables x 20 columns.
//   CatalogSelectAlone is the same "/select" exchange alone. The counter "x_select" of
//   SchemaBrowserLoad is its time over the exchange's (target: at most 1.5).
// - ExportCsvMillionRows: 1M rows of the 8 mixed columns written to a CSV file. The counter
//   "x_python" is its time over that of Python's csv module writing the same rows, held in
//   memory as lists of texts, to a file (target: at most 2).
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QThread>
#include <QTreeWidget>
#include <chrono>
#include <fstream>

#include "bench/data/BenchTable.h"
#include "client/ResultExport.h"
#include "client/SchemaCatalog.h"
#include "client/ServerCalls.h"
#include "client/u_Main.h"
#include "shared/json/Json.h"
#include "shared/settings/u_ParamsDB.h"
#include "shared/settings/u_ParamsSrv.h"

#ifndef BRAMBLE_SRV_PROGRAM
#error "BRAMBLE_SRV_PROGRAM must name the query server's program"
#endif

namespace bramble {
namespace {

constexpr int kTables = 1000;
constexpr int kColumns = 20;
constexpr std::int64_t kExportRows = 1'000'000;

// The query server in a folder of its own, serving a SQLite database of kTables tables; the
// client's settings point at both. Lives until the program ends.
class CatalogServer {
 public:
  CatalogServer() {
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      port_ = probe.serverPort();
    }
    const QString program = dir_.filePath(QStringLiteral("Bramble_srv"));
    QFile::copy(QStringLiteral(BRAMBLE_SRV_PROGRAM), program);
    std::ofstream(dir_.filePath(QStringLiteral("Bramble_srv.ini")).toStdString())
        << "[srv]\nHost=\nPort=" << port_ << "\nUser=\nPass=\n";
    database_ = dir_.filePath(QStringLiteral("catalog.db")).toStdString();
    std::string script = "BEGIN;\n";
    for (int t = 0; t < kTables; ++t) {
      script += "CREATE TABLE table_" + std::to_string(t) + " (";
      for (int c = 0; c < kColumns; ++c)
        script += (c ? ", col_" : "col_") + std::to_string(c) + (c % 2 ? " VARCHAR(40)" : " INTEGER");
      script += ");\n";
    }
    script += "COMMIT;\n";
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QString::fromStdString(database_)});
    sqlite.write(script.c_str());
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(60000);
    process_.start(program, {});
    process_.waitForStarted(5000);
    for (int attempt = 0; attempt < 100 && !Ready(); ++attempt) QThread::msleep(50);
    TParamsSrv::New("srv")->Host(Url())->User("")->Password("")->WriteIni();
    TParamsDB::New("db")->TipoSgdb(tpSQLite)->Host("")->Port(0)->Database(database_)->User("")->Password("")->WriteIni();
  }
  ~CatalogServer() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool Ready() {
    try {
      return TRequest::New()->BaseURL(Url() + "/")->Timeout(1000)->Get()->StatusCode() == 200;
    } catch (const std::exception&) {
      return false;
    }
  }
  QTemporaryDir dir_;
  QProcess process_;
  std::string database_;
  int port_ = 0;
};

CatalogServer& Server() {
  static CatalogServer server;
  return server;
}

double CatalogSelectSeconds = 0;

void CatalogSelectAlone(benchmark::State& state) {
  Server();
  iParamsSrv::Ptr srv = TParamsSrv::New("srv");
  srv->ReadIni();
  iParamsDB::Ptr db = TParamsDB::New("db");
  db->ReadIni();
  TJsonObject work;
  work.Put("params", db->toJson());
  work.Put("sql", std::string_view(CatalogQuery(tpSQLite)));
  work.Put("binario", false);
  const std::string body = work.Stringify();
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    IResponse::Ptr response = PostJson(*srv, srv->Host() + "/select", body);
    bytes = response->Content().size();
  }
  CatalogSelectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(CatalogSelectAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

void SchemaBrowserLoad(benchmark::State& state) {
  Server();
  TF_Main w;
  w.show();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    w.RefreshSchema();
    if (w.Schema().size() != kTables) state.SkipWithError("tables missing");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  state.counters["tables"] = static_cast<double>(w.Schema().size());
  if (CatalogSelectSeconds > 0) state.counters["x_select"] = seconds / CatalogSelectSeconds;
}
BENCHMARK(SchemaBrowserLoad)->Unit(benchmark::kMillisecond)->MinTime(3);

// Python's csv writer on the rows of `aCsv` read into memory beforehand; seconds of the write.
double PythonCsvSeconds(const QString& aCsv, const QString& aOut) {
  const QString script = QStringLiteral(
      "import csv, sys, time\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    rows = list(csv.reader(f))\n"
      "start = time.perf_counter()\n"
      "with open(sys.argv[2], 'w', newline='', encoding='utf-8') as f:\n"
      "    csv.writer(f).writerows(rows)\n"
      "print(time.perf_counter() - start)\n");
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, aCsv, aOut});
  python.waitForFinished(600000);
  return python.readAllStandardOutput().trimmed().toDouble();
}

void ExportCsvMillionRows(benchmark::State& state) {
  TFDMemTable table;
  bench::DefineColumns(table);
  table.Open();
  bench::Fill(table, kExportRows);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("export.csv"));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    WriteCsv(table, ',', out);
    out.flush();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  seconds /= static_cast<double>(state.iterations());
  const double python = PythonCsvSeconds(path, dir.filePath(QStringLiteral("python.csv")));
  state.counters["rows"] = static_cast<double>(kExportRows);
  state.counters["python_ms"] = python * 1000;
  if (python > 0) state.counters["x_python"] = seconds / python;
}
BENCHMARK(ExportCsvMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace bramble
