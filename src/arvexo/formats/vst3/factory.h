// The plug-in factory: the first object the host sees. One object answers for
// IPluginFactory, IPluginFactory2 and IPluginFactory3.
#pragma once

#include <atomic>
#include <cstdint>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

struct PluginFactory {
  const vst3::IPluginFactory3Vtbl* vtbl;
  std::atomic<int32_t> refCount;
};

// The live factory with one more reference, or a new one; null only when allocation fails.
vst3::IPluginFactory* GetPluginFactory() noexcept;

}  // namespace arvexo::vst3
