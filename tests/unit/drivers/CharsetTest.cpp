// Character-set names and cutting UTF-8 text to a column's character count.
#include <gtest/gtest.h>

#include "platform/data/drivers/Transcoder.h"

namespace bramble::drivers {
namespace {

TEST(CharsetTest, Utf8NamesInAnyCaseAndCuttingByCharacters) {
  for (const char* name : {"", "utf8", "UTF-8", "UTF8MB4", "al32utf8"})
    EXPECT_TRUE(IsUtf8Name(name)) << name;
  EXPECT_FALSE(IsUtf8Name("WIN1252"));
  EXPECT_FALSE(IsUtf8Name("utf16"));
  // Five characters of which three take two bytes: cutting counts characters, not bytes
  EXPECT_EQ(Utf8Prefix("ãéî  ", 4), "ãéî ");
  EXPECT_EQ(Utf8Prefix("ab", 10), "ab");
}

}  // namespace
}  // namespace bramble::drivers
