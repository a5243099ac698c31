// Built into a bundle without the export list: one more symbol than the three module
// functions is visible to the host.
extern "C" __attribute__((visibility("default"))) int ArvexoBrokenExtraExport() { return 1; }
