#include "server/SelectAnswer.h"

#include <algorithm>

#include "platform/data/BinaryStream.h"
#include "shared/convert/ColumnRecordsText.h"
#include "shared/convert/Converter.h"

namespace bramble {

namespace {

// The binary stream: the head with room for the record count, the records of every batch, and
// the count written in at the end.
class BinaryAnswer final : public TSelectAnswer {
 public:
  explicit BinaryAnswer(TAnswerBytes& aOut) : out_(aOut) {}

  std::int64_t Take(TDataSet& aBatch) override {
    if (!started_) {
      started_ = true;
      SaveDataSetBinaryHead(aBatch, out_.Tail());
      countAt_ = out_.Size() - kBinaryRecordCountBytes;
    }
    const std::uint64_t before = out_.Size();
    if (!aBatch.IsEmpty()) SaveDataSetBinaryRecords(aBatch, out_.Tail());
    const std::uint64_t bytes = out_.Size() - before;
    out_.Commit();
    return NextBatch(aBatch.RecordCount(), static_cast<std::size_t>(bytes));
  }

  void Finish(std::int64_t aRecords) override {
    char count[kBinaryRecordCountBytes];
    PutBinaryRecordCount(static_cast<std::uint64_t>(aRecords), count);
    out_.Overwrite(countAt_, std::string_view(count, sizeof count));
  }

 private:
  TAnswerBytes& out_;
  bool started_ = false;
  std::uint64_t countAt_ = 0;
};

// {"structure":<fields>,"data":[<records>]}: each batch's records array is written on its own
// and joined to the ones before.
class JsonAnswer final : public TSelectAnswer {
 public:
  explicit JsonAnswer(TAnswerBytes& aOut) : out_(aOut.Tail()), answer_(aOut) {}

  std::int64_t Take(TDataSet& aBatch) override {
    if (!started_) {
      started_ = true;
      out_ += "{\"structure\":";
      out_ += TConverter::New()->FromDataSet(&aBatch)->FieldsToText();
      out_ += ",\"data\":";
    }
    if (aBatch.IsEmpty()) {
      answer_.Commit();
      return NextBatch(0, 0);
    }
    // Written apart and then appended: the writers reserve room for their own records, which
    // on a growing answer would copy it whole for every batch.
    batchText_.clear();
    if (!byRecord_ && !WriteColumnRecordsText(aBatch, batchText_)) byRecord_ = true;
    if (byRecord_) batchText_ = TConverter::New()->FromDataSet(&aBatch)->RecordsToText();
    // "[r1,r2]" joins as "[r1,r2" then ",r3,r4" and so on; the last "]" comes at the end.
    std::string_view records(batchText_);
    records.remove_prefix(1);
    records.remove_suffix(1);
    out_.push_back(any_ ? ',' : '[');
    out_ += records;
    any_ = true;
    answer_.Commit();
    return NextBatch(aBatch.RecordCount(), batchText_.size());
  }

  void Finish(std::int64_t) override {
    out_ += any_ ? "]" : "[]";
    out_.push_back('}');
    answer_.Commit();
  }

 private:
  std::string& out_;  // the answer's tail
  TAnswerBytes& answer_;
  std::string batchText_;
  bool started_ = false;
  bool byRecord_ = false;  // some field needs the record-by-record writer
  bool any_ = false;       // some record was written
};

}  // namespace

std::unique_ptr<TSelectAnswer> TSelectAnswer::New(bool aBinary, TAnswerBytes& aOut) {
  if (aBinary) return std::make_unique<BinaryAnswer>(aOut);
  return std::make_unique<JsonAnswer>(aOut);
}

std::int64_t TSelectAnswer::NextBatch(std::int64_t aRecords, std::size_t aBytes) {
  if (aRecords <= 0 || aBytes == 0) return kFirstBatchRecords;
  const std::int64_t perRecord = std::max<std::int64_t>(1, static_cast<std::int64_t>(aBytes) / aRecords);
  return std::clamp<std::int64_t>(kBatchBytes / perRecord, 1, kMaxBatchRecords);
}

}  // namespace bramble
