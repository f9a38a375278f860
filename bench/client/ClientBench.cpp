// The client's side of a query, offscreen, on 8 mixed columns (bench/data/BenchTable.h):
//
// - AnswerToGrid/binary and /json: from the end of the HTTP answer (its body in memory) to the
//   main window's grid holding 100k rows, through the window's own result step.
//   LoadFromStreamAlone is the binary stream load by itself on the same bytes: the floor for
//   the binary path. JsonConvertAlone is the converters alone on the answer's two arrays (the
//   description and the records texts, cut out beforehand): the floor for the JSON path.
// - ScrollMillionRows: a 1M-row result scrolled from top to bottom one page at a time, each
//   page painted before the next step; reports the slowest and the mean step.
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

void ScrollMillionRows(benchmark::State& state) {
  std::string bytes;
  {
    TFDMemTable table;
    bench::DefineColumns(table);
    table.Open();
    bench::Fill(table, kScrollRows);
    bytes = table.SaveToBytes();
  }
  TF_Main& w = Window();
  ReceivedAnswer answer(bytes);
  w.ShowResult(answer, true, true, {});
  auto* grid = w.findChild<QTableView*>("dbg_Lista");
  QScrollBar* bar = grid->verticalScrollBar();
  using Clock = std::chrono::steady_clock;
  double slowest = 0;
  double total = 0;
  std::int64_t steps = 0;
  std::vector<double> times;
  for (auto _ : state) {
    bar->setValue(0);
    grid->viewport()->repaint();
    slowest = 0;
    total = 0;
    steps = 0;
    times.clear();
    while (bar->value() < bar->maximum()) {
      const auto start = Clock::now();
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      grid->viewport()->repaint();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      slowest = std::max(slowest, ms);
      times.push_back(ms);
      total += ms;
      ++steps;
    }
    state.SetIterationTime(total / 1000.0);
  }
  std::sort(times.begin(), times.end());
  auto percentile = [&](double p) {
    return times.empty() ? 0.0 : times[static_cast<std::size_t>(p * static_cast<double>(times.size() - 1))];
  };
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["p99_step_ms"] = percentile(0.99);
  state.counters["p999_step_ms"] = percentile(0.999);
  state.counters["slowest_step_ms"] = slowest;
  state.counters["mean_step_ms"] = steps > 0 ? total / static_cast<double>(steps) : 0;
}
BENCHMARK(ScrollMillionRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
