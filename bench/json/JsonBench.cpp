// Parse and Stringify of a 20 MB query result ({"structure":[...],"data":[{...} x 100k]}),
// each next to the same work done by RapidJSON (DOM parse; writer with ASCII output, so that
// both write escapes for non-ASCII text). Then request documents of the shapes that cost most
// per byte, at the server's body limit, parsed with the server's value limit, next to
// RapidJSON's parse of the same bytes; and the same shapes at 4 MB parsed whole, without it.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Exception.h"
#include "shared/json/Json.h"
#include "tests/support/JsonShapes.h"

namespace {

constexpr int kRecords = 100000;

// Builds the result document once, on first call, through a function-local static, so every
// benchmark reads the same bytes and pays the build cost only once, outside its timed loop: a
// "structure" array of nine field descriptors, each with size 40, then a "data" array of kRecords
// row objects.
const std::string& ResultText() {
  static const std::string text = [] {
    bramble::TJson doc;
    bramble::TJsonArray* structure = doc.Put("structure", bramble::TJsonEmpty::empty)->AsArray();
    const char* fields[][2] = {
        {"id", "ftInteger"},        {"name", "ftWideString"}, {"price", "ftFloat"},
        {"quantity", "ftLargeint"}, {"active", "ftBoolean"},  {"created", "ftDateTime"},
        {"notes", "ftWideMemo"},    {"discount", "ftFloat"},  {"category", "ftString"}};
    for (const auto& f : fields) {
      bramble::TJsonObject* d = structure->Add()->AsObject();
      d->Put("fieldName", f[0]);
      d->Put("dataType", f[1]);
      d->Put("size", 40);
    }
    bramble::TJsonArray* data = doc.Put("data", bramble::TJsonEmpty::empty)->AsArray();
    for (int i = 0; i < kRecords; ++i) {
      bramble::TJsonObject* r = data->Add()->AsObject();
      r->Put("id", i);
      // The name and notes texts carry non-ASCII UTF-8 bytes, so both writers have to escape them
      // in the Stringify benchmarks.
      r->Put("name", "Cliente n\xC3\xBAmero " + std::to_string(i));
      r->Put("price", i * 1.37 + 0.01);
      r->Put("quantity", static_cast<std::int64_t>(i) * 7919);
      r->Put("active", i % 3 != 0);
      r->Put("created", "2024-05-" + std::to_string(10 + i % 20) + "T12:34:56.789Z");
      r->Put("notes", "Observa\xC3\xA7\xC3\xA3o de teste / linha " + std::to_string(i % 97));
      // Every fifth record, counting from i = 0, gets a null discount, which is 20,000 of the
      // 100,000. The others get (i % 100) / 8.0; for example i = 13 gives 1.625.
      if (i % 5 == 0) {
        r->Put("discount", bramble::TJsonNull::null);
      } else {
        r->Put("discount", (i % 100) / 8.0);
      }
      r->Put("category", "CAT-" + std::to_string(i % 13));
    }
    return doc.Stringify();
  }();
  return text;
}

// Throughput is iterations times the length of the shared text. For example, 10 iterations over
// 20,000,000 bytes report 200,000,000 bytes. The "MB" counter shows that length in decimal
// megabytes.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(ResultText().size()));
  state.counters["MB"] = static_cast<double>(ResultText().size()) / 1e6;
}

void BM_Parse_Bramble(benchmark::State& state) {
  const std::string& text = ResultText();
  for (auto _ : state) {
    bramble::TJson doc;
    // The parse result is not checked. Passing Count() to DoNotOptimize keeps the parse from being
    // optimised away.
    doc.Parse(text);
    benchmark::DoNotOptimize(doc.Count());
  }
  SetBytes(state);
}

void BM_Parse_RapidJSON(benchmark::State& state) {
  const std::string& text = ResultText();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  SetBytes(state);
}

void BM_Stringify_Bramble(benchmark::State& state) {
  // Parsing happens before the loop, so only Stringify is timed.
  bramble::TJson doc;
  doc.Parse(ResultText());
  for (auto _ : state) {
    std::string out = doc.Stringify();
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}

void BM_Stringify_RapidJSON(benchmark::State& state) {
  rapidjson::Document doc;
  doc.Parse(ResultText().c_str(), ResultText().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(
        buffer);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state);
}

// The server's limit on values per request document, and its body limit.
constexpr std::size_t kRequestValueLimit = 16384;
// 64 << 20 is 67,108,864 bytes.
constexpr std::size_t kBodyLimit = std::size_t{64} << 20;

// Each shape set is generated once, on first use, before any timed loop. Any size other than
// kBodyLimit selects the 4 MB set.
const std::vector<std::pair<std::string, std::string>>& Shapes(std::size_t aBytes) {
  static const auto large = bramble::test::HostileJsonShapes(kBodyLimit);
  static const auto small = bramble::test::HostileJsonShapes(std::size_t{4} << 20);
  return aBytes == kBodyLimit ? large : small;
}

void ShapeLabel(benchmark::State& state, const std::string& aName, std::size_t aBytes) {
  state.SetLabel(aName);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * aBytes));
}

// Arguments: shape index, 1 for the body limit with the value limit, 0 for 4 MB without it.
void BM_Shape_Bramble(benchmark::State& state) {
  // range(1) is 1 for the body-limit set parsed under the value limit, and 0 for the 4 MB set
  // parsed whole.
  const bool limited = state.range(1) == 1;
  const auto& [name, text] = Shapes(limited ? kBodyLimit : std::size_t{4} << 20)
                                 [static_cast<std::size_t>(state.range(0))];
  // The value limit is a process-wide setting, with 0 meaning no limit. It is reset to 0 after the
  // loop so that later Bramble parses, such as the 100k-record result, are not refused.
  bramble::SetJsonParseValueLimit(limited ? kRequestValueLimit : 0);
  for (auto _ : state) {
    bramble::TJson doc;
    try {
      doc.Parse(text);
    } catch (const bramble::Exception&) {
      // Under the limit, a refusal is the expected outcome, and its cost is what gets timed.
      // Without the limit, a refusal invalidates the run.
      if (!limited) state.SkipWithError("refused without a limit");
    }
    benchmark::DoNotOptimize(doc.Count());
  }
  bramble::SetJsonParseValueLimit(0);
  ShapeLabel(state, name, text.size());
}

void BM_Shape_RapidJSON(benchmark::State& state) {
  const bool limited = state.range(1) == 1;
  const auto& [name, text] = Shapes(limited ? kBodyLimit : std::size_t{4} << 20)
                                 [static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  ShapeLabel(state, name, text.size());
}

// Registers eight argument pairs: shapes 0 to 3 with the limit first, then the same four without
// it.
void ShapeArgs(benchmark::internal::Benchmark* b) {
  for (int limited = 1; limited >= 0; --limited)
    for (int shape = 0; shape < 4; ++shape) b->Args({shape, limited});
}

// The shape benchmarks are registered first, so they run before the 20 MB result benchmarks.
BENCHMARK(BM_Shape_Bramble)->Apply(ShapeArgs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Shape_RapidJSON)->Apply(ShapeArgs)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK(BM_Parse_Bramble)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Stringify_Bramble)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Stringify_RapidJSON)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
