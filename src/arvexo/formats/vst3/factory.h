// The plug-in factory: the first object the host sees.
#pragma once

#include <atomic>
#include <cstdint>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

struct PluginFactory {
  const vst3::IPluginFactoryVtbl* vtbl;
  std::atomic<int32_t> refCount;
};

// The live factory with one more reference, or a new one; null only when allocation fails.
vst3::IPluginFactory* GetPluginFactory() noexcept;

}  // namespace arvexo::vst3
