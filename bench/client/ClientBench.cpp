// The client's side of a query, offscreen, on 8 mixed columns (bench/data/BenchTable.h):
//
// - AnswerToGrid/binary and /json: from the end of the HTTP answer (its body in memory) to the
//   main window's grid holding 100k rows, through the window's own result step.
//   LoadFromStreamAlone is the binary stream load by itself on the same bytes: the floor for
//   the binary path. AnswerTextAlone is the converter's one-pass reading of the whole answer
//   text alone (what the window's JSON step runs): the floor for the JSON path. JsonConvertAlone
//   is the converters' general entry on the answer's two arrays (the description and the
//   records texts, cut out beforehand; each text checked, then read).
// - ScrollMillionRows: a 1M-row result scrolled from top to bottom one page at a time, each
//   page painted before the next step; reports the mean, 99th and 99.9th percentile and slowest
//   step. ScrollSample does the first 3000 pages, ScrollSampleFloor the same over a model with
//   one constant text (the view's own cost).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "bench/data/BenchTable.h"
#include "client/u_Main.h"
#include "shared/convert/Converter.h"

namespace bramble {
namespace {

constexpr std::int64_t kAnswerRows = 100'000;
constexpr std::int64_t kScrollRows = 1'000'000;

// An answer already received: its body and nothing else.
class ReceivedAnswer final : public IResponse {
 public:
  explicit ReceivedAnswer(const std::string& aBody) : body_(aBody) {}
  std::string Content() override { return body_; }
  std::uint32_t ContentLength() override { return static_cast<std::uint32_t>(body_.size()); }
  std::string ContentType() override { return {}; }
  std::string ContentEncoding() override { return {}; }
  std::stringstream* ContentStream() override {
    stream_ = std::make_unique<std::stringstream>(body_);
    return stream_.get();
  }
  std::int32_t StatusCode() override { return 200; }
  std::string StatusText() override { return "OK"; }
  std::vector<std::uint8_t> RawBytes() override { return {body_.begin(), body_.end()}; }
  TJson* JSONValue() override { return nullptr; }
  rest::NameValueList Headers() override { return {}; }

 private:
  const std::string& body_;
  std::unique_ptr<std::stringstream> stream_;
};

struct Answers {
  std::string binary;
  std::string json;
};

const Answers& MakeAnswers() {
  static const Answers answers = [] {
    TFDMemTable table;
    bench::DefineColumns(table);
    table.Open();
    bench::Fill(table, kAnswerRows);
    IConverter::Ptr converter = TConverter::New();
    Answers a;
    a.binary = table.SaveToBytes();
    a.json = "{\"structure\":" + converter->FromDataSet(&table)->FieldsToText() +
             ",\"data\":" + converter->FromDataSet(&table)->RecordsToText() + "}";
    return a;
  }();
  return answers;
}

TF_Main& Window() {
  static TF_Main* window = [] {
    auto* w = new TF_Main;
    w->resize(951, 700);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *window;
}

void AnswerToGrid(benchmark::State& state, bool aBinary) {
  const Answers& answers = MakeAnswers();
  const std::string& body = aBinary ? answers.binary : answers.json;
  TF_Main& w = Window();
  for (auto _ : state) {
    ReceivedAnswer answer(body);
    w.ShowResult(answer, true, aBinary, {});
    if (w.ResultTable().RecordCount() != kAnswerRows) state.SkipWithError("rows missing");
  }
  state.counters["rows"] = static_cast<double>(kAnswerRows);
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK_CAPTURE(AnswerToGrid, binary, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnswerToGrid, json, false)->Unit(benchmark::kMillisecond);

void LoadFromStreamAlone(benchmark::State& state) {
  const Answers& answers = MakeAnswers();
  for (auto _ : state) {
    TFDMemTable table;
    std::istringstream stream(answers.binary);
    table.LoadFromStream(stream);
    benchmark::DoNotOptimize(table.RecordCount());
  }
}
BENCHMARK(LoadFromStreamAlone)->Unit(benchmark::kMillisecond);

void AnswerTextAlone(benchmark::State& state) {
  const std::string& json = MakeAnswers().json;
  for (auto _ : state) {
    TFDMemTable table;
    if (!ReadAnswerText(json, table)) state.SkipWithError("not read in one pass");
    if (table.RecordCount() != kAnswerRows) state.SkipWithError("rows missing");
  }
}
BENCHMARK(AnswerTextAlone)->Unit(benchmark::kMillisecond);

void JsonConvertAlone(benchmark::State& state) {
  const std::string& json = MakeAnswers().json;
  const std::size_t data = json.find(",\"data\":");
  const std::string fields = json.substr(13, data - 13);
  const std::string records = json.substr(data + 8, json.size() - data - 9);
  for (auto _ : state) {
    TFDMemTable table;
    TConverter::New()->FromJson(fields)->BuildFields(&table);
    std::string text = records;  // the converter takes its text over, as the window's step does
    TConverter::New()->FromJson(std::move(text))->AppendToDataSet(&table);
    if (table.RecordCount() != kAnswerRows) state.SkipWithError("rows missing");
  }
}
BENCHMARK(JsonConvertAlone)->Unit(benchmark::kMillisecond);

// Scrolls `aGrid` from the top one page at a time, painting each page, for at most `aMaxSteps`
// steps (0: to the bottom); reports the step times.
void ScrollByPages(benchmark::State& state, QTableView& aGrid, std::int64_t aMaxSteps) {
  QScrollBar* bar = aGrid.verticalScrollBar();
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  for (auto _ : state) {
    bar->setValue(0);
    aGrid.viewport()->repaint();
    times.clear();
    while (bar->value() < bar->maximum() &&
           (aMaxSteps == 0 || static_cast<std::int64_t>(times.size()) < aMaxSteps)) {
      const auto start = Clock::now();
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      aGrid.viewport()->repaint();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double total = 0;
    for (double t : times) total += t;
    state.SetIterationTime(total / 1000.0);
  }
  std::sort(times.begin(), times.end());
  auto percentile = [&](double p) {
    return times.empty() ? 0.0 : times[static_cast<std::size_t>(p * static_cast<double>(times.size() - 1))];
  };
  double total = 0;
  for (double t : times) total += t;
  state.counters["steps"] = static_cast<double>(times.size());
  state.counters["mean_step_ms"] = times.empty() ? 0 : total / static_cast<double>(times.size());
  state.counters["p99_step_ms"] = percentile(0.99);
  state.counters["p999_step_ms"] = percentile(0.999);
  state.counters["slowest_step_ms"] = times.empty() ? 0 : times.back();
}

QTableView& MillionRowGrid() {
  static std::string bytes = [] {
    TFDMemTable table;
    bench::DefineColumns(table);
    table.Open();
    bench::Fill(table, kScrollRows);
    return table.SaveToBytes();
  }();
  TF_Main& w = Window();
  if (w.ResultTable().RecordCount() != kScrollRows) {
    ReceivedAnswer answer(bytes);
    w.ShowResult(answer, true, true, {});
  }
  return *w.findChild<QTableView*>("dbg_Lista");
}

// The whole way from the top to the bottom (about 59k pages; minutes on a busy machine).
void ScrollMillionRows(benchmark::State& state) {
  ScrollByPages(state, MillionRowGrid(), 0);
}
BENCHMARK(ScrollMillionRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The first 3000 pages of the same grid, and the same view over a model that hands out one
// constant text for every cell: the floor that the view's own scrolling and painting set.
constexpr std::int64_t kSampleSteps = 3000;
void ScrollSample(benchmark::State& state) { ScrollByPages(state, MillionRowGrid(), kSampleSteps); }
BENCHMARK(ScrollSample)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

class ConstantModel final : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : kScrollRows; }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 8; }
  QVariant data(const QModelIndex& i, int role) const override {
    return role == Qt::DisplayRole && i.isValid() ? QVariant(text_) : QVariant();
  }

 private:
  QString text_ = QStringLiteral("customer name 0000042");
};

void ScrollSampleFloor(benchmark::State& state) {
  QTableView& grid = MillionRowGrid();
  QAbstractItemModel* own = grid.model();
  ConstantModel constant;
  grid.setModel(&constant);
  ScrollByPages(state, grid, kSampleSteps);
  grid.setModel(own);
}
BENCHMARK(ScrollSampleFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bramble

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
