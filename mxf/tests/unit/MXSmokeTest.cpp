/*
 * Builds the sample header under a fixed environment and checks that its partition writes exactly
 * as many bytes as getSize() reports.
 */
#include <gtest/gtest.h>
#include "testing/MXSampleHeader.h"
TEST(Smoke, Builds) {
  MXF::Testing::FixedEnvironment env;
  auto h = MXF::Testing::buildSampleHeader();
  auto bytes = MXF::Testing::writeToBytes(*h.partition);
  EXPECT_EQ(bytes.size(), h.partition->getSize());
}
