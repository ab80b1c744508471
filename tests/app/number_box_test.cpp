// What number a tuning window's box stands for.
#include "app/number_box_validator.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(BoxNumber, LeadingDigitsAndOnePoint) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case c : {Case{"", 0}, Case{"12", 12}, Case{"0.3", 0.3}, Case{"1.2.3", 1.2},
                       Case{"12abc", 12}, Case{".5", 0.5}, Case{".", 0}, Case{"x1", 0}}) {
    EXPECT_DOUBLE_EQ(ParseBoxNumber(QString::fromLatin1(c.text)), c.value) << c.text;
  }
}

}  // namespace
}  // namespace kelvara
