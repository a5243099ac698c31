// The one symbol a CLAP library exports. Everything else is reached through its tables.
#include "arvexo/formats/clap/factory.h"

namespace {

bool Init(const char* path) noexcept { return arvexo::clap::EntryInit(path); }
void Deinit() noexcept { arvexo::clap::EntryDeinit(); }
const void* GetFactory(const char* id) noexcept { return arvexo::clap::EntryGetFactory(id); }

}  // namespace

// Constant-initialised data in the global namespace, C linkage, default visibility.
extern "C" [[gnu::visibility("default")]] const arvexo::clap::clap_plugin_entry clap_entry = {
    arvexo::clap::CLAP_VERSION, Init, Deinit, GetFactory};
