// Mutex and MutexLock: a std::mutex with clang's thread-safety annotations,
// so that clang checks every GUARDED_BY at compile time (gcc sees empty
// macros). Neither type can be copied or moved.
#ifndef TALLYJET_UTILS_MUTEX_H_
#define TALLYJET_UTILS_MUTEX_H_

#include <mutex>

#if defined(__clang__)
#define TJ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TJ_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TJ_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TJ_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TJ_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TJ_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TJ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TJ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TJ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TJ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace tallyjet {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

  // For std::condition_variable_any and other std::lock users.
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds a Mutex for the life of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mu_;
};

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_MUTEX_H_
