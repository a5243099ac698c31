#include "arvexo/formats/vst3/factory.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/text_fields.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// The live factory. The mutex makes "find the live factory and take a reference" and
// "free the factory at its last release" exclusive, so a lookup never touches freed memory.
std::mutex gFactoryMu;
PluginFactory* gFactory = nullptr;

// The one table serves all three factory versions: each later table starts with the
// slots of the earlier one, so a host that asked for IPluginFactory sees the same object.
vst3::IPluginFactory3* face(PluginFactory* f) {
  return reinterpret_cast<vst3::IPluginFactory3*>(f);
}
PluginFactory* self(vst3::IPluginFactory3* f) { return reinterpret_cast<PluginFactory*>(f); }

tresult FactoryQueryInterface(vst3::IPluginFactory3* f, const char* iid, void** obj) noexcept {
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IPluginFactory) ||
      vst3::iidEquals(iid, vst3::IID_IPluginFactory2) ||
      vst3::iidEquals(iid, vst3::IID_IPluginFactory3)) {
    *obj = f;
    self(f)->refCount.fetch_add(1);
    return vst3::kResultOk;
  }
  *obj = nullptr;
  return vst3::kNoInterface;
}

uint32_t FactoryAddRef(vst3::IPluginFactory3* f) noexcept {
  return static_cast<uint32_t>(self(f)->refCount.fetch_add(1) + 1);
}

uint32_t FactoryRelease(vst3::IPluginFactory3* f) noexcept {
  PluginFactory* pf = self(f);
  int32_t n = pf->refCount.fetch_sub(1) - 1;
  if (n == 0) {
    std::lock_guard lock(gFactoryMu);
    if (gFactory == pf) gFactory = nullptr;
    delete pf;
  }
  return static_cast<uint32_t>(n);
}

tresult FactoryGetFactoryInfo(vst3::IPluginFactory3*, vst3::PFactoryInfo* info) noexcept {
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

int32_t FactoryCountClasses(vst3::IPluginFactory3*) noexcept {
  engine::AwaitStartup();
  return Contain("GoCountClasses", int32_t{0}, [] {
    const auto* classes = engine::LoadFactoryClasses();
    return classes ? static_cast<int32_t>(classes->size()) : 0;
  });
}

// The published class at index, or null for an index out of range or before registration.
const engine::RegisteredClass* ClassAt(int32_t index) {
  const auto* classes = engine::LoadFactoryClasses();
  if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) return nullptr;
  return &(*classes)[static_cast<size_t>(index)];
}

// A class without a vendor of its own is the factory's.
std::string VendorOf(const engine::RegisteredClass& c) {
  return c.vendor.empty() ? engine::GetFactoryInfo().Vendor : c.vendor;
}

// A fixed text field of either width: 8-bit fields take UTF-8, 16-bit fields UTF-16.
template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  CopyStringToChar8(field, N, text);
}
template <size_t N>
void CopyText(char16_t (&field)[N], std::string_view text) {
  CopyStringToTChar(field, N, text);
}

// Fills one of the three class records from the class: the fields of PClassInfo, and those of
// PClassInfo2 and PClassInfoW where the record has them. The component is both processor and
// controller in one object, so the class is neither distributable nor split: classFlags stay 0.
template <typename Info>
tresult ClassInfo(const char* label, int32_t index, Info* info) {
  engine::AwaitStartup();
  if (!info) return vst3::kInvalidArgument;
  return Contain(label, vst3::kResultFalse, [&] {
    std::memset(info, 0, sizeof *info);
    const auto* c = ClassAt(index);
    if (!c) return vst3::kResultFalse;
    std::memcpy(info->cid, c->cid.data(), 16);
    info->cardinality = vst3::kManyInstances;
    CopyText(info->category, vst3::kVstAudioEffectClass);
    CopyText(info->name, c->name);
    if constexpr (!std::is_same_v<Info, vst3::PClassInfo>) {
      info->classFlags = 0;
      CopyText(info->subCategories, c->subCategories);
      CopyText(info->vendor, VendorOf(*c));
      CopyText(info->version, c->version);
      CopyText(info->sdkVersion, vst3::kVstVersionString);
    }
    return vst3::kResultOk;
  });
}

tresult FactoryGetClassInfo(vst3::IPluginFactory3*, int32_t index,
                            vst3::PClassInfo* info) noexcept {
  return ClassInfo("GoGetClassInfo", index, info);
}

tresult FactoryGetClassInfo2(vst3::IPluginFactory3*, int32_t index,
                             vst3::PClassInfo2* info) noexcept {
  return ClassInfo("GoGetClassInfo2", index, info);
}

tresult FactoryGetClassInfoUnicode(vst3::IPluginFactory3*, int32_t index,
                                   vst3::PClassInfoW* info) noexcept {
  return ClassInfo("GoGetClassInfoUnicode", index, info);
}

// The framework reaches the host's run loop through each view's frame, so the factory
// keeps no host context; the call is accepted so that hosts see no failure.
tresult FactorySetHostContext(vst3::IPluginFactory3*, vst3::FUnknown*) noexcept {
  return vst3::kResultOk;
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

tresult FactoryCreateInstance(vst3::IPluginFactory3*, vst3::FIDString cid, vst3::FIDString iid,
                              void** obj) noexcept {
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

const vst3::IPluginFactory3Vtbl factoryVtbl = {
    .queryInterface = FactoryQueryInterface,
    .addRef = FactoryAddRef,
    .release = FactoryRelease,
    .getFactoryInfo = FactoryGetFactoryInfo,
    .countClasses = FactoryCountClasses,
    .getClassInfo = FactoryGetClassInfo,
    .createInstance = FactoryCreateInstance,
    .getClassInfo2 = FactoryGetClassInfo2,
    .getClassInfoUnicode = FactoryGetClassInfoUnicode,
    .setHostContext = FactorySetHostContext,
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
    if (n > 0) return reinterpret_cast<vst3::IPluginFactory*>(face(gFactory));
  }
  auto* nf = new (std::nothrow) PluginFactory{&factoryVtbl, {1}};
  if (!nf) return nullptr;
  gFactory = nf;
  return reinterpret_cast<vst3::IPluginFactory*>(face(nf));
}

}  // namespace arvexo::vst3
