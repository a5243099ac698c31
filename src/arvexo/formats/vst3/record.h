// The interface-level record behind one instance. Its six faces share one reference
// count; each face reaches the record through its back pointer. The record holds no
// framework state: only the instance's handle in the component table.
#pragma once

#include <atomic>
#include <cstdint>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

struct Component;

struct AudioProcessorInterface {
  const vst3::IAudioProcessorVtbl* lpVtbl;
  Component* component;
};

struct EditControllerInterface {
  const vst3::IEditControllerVtbl* lpVtbl;
  Component* component;
};

struct MIDIMappingInterface {
  const vst3::IMidiMappingVtbl* iface;
  Component* component;
};

struct ProgramInfoInterface {
  const vst3::IUnitInfoVtbl* iface;
  vst3::FUnknown* owner;
  uintptr_t componentID;
};

struct ContextRequirementsInterface {
  const vst3::IProcessContextRequirementsVtbl* lpVtbl;
  Component* component;
};

struct Component {
  const vst3::IComponentVtbl* lpVtbl;
  AudioProcessorInterface audioProcessor;
  EditControllerInterface editController;
  MIDIMappingInterface midiMapping;
  ProgramInfoInterface programs;
  ContextRequirementsInterface contextRequirements;
  std::atomic<int32_t> refCount;
  uintptr_t goComponent;
};

static_assert(offsetof(Component, lpVtbl) == 0);
static_assert(offsetof(Component, audioProcessor) == 8);
static_assert(offsetof(Component, editController) == 24);
static_assert(offsetof(Component, midiMapping) == 40);
static_assert(offsetof(Component, programs) == 56);
static_assert(offsetof(Component, contextRequirements) == 80);
static_assert(offsetof(Component, refCount) == 96);
static_assert(offsetof(Component, goComponent) == 104);

// Allocates and fills the record for a handle, with count 1; null when allocation fails.
Component* CreateComponent(uintptr_t handle) noexcept;

// Face pointers and back.
inline vst3::IComponent* asIComponent(Component* c) {
  return reinterpret_cast<vst3::IComponent*>(c);
}
inline Component* FromFace(vst3::IComponent* self) { return reinterpret_cast<Component*>(self); }
inline Component* FromFace(vst3::IAudioProcessor* self) {
  return reinterpret_cast<AudioProcessorInterface*>(self)->component;
}
inline Component* FromFace(vst3::IEditController* self) {
  return reinterpret_cast<EditControllerInterface*>(self)->component;
}
inline Component* FromFace(vst3::IMidiMapping* self) {
  return reinterpret_cast<MIDIMappingInterface*>(self)->component;
}
inline Component* FromFace(vst3::IProcessContextRequirements* self) {
  return reinterpret_cast<ContextRequirementsInterface*>(self)->component;
}
inline uintptr_t handleOf(Component* c) { return c->goComponent; }

// The shared query and count, used by every face.
vst3::tresult ComponentQueryInterface(Component* c, const char* iid, void** obj) noexcept;
uint32_t ComponentAddRef(Component* c) noexcept;
uint32_t ComponentRelease(Component* c) noexcept;

}  // namespace arvexo::vst3
