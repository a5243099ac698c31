// A module whose shared object needs a function no library provides: a host that loads
// with RTLD_NOW (or calls ModuleEntry) cannot use it.
extern "C" void arvexo_broken_missing_function();

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) {
  arvexo_broken_missing_function();
  return true;
}
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
extern "C" __attribute__((visibility("default"))) void* GetPluginFactory() { return nullptr; }
