/*
 * Saves an open dataset's field definitions and records as a little-endian byte stream and loads
 * such a stream back into a dataset. On save, WriteHead appends the magic, version, flags and
 * field tree through Writer. The records are then sized by RowsSize, the string is grown once, and
 * WriteRowsRaw fills that space through RowWriter-free RawWriter copies. On load, Reader walks the
 * bytes: ReadFieldDefs fills the definitions, Access::BuildStore makes fields and storage from
 * them, ReadRows fills the records, and FinishOpen opens the dataset. Reader charges the memory
 * each record, text growth and nested list takes against a budget set from the stream's length.
 * RowsSize and WriteRowsRaw must agree on every width, which WriteRows checks once writing is
 * done.
 */
#include "platform/data/BinaryStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/core/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetAccess.h"
#include "platform/data/MemTable.h"
#include "platform/data/RowStore.h"
#include "platform/data/ValueText.h"

namespace bramble {

using data_detail::Column;
using data_detail::Layout;
using data_detail::RowStore;

// With a 64-bit significand the value sits in the first 10 bytes of a long double, so copying
// exactly kExtendedBytes to and from an F80 cell moves the whole number.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the Extended value is stored as the 10-byte x87 extended format");

namespace {

using data_detail::Access;

// Bits of the field flags byte. The reader rejects any bit outside kKnownFlags.
constexpr std::uint8_t kFlagRequired = 1;
constexpr std::uint8_t kFlagReadOnly = 2;
constexpr std::uint8_t kFlagHidden = 4;
constexpr std::uint8_t kKnownFlags = kFlagRequired | kFlagReadOnly | kFlagHidden;
constexpr std::size_t kExtendedBytes = 10;
// What one heap allocation costs beyond its bytes (header and rounding), as the loader counts it.
constexpr std::uint64_t kAllocationBytes = 32;
// Smallest field definition: kind, name length, size, flags, origin length.
constexpr std::size_t kMinFieldDefBytes = 1 + 2 + 4 + 1 + 2;

// Swaps bytes only on a big-endian host. A reversal undoes itself, so the same function converts
// to the stream's order when writing and back to native order when reading; 0x0102 becomes the
// bytes 02 01 either way.
template <typename T>
T ToLittle(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(v);
    std::reverse(bytes.begin(), bytes.end());
    return std::bit_cast<T>(bytes);
  }
  return v;
}

// ---- writing -------------------------------------------------------------------------------

class Writer {
 public:
  // Holds a reference to the caller's string and only appends to it, so it never clears bytes the
  // caller already had.
  explicit Writer(std::string& aOut) : out_(aOut) {}
  template <typename T>
  void Put(T v) {
    v = ToLittle(v);
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Bytes(std::string_view b) { out_.append(b.data(), b.size()); }
  // Writes a u16 length and then the bytes. kMaxStreamNameLength fits in a u16. When it throws,
  // whatever was appended before this text stays in the string.
  void Text16(const std::string& s, const char* aWhat) {
    if (s.size() > kMaxStreamNameLength) throw Exception(std::string(aWhat) + " too long to save");
    Put<std::uint16_t>(static_cast<std::uint16_t>(s.size()));
    Bytes(s);
  }
  std::string& Out() { return out_; }

 private:
  std::string& out_;
};

// Each field is written depth-first, with the children of an ftDataSet field directly after its
// own definition. The entry check at depth above kMaxStreamNesting matches the reader's limit on
// aDepth + 1.
void WriteFields(Writer& w, const TFields& aFields, int aDepth) {
  if (aDepth > kMaxStreamNesting) throw Exception("Nested datasets too deep to save");
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(aFields.Count()));
  for (int i = 0; i < aFields.Count(); ++i) {
    const TField& f = *aFields.Fields(i);
    w.Put<std::uint8_t>(static_cast<std::uint8_t>(f.DataType()));
    w.Text16(f.FieldName(), "Field name");
    w.Put<std::int32_t>(f.Size());
    // The stream stores hidden, the inverse of Visible, so a default visible field writes no flag
    // bit.
    w.Put<std::uint8_t>(static_cast<std::uint8_t>((f.Required() ? kFlagRequired : 0) |
                                                  (f.ReadOnly() ? kFlagReadOnly : 0) |
                                                  (f.Visible() ? 0 : kFlagHidden)));
    w.Text16(f.Origin(), "Field origin");
    if (f.DataType() == TFieldType::ftDataSet)
      WriteFields(w, f.NestedDataSet()->Fields(), aDepth + 1);
  }
}

// Records are written in two passes: the exact size first, then the bytes straight into the
// reserved space, so that a large result costs one allocation and no per-value bookkeeping.
bool CellIsNull(const Column& aCol, std::size_t aRow) {
  // An absent or empty nested list counts as null. This is why the reader can reject an empty list
  // that was not flagged null.
  if (aCol.Storage == TFieldStorage::DataSet) {
    const RowStore* nested = aCol.Nested[aRow].get();
    return nested == nullptr || nested->Rows() == 0;
  }
  return aCol.Null[aRow] != 0;
}

// Gives the exact byte count WriteRowsRaw will produce: an 8-byte count at the top level or 4 for
// nested lists, then per record a bitmap of (n + 7) / 8 bytes plus every non-null value. For
// example, 10 columns take 2 bitmap bytes per record.
std::size_t RowsSize(const RowStore* aStore, const Layout& aLayout, bool aCount64) {
  std::size_t size = aCount64 ? 8 : 4;
  const std::int64_t rows = aStore != nullptr ? aStore->Rows() : 0;
  // With no records only the count is written, with no bitmaps.
  if (rows == 0) return size;
  const std::size_t n = aLayout.Columns.size();
  size += static_cast<std::size_t>(rows) * ((n + 7) / 8);
  for (std::size_t c = 0; c < n; ++c) {
    const Column& col = aStore->Col(static_cast<int>(c));
    std::size_t width = 0;
    switch (col.Storage) {
      case TFieldStorage::Int32:
        width = 4;
        break;
      case TFieldStorage::Int64:
      case TFieldStorage::Currency:
      case TFieldStorage::DateTime:
      case TFieldStorage::Double:
        width = 8;
        break;
      case TFieldStorage::Boolean:
        width = 1;
        break;
      case TFieldStorage::Extended:
        width = kExtendedBytes;
        break;
      // Width 0 marks the kinds whose size varies per cell, handled in the loop below.
      default:
        break;
    }
    // Null cells add nothing beyond their bitmap bit. A text-like cell costs its u32 length prefix
    // plus its bytes.
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
      if (CellIsNull(col, r)) continue;
      if (width != 0)
        size += width;
      else if (col.Storage == TFieldStorage::DataSet)
        size += RowsSize(col.Nested[r].get(), *col.Child, false);
      else
        size += 4 + col.Refs[r].Length;
    }
  }
  return size;
}

// Writes into space already reserved, with no bounds check. Correctness rests on RowsSize having
// counted exactly these bytes.
class RawWriter {
 public:
  explicit RawWriter(char* aAt) : p_(aAt) {}
  template <typename T>
  void Put(T v) {
    v = ToLittle(v);
    std::memcpy(p_, &v, sizeof v);
    p_ += sizeof v;
  }
  void Bytes(const void* aData, std::size_t aCount) {
    if (aCount != 0) std::memcpy(p_, aData, aCount);
    p_ += aCount;
  }
  char* At() const { return p_; }

 private:
  char* p_;
};

void WriteRowsRaw(RawWriter& w, const RowStore* aStore, const Layout& aLayout, bool aCount64) {
  const std::int64_t rows = aStore != nullptr ? aStore->Rows() : 0;
  // Nested counts are written as u32, so a nested list over UINT32_MAX records cannot be saved.
  // The top-level count is u64.
  if (!aCount64 && rows > static_cast<std::int64_t>(UINT32_MAX))
    throw Exception("Too many nested records to save");
  if (aCount64)
    w.Put<std::uint64_t>(static_cast<std::uint64_t>(rows));
  else
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(rows));
  const int n = static_cast<int>(aLayout.Columns.size());
  const std::size_t bitmapBytes = (static_cast<std::size_t>(n) + 7) / 8;
  for (std::int64_t r = 0; r < rows; ++r) {
    const auto row = static_cast<std::size_t>(r);
    // The bitmap is zeroed at the current position and filled as nulls are found. Values are
    // written after it through a second writer.
    char* bitmap = w.At();
    std::memset(bitmap, 0, bitmapBytes);
    RawWriter values(bitmap + bitmapBytes);
    for (int c = 0; c < n; ++c) {
      const Column& col = aStore->Col(c);
      if (CellIsNull(col, row)) {
        // Column c sets bit c % 8 of byte c / 8; column 10 sets bit 2 of byte 1.
        bitmap[c / 8] = static_cast<char>(bitmap[c / 8] | (1 << (c % 8)));
        continue;
      }
      switch (col.Storage) {
        case TFieldStorage::Int32:
          values.Put<std::int32_t>(col.I32[row]);
          break;
        case TFieldStorage::Int64:
        case TFieldStorage::Currency:
        case TFieldStorage::DateTime:
          values.Put<std::int64_t>(col.I64[row]);
          break;
        case TFieldStorage::Boolean:
          values.Put<std::uint8_t>(col.Bool[row] ? 1 : 0);
          break;
        case TFieldStorage::Double:
          // A double goes through its u64 bit pattern so that ToLittle puts it in stream order.
          values.Put<std::uint64_t>(std::bit_cast<std::uint64_t>(col.F64[row]));
          break;
        case TFieldStorage::Extended:
          // Extended bytes are copied as they lie in memory, without byte swapping.
          values.Bytes(&col.F80[row], kExtendedBytes);
          break;
        case TFieldStorage::Decimal:
        case TFieldStorage::Text:
        case TFieldStorage::Bytes: {
          const std::string_view v = col.Bytes.Get(col.Refs[row]);
          values.Put<std::uint32_t>(static_cast<std::uint32_t>(v.size()));
          values.Bytes(v.data(), v.size());
          break;
        }
        case TFieldStorage::DataSet:
          // Nested records go through the same writer with a u32 count, recursively.
          WriteRowsRaw(values, col.Nested[row].get(), *col.Child, false);
          break;
        case TFieldStorage::None:
          break;
      }
    }
    // Moves the outer writer past this record's bitmap and values.
    w = values;
  }
}

// Grows the string once by the computed size, then fills it in place.
void WriteRows(Writer& w, const RowStore* aStore, const Layout& aLayout) {
  std::string& out = w.Out();
  const std::size_t start = out.size();
  const std::size_t size = RowsSize(aStore, aLayout, true);
  out.resize(start + size);
  RawWriter raw(out.data() + start);
  WriteRowsRaw(raw, aStore, aLayout, true);
  // Fails if the bytes written differ from the bytes sized. The string keeps its grown length when
  // this throws.
  if (raw.At() != out.data() + out.size()) throw Exception("Internal error: record size mismatch");
}

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void Malformed(const std::string& aWhat) {
  throw Exception("Invalid binary dataset stream: " + aWhat);
}

// Bytes returns views into the caller's buffer, so that buffer must outlive them.
class Reader {
 public:
  explicit Reader(std::string_view aBytes) : p_(aBytes.data()), left_(aBytes.size()) {}
  std::size_t Left() const { return left_; }
  template <typename T>
  T Get(const char* aWhat) {
    if (left_ < sizeof(T)) Malformed(std::string("truncated at ") + aWhat);
    T v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    left_ -= sizeof v;
    // Converts from stream order to native order.
    return ToLittle(v);
  }
  // Counts the memory that loading takes against a budget proportional to the stream's size:
  // a null costs one bit in the stream but a whole cell in memory, and every nested record list
  // and text column carries storage of its own, so the stream's length alone does not bound it.
  void Charge(std::uint64_t aBytes) {
    if (aBytes > budgetLeft_) Malformed("more records than a dataset may hold");
    budgetLeft_ -= aBytes;
  }
  std::string_view Bytes(std::size_t aCount, const char* aWhat) {
    if (left_ < aCount) Malformed(std::string("truncated at ") + aWhat);
    std::string_view v(p_, aCount);
    p_ += aCount;
    left_ -= aCount;
    return v;
  }

 private:
  const char* p_;
  std::size_t left_;
  // left_ is declared before this member, so it is already set here. A 1 MiB stream gets 64 MiB
  // plus 16 MiB of budget.
  std::uint64_t budgetLeft_ = kMinStreamLoadBudget + kStreamLoadBytesPerByte * left_;
};

// Memory one record takes in `aStore`: its id and, per column, the null flag and the value.
std::uint64_t RecordBytes(const RowStore& aStore) {
  // The 8 bytes are the record id.
  std::uint64_t bytes = sizeof(std::uint64_t);
  for (int c = 0; c < aStore.ColumnCount(); ++c) {
    // One null flag byte per column, whatever its kind.
    bytes += 1;
    switch (aStore.Col(c).Storage) {
      case TFieldStorage::Boolean: bytes += 1; break;
      case TFieldStorage::Int32: bytes += sizeof(std::int32_t); break;
      case TFieldStorage::Int64:
      case TFieldStorage::Currency:
      case TFieldStorage::DateTime: bytes += sizeof(std::int64_t); break;
      case TFieldStorage::Double: bytes += sizeof(double); break;
      case TFieldStorage::Extended: bytes += sizeof(long double); break;
      case TFieldStorage::Decimal:
      case TFieldStorage::Text:
      case TFieldStorage::Bytes: bytes += sizeof(data_detail::TextRef); break;
      // Only the owning pointer is counted here. A nested list's own store is charged separately
      // by NestedStoreBytes when it is read.
      case TFieldStorage::DataSet: bytes += sizeof(std::unique_ptr<RowStore>); break;
      case TFieldStorage::None: break;
    }
  }
  return bytes;
}

// Memory an empty nested record list with `aColumns` columns takes before its first record.
std::uint64_t NestedStoreBytes(std::size_t aColumns) {
  // With 3 columns there are 7 arrays, which adds 9 allocations at kAllocationBytes each.
  const std::uint64_t arrays = 2 * aColumns + 1;  // per column null flags and values, then ids
  return sizeof(RowStore) + kAllocationBytes * (arrays + 2) +
         aColumns * (sizeof(Column) + 2 * sizeof(RowStore::MapMark)) + sizeof(RowStore::MapMark);
}

void ReadFieldDefs(Reader& r, TFieldDefs& aDefs, int aDepth) {
  const auto count = r.Get<std::uint32_t>("field count");
  if (count > kMaxStreamFields) Malformed("too many fields (" + std::to_string(count) + ")");
  // Every definition takes at least kMinFieldDefBytes (10) bytes, so 95 remaining bytes allow at
  // most 9 fields. This is checked before anything is added.
  if (count > r.Left() / kMinFieldDefBytes) Malformed("field count exceeds the stream");
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto kindOrdinal = r.Get<std::uint8_t>("field kind");
    const auto kind = FieldTypeFromOrdinal(kindOrdinal);
    if (!kind) Malformed("unknown field kind " + std::to_string(kindOrdinal));
    // Kinds without storage could not hold the values that follow.
    if (StorageOf(*kind) == TFieldStorage::None)
      Malformed("field kind " + std::string(FieldTypeName(*kind)) + " cannot be stored");
    const auto nameLength = r.Get<std::uint16_t>("field name length");
    if (nameLength > kMaxStreamNameLength) Malformed("field name too long");
    const std::string_view name = r.Bytes(nameLength, "field name");
    const auto size = r.Get<std::int32_t>("field size");
    if (size < 0) Malformed("negative field size");
    const auto flags = r.Get<std::uint8_t>("field flags");
    // A bit this reader does not know makes the stream unreadable rather than silently dropping
    // the flag.
    if ((flags & ~kKnownFlags) != 0) Malformed("unknown field flags");
    const auto originLength = r.Get<std::uint16_t>("field origin length");
    if (originLength > kMaxStreamNameLength) Malformed("field origin too long");
    const std::string_view origin = r.Bytes(originLength, "field origin");
    // Definitions are added in stream order, so definition i becomes column i of the store the
    // records are read into.
    TFieldDef& def = aDefs.Add(std::string(name), *kind, size, (flags & kFlagRequired) != 0);
    def.SetReadOnly((flags & kFlagReadOnly) != 0);
    def.SetHidden((flags & kFlagHidden) != 0);
    def.SetOrigin(std::string(origin));
    if (*kind == TFieldType::ftDataSet) {
      if (aDepth + 1 > kMaxStreamNesting) Malformed("nested datasets too deep");
      ReadFieldDefs(r, def.ChildDefs(), aDepth + 1);
    }
  }
}

void ReadRows(Reader& r, RowStore& aStore, bool aCount64) {
  // Nesting is bounded by the field definitions, which are bounded in depth.
  const std::uint64_t rows =
      aCount64 ? r.Get<std::uint64_t>("record count") : r.Get<std::uint32_t>("nested record count");
  const int n = aStore.ColumnCount();
  // Returning before the field check lets a dataset with no fields and no records load.
  if (rows == 0) return;
  // Without columns the bitmap would be 0 bytes, and the division in the next check would be by
  // zero.
  if (n == 0) Malformed("records without fields");
  const std::size_t bitmapBytes = (static_cast<std::size_t>(n) + 7) / 8;
  // Every record takes at least its null bitmap, so the count is bounded by what remains.
  if (rows > r.Left() / bitmapBytes) Malformed("record count exceeds the stream");
  // rows is below the stream's size, so the product cannot overflow.
  r.Charge(rows * RecordBytes(aStore));
  aStore.Reserve(static_cast<std::int64_t>(rows));
  // Marks the unused high bits of the last bitmap byte. With 10 columns, 0xFF << 2 kept as a byte
  // is 0xFC, so bits 2 to 7 of byte 1 must be clear. A multiple of 8 columns leaves no unused
  // bits.
  const unsigned char lastMask = n % 8 == 0 ? 0 : static_cast<unsigned char>(0xFFu << (n % 8));
  for (std::uint64_t k = 0; k < rows; ++k) {
    // Each record starts as all nulls. A cell whose bit is set is skipped and stays null.
    const std::int64_t rowIndex = aStore.AppendNull();
    const auto row = static_cast<std::size_t>(rowIndex);
    const std::string_view bitmap = r.Bytes(bitmapBytes, "null flags");
    if ((static_cast<unsigned char>(bitmap.back()) & lastMask) != 0) Malformed("stray null flags");
    for (int c = 0; c < n; ++c) {
      if ((static_cast<unsigned char>(bitmap[static_cast<std::size_t>(c) / 8]) >> (c % 8)) & 1u)
        continue;
      Column& col = aStore.Col(c);
      switch (col.Storage) {
        case TFieldStorage::Int32:
        case TFieldStorage::Int64: {
          // Int32 values are widened so that both widths share the check against the column's Min
          // and Max.
          const std::int64_t v = col.Storage == TFieldStorage::Int32 ? r.Get<std::int32_t>("value")
                                                                     : r.Get<std::int64_t>("value");
          if (v < col.Min || v > col.Max)
            Malformed("integer value out of range for its field kind");
          if (col.Storage == TFieldStorage::Int32)
            col.I32[row] = static_cast<std::int32_t>(v);
          else
            col.I64[row] = v;
          break;
        }
        // Any i64 is accepted as a currency value.
        case TFieldStorage::Currency:
          col.I64[row] = r.Get<std::int64_t>("value");
          break;
        case TFieldStorage::DateTime: {
          const TDateTime v{r.Get<std::int64_t>("date-time value")};
          if (!IsValidDateTime(v)) Malformed("date-time value out of range");
          // A date must carry no time of day, and a time no days.
          if ((col.Type == TFieldType::ftDate && v.TimeOfDay() != 0) ||
              (col.Type == TFieldType::ftTime && v.Days() != 0))
            Malformed("date-time value does not fit its field kind");
          col.I64[row] = v.Milliseconds;
          break;
        }
        case TFieldStorage::Boolean: {
          const auto b = r.Get<std::uint8_t>("boolean value");
          if (b > 1) Malformed("boolean value other than 0 or 1");
          col.Bool[row] = b;
          break;
        }
        case TFieldStorage::Double:
          // Any bit pattern is taken, NaNs included.
          col.F64[row] = std::bit_cast<double>(r.Get<std::uint64_t>("value"));
          break;
        case TFieldStorage::Extended: {
          const std::string_view bytes = r.Bytes(kExtendedBytes, "extended value");
          long double v = 0;
          // The long double starts at zero, so any bytes past the 10 copied stay zero.
          std::memcpy(&v, bytes.data(), kExtendedBytes);
          col.F80[row] = v;
          break;
        }
        case TFieldStorage::Decimal:
        case TFieldStorage::Text:
        case TFieldStorage::Bytes: {
          const auto length = r.Get<std::uint32_t>("value length");
          const std::string_view value = r.Bytes(length, "value");
          if (col.Storage == TFieldStorage::Decimal && !IsCanonicalDecimal(value))
            Malformed("malformed decimal value");
          // The charge is the arena's capacity growth, not the value's length, so a growth step is
          // counted in full when it happens.
          const std::size_t held = col.Bytes.Capacity();
          col.Refs[row] = col.Bytes.Put(value);
          r.Charge(col.Bytes.Capacity() - held);
          break;
        }
        case TFieldStorage::DataSet: {
          // Charged before the nested store is made, so an over-budget stream fails before
          // allocating it.
          r.Charge(NestedStoreBytes(col.Child->Columns.size()));
          RowStore& nested = *aStore.NestedAt(c, rowIndex, true);
          ReadRows(r, nested, false);
          // A cell without nested records is written as null, never as an empty list.
          if (nested.Rows() == 0) Malformed("empty nested records not marked null");
          break;
        }
        case TFieldStorage::None:
          break;
      }
      // The cell is marked non-null only after its value has been read. A failure midway leaves it
      // null, and the whole load is discarded.
      col.Null[row] = 0;
    }
  }
}

// The stream's magic, version, flags and field list, for an open dataset.
void WriteHead(Writer& w, TDataSet& aDataSet) {
  if (!aDataSet.Active()) throw Exception("Cannot perform this operation on a closed dataset");
  // A record still being edited is posted before it is written.
  Access::CheckBrowse(aDataSet);
  // The magic is four bytes with no terminator.
  w.Bytes(std::string_view(kBinaryStreamMagic, sizeof kBinaryStreamMagic));
  w.Put<std::uint16_t>(kBinaryStreamVersion);
  // Flags are always 0. The reader rejects any other value.
  w.Put<std::uint16_t>(0);
  WriteFields(w, aDataSet.Fields(), 0);
}

}  // namespace

void SaveDataSetBinary(TDataSet& aDataSet, std::string& aOut) {
  Writer w(aOut);
  WriteHead(w, aDataSet);
  RowStore* store = Access::Store(aDataSet);
  WriteRows(w, store, *store->GetLayout());
}

void SaveDataSetBinaryHead(TDataSet& aDataSet, std::string& aOut) {
  Writer w(aOut);
  WriteHead(w, aDataSet);
  // A zero placeholder for the count, which PutBinaryRecordCount later overwrites at this
  // position.
  w.Put<std::uint64_t>(0);
}

void SaveDataSetBinaryRecords(TDataSet& aDataSet, std::string& aOut) {
  if (!aDataSet.Active()) throw Exception("Cannot perform this operation on a closed dataset");
  Access::CheckBrowse(aDataSet);
  const std::size_t start = aOut.size();
  Writer w(aOut);
  RowStore* store = Access::Store(aDataSet);
  WriteRows(w, store, *store->GetLayout());
  // WriteRows put an 8-byte count at start, and removing it leaves only the batch's records.
  // Batches appended one after another then follow the head's placeholder directly.
  aOut.erase(start, kBinaryRecordCountBytes);  // the count of this batch alone
}

// aAt must point at the kBinaryRecordCountBytes the head left after itself.
void PutBinaryRecordCount(std::uint64_t aCount, char* aAt) {
  aCount = ToLittle(aCount);
  std::memcpy(aAt, &aCount, sizeof aCount);
}

void LoadDataSetBinary(TDataSet& aDataSet, std::string_view aBytes) {
  // Listeners are held back during the load and told once at the end, with deOpened or deClosed.
  aDataSet.DisableControls();
  try {
    // The clears require a closed dataset, hence Close first.
    aDataSet.Close();
    aDataSet.Fields().Clear();
    aDataSet.FieldDefs().Clear();
    Reader r(aBytes);
    if (r.Bytes(sizeof kBinaryStreamMagic, "magic") !=
        std::string_view(kBinaryStreamMagic, sizeof kBinaryStreamMagic))
      Malformed("not a binary dataset stream");
    const auto version = r.Get<std::uint16_t>("version");
    if (version != kBinaryStreamVersion)
      Malformed("unsupported version " + std::to_string(version));
    if (r.Get<std::uint16_t>("flags") != 0) Malformed("unknown stream flags");
    ReadFieldDefs(r, aDataSet.FieldDefs(), 0);
    // Builds fields and records storage from the definitions just read, so columns follow stream
    // order.
    Access::BuildStore(aDataSet);
    ReadRows(r, *Access::Store(aDataSet), true);
    // Bytes after the last record make the whole stream invalid.
    if (r.Left() != 0) Malformed("unexpected bytes after the records");
    Access::FinishOpen(aDataSet);
  } catch (...) {
    // Leaves the dataset closed, with the fields and definitions from the cleared state or those
    // just read handled by Discard, before the error is raised again.
    Access::Discard(aDataSet);
    aDataSet.EnableControls();
    throw;
  }
  aDataSet.EnableControls();
}

}  // namespace bramble
