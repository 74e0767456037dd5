#include "utils/perturbation/perturbation.h"

#include <chrono>
#include <random>

#include "utils/mutex.h"

namespace tallyjet::perturbation {
namespace {

// The generator and the lock that serializes its draws. Never destroyed, so
// that a polling task still winding down at exit can draw.
struct Source {
  Mutex mu;
  std::mt19937_64 gen GUARDED_BY(mu){1};
};

Source& Shared() {
  static Source* source = new Source;
  return *source;
}

}  // namespace

void Seed() {
  Seed(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count()));
}

void Seed(uint64_t seed) {
  Source& s = Shared();
  MutexLock lock(&s.mu);
  s.gen.seed(seed);
}

double Float64() {
  Source& s = Shared();
  MutexLock lock(&s.mu);
  // 53 random bits make every double in [0, 1) with 2^-53 spacing.
  return static_cast<double>(s.gen() >> 11) * 0x1.0p-53;
}

int64_t Intn(int64_t n) {
  Source& s = Shared();
  MutexLock lock(&s.mu);
  std::uniform_int_distribution<int64_t> dist(0, n - 1);
  return dist(s.gen);
}

}  // namespace tallyjet::perturbation
