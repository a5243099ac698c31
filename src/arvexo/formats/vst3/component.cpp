// The instance record: creation, the shared query and count, final release.
#include <new>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"

namespace arvexo::vst3 {

Component* CreateComponent(uintptr_t handle) noexcept {
  // The non-throwing new turns an allocation failure into null, which CreateObject answers by
  // unregistering the handle.
  auto* c = new (std::nothrow) Component{};
  if (!c) return nullptr;
  c->lpVtbl = &componentVtbl;
  // Each secondary face pairs its own table with a pointer back to the record, so calls through
  // any of them reach the same count and handle.
  c->audioProcessor = {&audioProcessorVtbl, c};
  c->editController = {&editControllerVtbl, c};
  c->midiMapping = {&midiMappingVtbl, c};
  c->contextRequirements = {&contextRequirementsVtbl, c};
  c->programs = {&programs_vtable, reinterpret_cast<vst3::FUnknown*>(c), handle};
  // This is the creation reference. FactoryCreateInstance queries and then releases it: the count
  // goes 1, 2, 1 on success and 1, 0 when the query fails, which frees the record.
  c->refCount.store(1);
  c->goComponent = handle;
  return c;
}

vst3::tresult ComponentQueryInterface(Component* c, const char* iid, void** obj) noexcept {
  void* face = nullptr;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IPluginBase) ||
      vst3::iidEquals(iid, vst3::IID_IComponent)) {
    face = c;
  } else if (vst3::iidEquals(iid, vst3::IID_IProcessContextRequirements)) {
    face = &c->contextRequirements;
  } else if (vst3::iidEquals(iid, vst3::IID_IAudioProcessor)) {
    face = &c->audioProcessor;
  } else if (vst3::iidEquals(iid, vst3::IID_IEditController)) {
    face = &c->editController;
  } else if (vst3::iidEquals(iid, vst3::IID_IUnitInfo)) {
    // Without a program list the face stays null and the query ends in kNoInterface, although the
    // record holds the face.
    if (HasFactoryProgramList(c->goComponent) != 0) face = &c->programs;
  } else if (vst3::iidEquals(iid, vst3::IID_IMidiMapping)) {
    if (HasMIDIControllerMapping(c->goComponent) != 0) face = &c->midiMapping;
  }
  if (!face) {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  *obj = face;
  c->refCount.fetch_add(1);
  return vst3::kResultOk;
}

uint32_t ComponentAddRef(Component* c) noexcept {
  return static_cast<uint32_t>(c->refCount.fetch_add(1) + 1);
}

uint32_t ComponentRelease(Component* c) noexcept {
  // fetch_sub returns the old count, so only the caller that saw 1 gets 0 and runs the teardown.
  int32_t n = c->refCount.fetch_sub(1) - 1;
  if (n == 0) {
    engine::AwaitStartup();
    FinalReleaseComponent(c->goComponent);
    delete c;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace arvexo::vst3
