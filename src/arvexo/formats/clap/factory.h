// The library's entry (init/deinit counting) and its plug-in factory.
#pragma once

#include "arvexo/formats/clap/abi/entry.h"
#include "arvexo/formats/clap/abi/factory.h"

namespace arvexo::clap {

// [never concurrently] counted: the first init does the work, each deinit undoes one init,
// a surplus deinit does nothing.
bool EntryInit(const char* pluginPath) noexcept;
void EntryDeinit() noexcept;
// [thread-safe] the factory for factory_id; null for an unknown ID or before init.
const void* EntryGetFactory(const char* factoryID) noexcept;

}  // namespace arvexo::clap
