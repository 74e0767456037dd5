// The shared random source: one pseudo-random generator for the whole
// process. Every draw takes the source's lock, so any thread may draw.
//
// Seed() once at start-up, from the wall clock; tests may Seed(n) for a
// repeatable sequence. A source that was never seeded still works, with a
// fixed seed.
#ifndef TALLYJET_UTILS_PERTURBATION_PERTURBATION_H_
#define TALLYJET_UTILS_PERTURBATION_PERTURBATION_H_

#include <cstdint>

namespace tallyjet::perturbation {

// Seeds the shared source from the wall clock in nanoseconds since the Unix
// epoch.
void Seed();

// Seeds the shared source with `seed`.
void Seed(uint64_t seed);

// A uniform real in [0, 1).
double Float64();

// A uniform whole number in [0, n). REQUIRES: n > 0.
int64_t Intn(int64_t n);

}  // namespace tallyjet::perturbation

#endif  // TALLYJET_UTILS_PERTURBATION_PERTURBATION_H_
