// RoundHalfAway: the nearest whole number, halves away from zero, exactly
// as std::round gives it, computed inline.
//
// Without SSE4.1 the compiler calls round() in the maths library, and these
// few roundings were all the programs asked of it: the library was loaded,
// relocated and partly resident in every run for them. Pure function; safe
// from any thread.
#ifndef TALLYJET_UTILS_ROUND_H_
#define TALLYJET_UTILS_ROUND_H_

#include <cmath>
#include <cstdint>

namespace tallyjet {

inline double RoundHalfAway(double x) {
  // From 2^52 on every double is whole; NaN and the infinities fail the
  // comparison and come back as they are.
  if (!(std::fabs(x) < 4503599627370496.0)) return x;
  const double whole = static_cast<double>(static_cast<int64_t>(x));
  const double rest = x - whole;  // exact: both share x's leading bits
  double r = whole;
  if (rest >= 0.5) {
    r = whole + 1;
  } else if (rest <= -0.5) {
    r = whole - 1;
  }
  return r == 0 ? std::copysign(0.0, x) : r;
}

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_ROUND_H_
