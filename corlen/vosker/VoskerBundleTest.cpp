#include <gtest/gtest.h>
TEST(VoskerBundle, Placeholder) { GTEST_SKIP() << "written next"; }
