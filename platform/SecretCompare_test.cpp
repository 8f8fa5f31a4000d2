#include "platform/SecretCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case is checked both ways round. The cases include empty strings, an embedded zero byte
// (with explicit length 3, so the zero is not an end), a trailing space, and a difference only in
// the last digit.
TEST(SecretCompareTest, SameOnlyForTheSameBytes) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"secret", "secret", true},   {"", "", true},          {"secret", "Secret", false},
      {"secret", "secret ", false}, {"secret", "", false},   {std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"1234567890", "1234567891", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SameSecret(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(platform::SameSecret(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
