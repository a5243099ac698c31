// Linked into the arvexo-host executable only: replaces the heap and lock entry points of
// the whole process, the dlopen'ed plug-in included (the executable comes first in symbol
// lookup), and counts the calls a thread makes while it is inside process().
//
// Plain builds replace malloc and its relatives (forwarding to glibc's __libc_* functions),
// operator new/delete, and the pthread mutex and rwlock acquisitions (forwarding to the
// next definition, glibc's). Sanitizer builds must keep the sanitizer's allocator and
// interceptors, so there the counting uses the sanitizer's allocation hooks instead and
// locks are not counted.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "rt.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ARVEXO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ARVEXO_SANITIZED 1
#endif
#endif

namespace rt = arvexo::host::rt;

// Everything below replaces a public symbol and must stay visible to the plug-in.
#pragma GCC visibility push(default)

namespace {

// Takes the caller's address as a parameter because the return address has to be read in the
// replaced entry point itself; read here, it could point back into this file instead of at the
// code that allocated.
inline void countAllocation(void* caller) {
  if (!rt::tInProcess) return;
  rt::gAllocations.fetch_add(1, std::memory_order_relaxed);
  uintptr_t none = 0;
  // Succeeds only while the stored address is still zero, so the first allocating caller is kept
  // and later ones leave it alone. A failed exchange overwrites just the local none.
  rt::gFirstAllocationCaller.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(caller));
}

inline void countFree(const volatile void* p) {
  // Releasing a null pointer is a legal no-op, so it is not counted as heap work.
  if (p && rt::tInProcess) rt::gFrees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef ARVEXO_SANITIZED

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void mallocHook(const volatile void*, size_t) { countAllocation(__builtin_return_address(0)); }
void freeHook(const volatile void* p) { countFree(p); }

// Its constructor runs during static initialisation, before main.
struct InstallHooks {
  InstallHooks() {
    // A zero result means the hooks were not installed; the flag is then left untouched, so that
    // counts nobody collects are not announced as available.
    if (__sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0)
      rt::gCountsAllocations = true;
  }
} gInstallHooks;

}  // namespace

#else  // plain build: replace the allocator's entry points

extern "C" {
// Calling these names directly avoids a dlsym lookup inside malloc, which could itself allocate
// and recurse.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  countAllocation(__builtin_return_address(0));
  return __libc_malloc(n);
}

void free(void* p) {
  countFree(p);
  __libc_free(p);
}

void* calloc(size_t count, size_t size) {
  countAllocation(__builtin_return_address(0));
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t n) {
  // Counts as one allocation whether the block grows, shrinks or moves; the release of the old
  // block is not added to gFrees.
  countAllocation(__builtin_return_address(0));
  return __libc_realloc(p, n);
}

void* reallocarray(void* p, size_t count, size_t size) {
  size_t n;
  // The product is checked before anything is counted or touched: with a 64-bit size_t, 2^33
  // elements of 2^31 bytes overflow, so the call fails with ENOMEM and p stays valid.
  if (__builtin_mul_overflow(count, size, &n)) {
    errno = ENOMEM;
    return nullptr;
  }
  countAllocation(__builtin_return_address(0));
  return __libc_realloc(p, n);
}

void* memalign(size_t alignment, size_t n) {
  countAllocation(__builtin_return_address(0));
  return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
  countAllocation(__builtin_return_address(0));
  return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  // With 8-byte pointers, 4 fails the size test and 24 the power-of-two test (24 & 23 is 16),
  // while 32 passes (32 & 31 is 0). Errors are returned, and *out is written only on success.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  countAllocation(__builtin_return_address(0));
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) {
  countAllocation(__builtin_return_address(0));
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n);
}

void* pvalloc(size_t n) {
  countAllocation(__builtin_return_address(0));
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192
  // bytes.
  return __libc_memalign(page, (n + page - 1) / page * page);
}
}  // extern "C"

namespace {

// Shared by all the operator new forms; the unaligned ones pass alignment 0. It calls the __libc_
// functions rather than malloc above, so one new counts once, however often the loop retries.
void* newBytes(size_t n, size_t alignment, void* caller, bool nothrow) {
  countAllocation(caller);
  // operator new must give a non-null pointer even for a zero-byte request.
  if (n == 0) n = 1;
  for (;;) {
    // Where max_align_t needs 16 bytes, a request for 64 goes to memalign, while 0 or 16 goes to
    // malloc. __libc_free accepts blocks from both, so every delete form can release them alike.
    void* p =
        alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, n) : __libc_malloc(n);
    if (p) return p;
    // Read again on each pass, because a handler may free memory, install another handler or
    // remove itself. With none left the loop ends in null or bad_alloc.
    std::new_handler h = std::get_new_handler();
    if (!h) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    h();
  }
}

struct MarkInstalled {
  MarkInstalled() { rt::gCountsAllocations = true; }
} gMarkInstalled;

}  // namespace

void* operator new(size_t n) { return newBytes(n, 0, __builtin_return_address(0), false); }
void* operator new[](size_t n) { return newBytes(n, 0, __builtin_return_address(0), false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  // Even with nothrow set, the new-handler may throw; without this catch the exception would leave
  // a noexcept function and terminate the process.
  try {
    return newBytes(n, 0, __builtin_return_address(0), true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return newBytes(n, 0, __builtin_return_address(0), true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t n, std::align_val_t a) {
  return newBytes(n, static_cast<size_t>(a), __builtin_return_address(0), false);
}
void* operator new[](size_t n, std::align_val_t a) {
  return newBytes(n, static_cast<size_t>(a), __builtin_return_address(0), false);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return newBytes(n, static_cast<size_t>(a), __builtin_return_address(0), true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return newBytes(n, static_cast<size_t>(a), __builtin_return_address(0), true);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete[](void* p) noexcept {
  countFree(p);
  __libc_free(p);
}
// The size is ignored, as the allocator finds it from the block itself; the same goes for the
// alignment in the forms below.
void operator delete(void* p, size_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  countFree(p);
  __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  countFree(p);
  __libc_free(p);
}

// ---- Locks: every acquisition inside process() is counted; one that cannot be had at
// once (the try form fails) counts as contended before it waits. ----

namespace {

// Looks the symbol up on first use and caches it. Threads racing here at worst repeat the lookup
// and store the same pointer.
template <typename Fn>
Fn nextDefinition(std::atomic<Fn>& cache, const char* name) {
  Fn f = cache.load(std::memory_order_acquire);
  if (!f) {
    // RTLD_NEXT searches the objects after this one; a default lookup would find the replacement
    // itself and recurse without end.
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    cache.store(f, std::memory_order_release);
  }
  return f;
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwlockFn = int (*)(pthread_rwlock_t*);
// Constant-initialised, so a lock taken by an earlier static constructor already finds a valid
// null cache.
std::atomic<MutexFn> gMutexLock{nullptr}, gMutexTryLock{nullptr};
std::atomic<RwlockFn> gRdLock{nullptr}, gTryRdLock{nullptr}, gWrLock{nullptr}, gTryWrLock{nullptr};

template <typename T, typename Fn>
int counted(T* lock, std::atomic<Fn>& fn, const char* name, std::atomic<Fn>& tryFn,
            const char* tryName, const void* caller) {
  Fn real = nextDefinition(fn, name);
  // Outside process() the call goes straight to the real function, without a try step.
  if (!rt::tInProcess) return real(lock);
  rt::gLocks.fetch_add(1, std::memory_order_relaxed);
  uintptr_t none = 0;
  rt::gFirstLockCaller.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(caller));
  // Success means the lock is already held, so the blocking form must not run as well: on an
  // ordinary mutex the thread would deadlock with itself.
  if (nextDefinition(tryFn, tryName)(lock) == 0) return 0;
  rt::gContended.fetch_add(1, std::memory_order_relaxed);
  return real(lock);
}

// Kept apart from the allocation flag because sanitizer builds count allocations but not locks.
struct MarkLocks {
  MarkLocks() { rt::gCountsLocks = true; }
} gMarkLocks;

}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
  return counted(m, gMutexLock, "pthread_mutex_lock", gMutexTryLock, "pthread_mutex_trylock",
                 __builtin_return_address(0));
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept {
  return counted(l, gRdLock, "pthread_rwlock_rdlock", gTryRdLock, "pthread_rwlock_tryrdlock",
                 __builtin_return_address(0));
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept {
  return counted(l, gWrLock, "pthread_rwlock_wrlock", gTryWrLock, "pthread_rwlock_trywrlock",
                 __builtin_return_address(0));
}
}  // extern "C"

#endif  // ARVEXO_SANITIZED

#pragma GCC visibility pop
