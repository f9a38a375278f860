#pragma once
// The body of a "/select" answer written while the rows are fetched: the binary dataset stream
// or {"structure":[...],"data":[...]}, the same bytes as writing them from the whole dataset
// once it is open, built one batch of records at a time so that no dataset ever holds the
// whole result.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/connection/FDQuery.h"
#include "server/AnswerBytes.h"

namespace bramble {

class TSelectAnswer : public TRecordBatches {
 public:
  // Writes into `aOut` (appended to, committed after every batch); `aBinary` chooses the
  // binary stream.
  static std::unique_ptr<TSelectAnswer> New(bool aBinary, TAnswerBytes& aOut);
  // Records a first batch should hold: later batches are sized from the bytes per record of
  // the ones before, so that each adds about kBatchBytes to the answer.
  static constexpr std::int64_t kFirstBatchRecords = 64;
  static constexpr std::int64_t kBatchBytes = std::int64_t{256} << 10;
  static constexpr std::int64_t kMaxBatchRecords = 16384;

  // Completes the answer once every batch was taken (`aRecords` in all).
  virtual void Finish(std::int64_t aRecords) = 0;

 protected:
  // The next batch's size after `aRecords` records gave `aBytes` bytes.
  static std::int64_t NextBatch(std::int64_t aRecords, std::size_t aBytes);
};

}  // namespace bramble
