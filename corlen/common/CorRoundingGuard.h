// Forces round-to-nearest, ties to even, for the length of a scope and restores
// the caller's floating-point environment (x87 and vector control words) on
// every path out of it.
#pragma once

#include <cfenv>

class CorRoundingGuard {
 public:
  CorRoundingGuard() {
    std::fegetenv(&saved_);
    if (std::fegetround() != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~CorRoundingGuard() { std::fesetenv(&saved_); }
  CorRoundingGuard(const CorRoundingGuard&) = delete;
  CorRoundingGuard& operator=(const CorRoundingGuard&) = delete;

 private:
  std::fenv_t saved_;
};
