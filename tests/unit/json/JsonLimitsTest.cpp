// What a parse may cost: the limit on values per document, and memory for hostile shapes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/json/Json.h"
#include "tests/support/JsonShapes.h"
#include "tests/support/TrackedAllocations.h"
#include "tests/unit/json/JsonTestUtil.h"

namespace bramble {
namespace {

using ::testing::HasSubstr;
using testing::ErrorOf;

constexpr std::size_t kLimit = 16384;
constexpr std::size_t kBodyLimit = std::size_t{64} << 20;

class ValueLimit : public ::testing::Test {
 protected:
  void SetUp() override { SetJsonParseValueLimit(kLimit); }
  void TearDown() override { SetJsonParseValueLimit(0); }
};

std::string ArrayOf(std::size_t aCount, const std::string& aItem) {
  std::string text = "[";
  for (std::size_t i = 0; i < aCount; ++i) text += (i == 0 ? "" : ",") + aItem;
  return text + "]";
}

TEST_F(ValueLimit, CountsItemsAndMembersAtEveryDepth) {
  const std::string refused = "<TJsonArray>document holds more than 16384 values";
  struct Case {
    std::string Text;
    bool Parses;
  };
  const Case cases[] = {
      {ArrayOf(kLimit, "1"), true},
      {ArrayOf(kLimit + 1, "1"), false},
      {"[" + ArrayOf(kLimit - 1, "0") + "]", true},  // the inner array is a value too
      {"[" + ArrayOf(kLimit, "0") + "]", false},
      {ArrayOf(kLimit / 2, "{\"a\":1}"), true},
      {ArrayOf(kLimit / 2 + 1, "{\"a\":1}"), false},
  };
  for (const Case& c : cases) {
    TJsonValue v;
    const std::string error = ErrorOf([&] { v.Parse(c.Text); });
    if (c.Parses) {
      EXPECT_EQ(error, "<no error>") << c.Text.size();
      EXPECT_EQ(v.Stringify(), c.Text);
    } else {
      EXPECT_THAT(error, HasSubstr("document holds more than 16384 values")) << c.Text.size();
    }
  }
  // Each Parse has its own budget.
  TJsonArray a;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ErrorOf([&] { a.Parse(ArrayOf(kLimit, "1")); }), "<no error>");
  EXPECT_EQ(ErrorOf([&] { a.Parse(ArrayOf(kLimit + 1, "1")); }), refused);
}

// Bodies as large as the server takes, of the shapes that cost most per byte: refused before
// they become a tree, never holding twice the text's size at any moment.
TEST_F(ValueLimit, HostileShapesAtTheBodyLimitHoldLessThanTwiceTheirSize) {
  for (const auto& [name, text] : test::HostileJsonShapes(kBodyLimit)) {
    std::size_t mark = 0;
    test::PeakAllocatedSince(mark);
    TJson doc;
    EXPECT_THAT(ErrorOf([&, &text = text] { doc.Parse(text); }),
                HasSubstr("document holds more than"))
        << name;
    EXPECT_LT(test::PeakAllocatedSince(mark), 2 * text.size()) << name;
  }
}

TEST(JsonLimits, WithoutALimitLargeDocumentsParseWhole) {
  const auto shapes = test::HostileJsonShapes(std::size_t{1} << 20);
  for (const auto& [name, text] : shapes) {
    TJson doc;
    doc.Parse(text);
    EXPECT_EQ(doc.Stringify(), text) << name;
  }
}

}  // namespace
}  // namespace bramble
