// The error chain and its printed form.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "MXTestSupport.h"
#include "mxf/core/ZWError.h"

namespace {

using MXF::TestBytes::printed;

// Builds error chains by hand and checks what they print and answer. An error made from another
// keeps it as its cause; the checks cover the order of the printed lines, the number handed on
// from the cause, the reason shown to a user and the independence of copies. The printed text is
// compared whole, so a changed space or newline fails a test.
TEST(ZWError, LineForms) {
  struct Case {
    ZW::ZWError error;
    const char* expected;
  };
  // The number is printed only behind a message: the third case carries 5 but has no message, so
  // its line ends at the colon.
  const Case cases[] = {
      {ZW::ZWError("ZW_M_nM", "No Memroy", -108), "*Error* ZW_M_nM: No Memroy, Error: -108\n"},
      {ZW::ZWError("M_KLV_gO", "Object 0x1 not found"), "*Error* M_KLV_gO: Object 0x1 not found\n"},
      {ZW::ZWError("M_X", static_cast<const char*>(nullptr), 5), "*Error* M_X:\n"},
      {ZW::ZWError(), "** ZWError: No Error\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.error), c.expected);
}

TEST(ZWError, WrappingTwicePrintsThreeLinesOutermostFirst) {
  ZW::ZWError inner("M_KLV_gO", "Object 0x1 not found", -50);
  ZW::ZWError middle(inner, "M_T_gNu");
  ZW::ZWError outer(middle, "MF_pH", "Writing failed");
  // The outer error was given no number and shows the -50 taken over from its cause. The middle
  // one holds -50 too, but has no message to print it behind.
  EXPECT_EQ(printed(outer),
            "*Error* MF_pH: Writing failed, Error: -50\n"
            "*Error* M_T_gNu:\n"
            "*Error* M_KLV_gO: Object 0x1 not found, Error: -50\n");
  EXPECT_EQ(middle.getError(), -50);
  EXPECT_EQ(outer.getWhere(), "MF_pH");
}

TEST(ZWError, WrapOnceUnderTheSameCodeKeepsTheChain) {
  auto wrapOnce = [](const ZW::ZWError& caught, const std::string& own) {
    return caught.getWhere() == own ? caught : ZW::ZWError(caught, own);
  };
  // The message brings its own newline and printing adds another, hence the two at the end of the
  // wrapped form.
  ZW::ZWError raised("M_KLV_sO", "Wrong Object Type for 0x1\n");
  EXPECT_EQ(printed(wrapOnce(raised, "M_KLV_sO")), printed(raised));
  EXPECT_EQ(printed(wrapOnce(raised, "M_T_aNC")),
            "*Error* M_T_aNC:\n*Error* M_KLV_sO: Wrong Object Type for 0x1\n\n");
}

TEST(ZWError, CopiesAreDeep) {
  ZW::ZWError copy;
  {
    ZW::ZWError inner("A", "first", 3);
    ZW::ZWError outer(inner, "B", "second");
    // Both sources die at the end of this block, so a copy that merely shared the cause would be
    // left with a dangling pointer.
    copy = outer;
  }
  ASSERT_NE(copy.getCause(), nullptr);
  EXPECT_EQ(*copy.getCause()->getMessage(), "first");
  EXPECT_EQ(*copy.getMessage(), "second");
}

TEST(ZWError, IsSetAndErrorNumber) {
  EXPECT_FALSE(ZW::ZWError().isSet());
  EXPECT_TRUE(ZW::ZWError("A", "").isSet());
  // An empty error answers 0 and ignores the fallback, while a set error without a number answers
  // the fallback, 7 below.
  EXPECT_EQ(ZW::ZWError().getErrorNumber(-1), 0);
  ZW::ZWError numbered("A", "m", -39);
  EXPECT_EQ(ZW::ZWError(ZW::ZWError(numbered, "B"), "C").getErrorNumber(7), -39);
  EXPECT_EQ(ZW::ZWError("A", "m").getErrorNumber(7), 7);
  // A wrapper of an empty error is set; the empty error in the chain answers 0.
  ZW::ZWError wrapsEmpty(ZW::ZWError(), "M_KLV_Const");
  EXPECT_TRUE(wrapsEmpty.isSet());
  EXPECT_EQ(wrapsEmpty.getErrorNumber(7), 0);
  EXPECT_EQ(printed(wrapsEmpty), "*Error* M_KLV_Const:\n** ZWError: No Error\n");
}

// The reason a user reads: the innermost message, else the system's text for
// the error number, else the innermost location; never the chain's codes.
TEST(ZWError, ReasonIsTheInnermostCause) {
  const ZW::ZWError inner("M_F_pFTKIM", "Picture of 829440 bytes is larger than the frame size");
  EXPECT_EQ(ZW::ZWError(ZW::ZWError(inner, "M_F_pFTKIM"), "MF_pF").reason(),
            "Picture of 829440 bytes is larger than the frame size");
  // The inner message, not the outer one that wraps it.
  EXPECT_EQ(ZW::ZWError(inner, "MF_pH", "Writing failed").reason(),
            "Picture of 829440 bytes is larger than the frame size");
  const ZW::ZWError full("ZW_FS_w", static_cast<const char*>(nullptr), 28);  // ENOSPC
  EXPECT_EQ(ZW::ZWError(full, "MF_pF").reason(), std::strerror(28));
  // With neither message nor number in the chain, the text is built around the innermost location.
  EXPECT_EQ(ZW::ZWError(ZW::ZWError("M_T_x", static_cast<const char*>(nullptr)), "MF_pF").reason(),
            "the MXF writer failed (M_T_x)");
}

}  // namespace
