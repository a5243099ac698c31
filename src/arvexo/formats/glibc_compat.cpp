// Lets a plug-in's shared object built on a current system load with glibc before 2.34.
// glibc 2.34 moved the reader-writer lock functions from libpthread into libc and gave them
// a new symbol version there, so a library linked against it needs GLIBC_2.34 for nothing
// but the three calls std::shared_mutex makes. The bundle's link redirects those calls
// (--wrap) to the functions below, which bind to the GLIBC_2.2.5 versions: the same code in
// every glibc, found in libc on new systems and in libpthread on old ones. The same for the
// clock wait of std::condition_variable::wait_for, whose older version is GLIBC_2.30.
#include <pthread.h>
#include <time.h>

extern "C" {

int arvexo_compat_rwlock_rdlock(pthread_rwlock_t* lock);
int arvexo_compat_rwlock_wrlock(pthread_rwlock_t* lock);
int arvexo_compat_rwlock_unlock(pthread_rwlock_t* lock);
__asm__(".symver arvexo_compat_rwlock_rdlock, pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver arvexo_compat_rwlock_wrlock, pthread_rwlock_wrlock@GLIBC_2.2.5");
__asm__(".symver arvexo_compat_rwlock_unlock, pthread_rwlock_unlock@GLIBC_2.2.5");

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  return arvexo_compat_rwlock_rdlock(lock);
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  return arvexo_compat_rwlock_wrlock(lock);
}
int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock) {
  return arvexo_compat_rwlock_unlock(lock);
}

int arvexo_compat_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                 const struct timespec* abstime);
__asm__(".symver arvexo_compat_cond_clockwait, pthread_cond_clockwait@GLIBC_2.30");

int __wrap_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                  const struct timespec* abstime) {
  return arvexo_compat_cond_clockwait(cond, mutex, clock, abstime);
}

}  // extern "C"
