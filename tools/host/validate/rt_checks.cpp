// The real-time verdict every format's rt-process check shares: the counting set-up checked
// first, the counts judged after.
#include "rt_checks.h"

#include <dlfcn.h>

namespace arvexo::host::validate {

namespace {

std::string where(uintptr_t addr) {
  if (!addr) return "unknown";
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(addr), &info) || !info.dli_fname)
    return Textf("0x%zx", static_cast<size_t>(addr));
  std::string s = Textf("%s+0x%zx", info.dli_fname,
                        static_cast<size_t>(addr - reinterpret_cast<uintptr_t>(info.dli_fbase)));
  if (info.dli_sname) s += Textf(" (%s)", info.dli_sname);
  return s;
}

// Whether the symbol the plug-in binds to is the one in this program (the interposer's).
bool fromMainProgram(const char* symbol) {
  void* p = dlsym(RTLD_DEFAULT, symbol);
  Dl_info a{}, b{};
  if (!p || !dladdr(p, &a) || !dladdr(reinterpret_cast<void*>(&fromMainProgram), &b)) return false;
  return a.dli_fbase == b.dli_fbase;
}

}  // namespace

void RequireRealtimeCounting() {
  if (!rt::CountsAllocations())
    Skipf("this program does not count heap calls (only arvexo-host does)");
  if (rt::CountsLocks()) {
    // Plain builds replace the functions themselves: a plug-in must reach ours.
    for (const char* s : {"malloc", "free", "_Znwm", "posix_memalign", "pthread_mutex_lock",
                          "pthread_rwlock_rdlock"}) {
      if (!fromMainProgram(s))
        Failf("%s does not resolve to the validator's own; the counts would miss calls", s);
    }
  }
}

void JudgeRealtime(CheckEnv& env, const rt::Counts& n) {
  const std::string locks = rt::CountsLocks() ? Textf("%llu lock acquisitions (%llu contended)",
                                                      static_cast<unsigned long long>(n.locks),
                                                      static_cast<unsigned long long>(n.contended))
                                              : std::string("locks not counted in this build");
  env.Note(Textf("audio thread inside process: %llu allocations, %llu frees, %s",
                 static_cast<unsigned long long>(n.allocations),
                 static_cast<unsigned long long>(n.frees), locks.c_str()));
  if (n.allocations || n.frees) {
    Failf(
        "%llu heap allocations and %llu frees inside process on the audio thread (first allocation "
        "from %s)",
        static_cast<unsigned long long>(n.allocations), static_cast<unsigned long long>(n.frees),
        where(rt::gFirstAllocationCaller.load()).c_str());
  }
  // The audio thread takes no lock at all; one that had to wait is the worse finding.
  if (n.contended) {
    Failf("%llu lock acquisitions inside process had to wait for another thread (of %llu taken)",
          static_cast<unsigned long long>(n.contended), static_cast<unsigned long long>(n.locks));
  }
  if (n.locks)
    Failf("%llu lock acquisitions inside process on the audio thread (first from %s)",
          static_cast<unsigned long long>(n.locks), where(rt::gFirstLockCaller.load()).c_str());
}

}  // namespace arvexo::host::validate
