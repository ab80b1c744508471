// Two sets side by side, and the registers a load writes.
#include "params/parameter_compare.h"

#include <gtest/gtest.h>

#include "params/factory_set.h"
#include "support/qt_print.h"

namespace kelvara {
namespace {

using P = ParameterId;

// CompareSets gives one row for each parameter in either set. A parameter present on only one side
// counts as changed and shows "—" where it is absent.
TEST(ParameterCompare, RowsMarkWhatDiffers) {
  const ParameterSet drive = test::FactoryPositionSet();
  ParameterSet file = test::FactoryPositionSet();
  file.SetRaw(P::kPositionKp, 800);
  file.SetRaw(P::kLength, {1, 4464});
  file.Remove(P::kKaff);
  file.SetRaw(P::kCurrentKp, 2000);

  const std::vector<ComparisonRow> rows = CompareSets(drive, file);
  // The 13 come from the factory set, kKaff included even though the file dropped it. The extra
  // row is kCurrentKp, which only the file has.
  ASSERT_EQ(rows.size(), 14u);  // 13 position parameters and the current Kp
  // On a missing id the lambda records a failure and returns an empty row, so the checks after it
  // fail instead of reading garbage.
  auto row = [&](P id) {
    for (const ComparisonRow& r : rows) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << Info(id).key;
    return ComparisonRow{};
  };
  EXPECT_TRUE(row(P::kPositionKp).changed);
  EXPECT_EQ(row(P::kPositionKp).aText, QStringLiteral("600"));
  EXPECT_EQ(row(P::kPositionKp).bText, QStringLiteral("800"));
  EXPECT_TRUE(row(P::kLength).changed);
  // Registers {1, 4464} show as 1 × 65536 + 4464 = 70000 counts.
  EXPECT_EQ(row(P::kLength).bText, QStringLiteral("70000 counts"));
  EXPECT_TRUE(row(P::kKaff).changed);
  EXPECT_EQ(row(P::kKaff).bText, QStringLiteral("—"));
  EXPECT_TRUE(row(P::kCurrentKp).changed);
  EXPECT_FALSE(row(P::kPositionKi).changed);
  EXPECT_FALSE(row(P::kTopSpeed).changed);
  // Rows follow the parameter table, not the order of either set: position parameters first, the
  // current gain last.
  EXPECT_EQ(rows.front().id, P::kPositionKp);  // table order
  EXPECT_EQ(rows.back().id, P::kCurrentKp);
}

TEST(ParameterCompare, OnlyTheChangedRegistersAreWritten) {
  const ParameterSet drive = test::FactoryPositionSet();
  ParameterSet file = test::FactoryPositionSet();
  EXPECT_TRUE(RegistersToWrite(drive, file).empty());

  file.SetRaw(P::kPositionKd, 250);
  // Register 23 still matches (0), so only register 24 goes out. It is tagged with kLength.
  file.SetRaw(P::kLength, {0, 30000});  // only the low word differs
  file.SetRaw(P::kCurrentKi, 50);       // the drive set has no current gains: written
  file.Remove(P::kPositionKp);          // not in the file: left alone
  const std::vector<RegisterWrite> writes = RegistersToWrite(drive, file);
  // Writes come in table order, with register 1 for the current Ki last, not in register-number
  // order.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].reg, 8);
  EXPECT_EQ(writes[0].value, 250);
  EXPECT_EQ(writes[1].reg, 24);
  EXPECT_EQ(writes[1].value, 30000);
  EXPECT_EQ(writes[1].id, P::kLength);
  EXPECT_EQ(writes[2].reg, 1);
  EXPECT_EQ(writes[2].value, 50);
}

TEST(ParameterCompare, PlainTextForATerminal) {
  ParameterSet a;
  a.SetRaw(P::kPositionKp, 600);
  a.SetRaw(P::kEncoderLines, 4000);
  a.SetRaw(P::kTopSpeed, 3333);
  ParameterSet b = a;
  b.SetRaw(P::kPositionKp, 800);
  // Each column is padded to its widest text plus two spaces. Only changed rows pad the last
  // column, and they append "changed". A count of the differing rows ends the text.
  EXPECT_EQ(
      ComparisonText(CompareSets(a, b), QStringLiteral("Drive"), QStringLiteral("drive-b.json")),
      QStringLiteral("Parameter     Drive        drive-b.json\n"
                     "PositionKp    600          800           changed\n"
                     "EncoderLines  4000 lines   4000 lines\n"
                     "V_top         999.9 r/min  999.9 r/min\n"
                     "1 of 3 parameters differ.\n"));
}

}  // namespace
}  // namespace kelvara
