// A lane's section points may sit up to a whole day before or after the rendered audio's
// start: markers far before a rendered stretch give negative times, and both sides are held
// to the same day.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vst3_chain/chain_check.hpp"

namespace pelmora {
namespace {

TEST(ValidateChain, SectionTimesReachADayEitherWay) {
  const double inf = std::numeric_limits<double>::infinity();
  const double day = 24 * 60 * 60;
  struct Row {
    const char* proves;
    double time;
    bool accepted;
  };
  const Row rows[] = {
      {"a day before the audio", -day, true},
      {"the least step more than a day before", std::nextafter(-day, -inf), false},
      {"half a second more than a day before", -day - 0.5, false},
      {"a day after the audio's start", day, true},
      {"the least step more than a day after", std::nextafter(day, inf), false},
  };
  for (const Row& row : rows) {
    vst3::ChainSpec chain{{}, {1.0, {}}, {}, {}};
    chain.lanes.push_back(vst3::LaneSpec{"l", 1.0, 1.0, {}, vst3::SectionSpec{"send", {{0.0, 1.0}, {row.time, 1.0}}}});
    const auto checked = vst3_chain::validate_chain(chain);
    if (row.accepted) {
      EXPECT_TRUE(checked.ok()) << row.proves << ": " << (checked.ok() ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked.ok()) << row.proves;
    EXPECT_EQ(checked.error(), AppError::make(ErrorCode::InvalidInput, "vst3_chain",
                                              "A lane's section levels are out of range."))
        << row.proves;
  }
}

}  // namespace
}  // namespace pelmora
