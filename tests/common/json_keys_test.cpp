// The scan for keys given twice, which every reader of the tool's JSON files runs.
#include "common/json_keys.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(JsonDuplicates, FindsAKeyGivenTwiceInOneObjectOnly) {
  EXPECT_FALSE(FindDuplicateJsonKey(R"({"a": 1, "b": {"a": 2}, "c": [{"a": 1}, {"a": 2}]})"));
  const auto nested = FindDuplicateJsonKey(R"({"a": 1, "b": {"x": 2, "x": 3}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->key, QStringLiteral("x"));
  ASSERT_EQ(nested->where.size(), 1);
  EXPECT_EQ(nested->where[0].key, QStringLiteral("b"));
  const auto escaped = FindDuplicateJsonKey(R"({"a\u0062": 1, "ab": 2})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->key, QStringLiteral("ab"));
  EXPECT_FALSE(FindDuplicateJsonKey(R"({"k": "a", "v": "a"})"));
  EXPECT_FALSE(FindDuplicateJsonKey(R"({"s": "x\"y", "t": "x\"y"})"));
}

}  // namespace
}  // namespace kelvara
