#include "arvexo/formats/vst3/factory.h"

#include <cstring>
#include <mutex>
#include <new>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// The live factory. The mutex makes "find the live factory and take a reference" and
// "free the factory at its last release" exclusive, so a lookup never touches freed memory.
std::mutex gFactoryMu;
PluginFactory* gFactory = nullptr;

PluginFactory* self(vst3::IPluginFactory* f) { return reinterpret_cast<PluginFactory*>(f); }

tresult FactoryQueryInterface(vst3::IPluginFactory* f, const char* iid, void** obj) {
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IPluginFactory)) {
    *obj = f;
    self(f)->refCount.fetch_add(1);
    return vst3::kResultOk;
  }
  *obj = nullptr;
  return vst3::kNoInterface;
}

uint32_t FactoryAddRef(vst3::IPluginFactory* f) {
  return static_cast<uint32_t>(self(f)->refCount.fetch_add(1) + 1);
}

uint32_t FactoryRelease(vst3::IPluginFactory* f) {
  PluginFactory* pf = self(f);
  int32_t n = pf->refCount.fetch_sub(1) - 1;
  if (n == 0) {
    std::lock_guard lock(gFactoryMu);
    if (gFactory == pf) gFactory = nullptr;
    delete pf;
  }
  return static_cast<uint32_t>(n);
}

tresult FactoryGetFactoryInfo(vst3::IPluginFactory*, vst3::PFactoryInfo* info) {
  engine::AwaitStartup();
  return Contain("GoGetFactoryInfo", vst3::kResultFalse, [&] {
    auto fi = engine::GetFactoryInfo();
    MustNotBeNull(info, "info");
    CopyStringToChar8(info->vendor, sizeof info->vendor, fi.Vendor);
    CopyStringToChar8(info->url, sizeof info->url, fi.URL);
    CopyStringToChar8(info->email, sizeof info->email, fi.Email);
    info->flags = vst3::kUnicode;
    return vst3::kResultOk;
  });
}

int32_t FactoryCountClasses(vst3::IPluginFactory*) {
  engine::AwaitStartup();
  return Contain("GoCountClasses", int32_t{0}, [] {
    const auto* classes = engine::LoadFactoryClasses();
    return classes ? static_cast<int32_t>(classes->size()) : 0;
  });
}

tresult FactoryGetClassInfo(vst3::IPluginFactory*, int32_t index, vst3::PClassInfo* info) {
  engine::AwaitStartup();
  if (!info) return vst3::kInvalidArgument;
  return Contain("GoGetClassInfo", vst3::kResultFalse, [&] {
    std::memset(info, 0, sizeof *info);
    const auto* classes = engine::LoadFactoryClasses();
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) {
      return vst3::kResultFalse;
    }
    const auto& c = (*classes)[static_cast<size_t>(index)];
    std::memcpy(info->cid, c.cid.data(), 16);
    info->cardinality = vst3::kManyInstances;
    CopyStringToChar8(info->category, sizeof info->category, vst3::kVstAudioEffectClass);
    CopyStringToChar8(info->name, sizeof info->name, c.name);
    return vst3::kResultOk;
  });
}

// Builds the framework component and its record for a class ID; null when there is none.
Component* CreateObject(const char* cid) {
  auto w = CreateComponentWrapper(cid);
  if (!w) return nullptr;
  uintptr_t handle = RegisterComponent(w.get());
  Component* rec = CreateComponent(handle);
  if (!rec) {
    UnregisterComponent(handle);
    return nullptr;
  }
  w->handle = rec;
  w.release();  // owned through the component table until the final release
  return rec;
}

tresult FactoryCreateInstance(vst3::IPluginFactory*, vst3::FIDString cid, vst3::FIDString iid,
                               void** obj) {
  engine::AwaitStartup();
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return vst3::kInvalidArgument;
  return Contain("GoCreateInstance", vst3::kNoInterface, [&] {
    Component* rec = CreateObject(cid);
    if (!rec) return vst3::kNoInterface;
    void* face = nullptr;
    tresult r = ComponentQueryInterface(rec, iid, &face);
    ComponentRelease(rec);  // the creation reference; the last one when the query failed
    if (r != vst3::kResultOk) {
      *obj = nullptr;
      return vst3::kNoInterface;
    }
    *obj = face;
    return vst3::kResultOk;
  });
}

const vst3::IPluginFactoryVtbl factoryVtbl = {
    FactoryQueryInterface, FactoryAddRef,       FactoryRelease,        FactoryGetFactoryInfo,
    FactoryCountClasses,   FactoryGetClassInfo, FactoryCreateInstance,
};

}  // namespace

vst3::IPluginFactory* GetPluginFactory() noexcept {
  engine::AwaitStartup();
  std::lock_guard lock(gFactoryMu);
  if (gFactory) {
    // A count of 0 means its last release is under way: make a new one instead.
    int32_t n = gFactory->refCount.load();
    while (n > 0 && !gFactory->refCount.compare_exchange_weak(n, n + 1)) {
    }
    if (n > 0) return reinterpret_cast<vst3::IPluginFactory*>(gFactory);
  }
  auto* nf = new (std::nothrow) PluginFactory{&factoryVtbl, {1}};
  if (!nf) return nullptr;
  gFactory = nf;
  return reinterpret_cast<vst3::IPluginFactory*>(nf);
}

}  // namespace arvexo::vst3
