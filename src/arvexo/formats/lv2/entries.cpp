// The LV2 plug-in entries: the descriptor table, the instance functions and the state
// interface. Each entry finds its instance, contains faults, converts arguments and
// results and maps errors; the work is the engine's and PluginInstance's.
#include "arvexo/formats/lv2/entries.h"

#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/lv2/description.h"
#include "arvexo/formats/lv2/names.h"
#include "arvexo/formats/lv2/plugin.h"
#include "arvexo/formats/lv2/turtle.h"

namespace arvexo::lv2 {

namespace {

// One descriptor per registered class.
struct DescriptorEntry {
  // The address of this member is what the host holds and later passes back, and its URI field
  // points into uri below.
  LV2_Descriptor descriptor;
  // Owns the characters descriptor.URI points at. A short string may keep them inside the object
  // itself, so moving or changing an entry after the table is built would leave that pointer
  // dangling.
  std::string uri;
  engine::RegisteredClass cls;
};

PluginInstance* Self(LV2_Handle h) { return static_cast<PluginInstance*>(h); }

// Declared ahead because the two need each other: EntryInstantiate searches the table, and
// building the table takes the address of EntryInstantiate.
const std::vector<DescriptorEntry>& Descriptors();

LV2_Handle EntryInstantiate(const LV2_Descriptor* d, double rate, const char*,
                            const LV2_Feature* const* features) noexcept {
  engine::AwaitStartup();
  return Contain("lv2.instantiate", LV2_Handle{nullptr}, [&]() -> LV2_Handle {
    // The entry whose descriptor the host hands back.
    for (const DescriptorEntry& e : Descriptors()) {
      // Matched by address, so a copy of the descriptor is not recognised. release() hands the
      // instance to the host until EntryCleanup; when Instantiate fails, its empty pointer becomes
      // the null handle that tells the host so.
      if (&e.descriptor == d) return Instantiate(e.cls, rate, features).release();
    }
    Log("arvexo: lv2: instantiate with a descriptor of another library\n");
    return nullptr;
  });
}

// Runs without fault containment: ConnectPort is noexcept, ignores a port index past the layout
// and otherwise only stores the pointer.
void EntryConnectPort(LV2_Handle h, uint32_t port, void* data) noexcept {
  Self(h)->ConnectPort(port, data);
}

void EntryActivate(LV2_Handle h) noexcept {
  ContainVoid("lv2.activate", [&] {
    // LV2's activate returns nothing, so the log is the only place an error can go.
    if (auto err = Self(h)->Activate(); err) Log("arvexo: lv2: activate: " + err.Message() + "\n");
  });
}

// The Error of Run is dropped because LV2's run has no result. Run itself carries on after a
// failed block, so the latency and read-only control ports are still written.
void EntryRun(LV2_Handle h, uint32_t frames) noexcept {
  // A fault inside processing is logged; the host's audio goes on.
  ContainVoid("lv2.run", [&] { (void)Self(h)->Run(frames); });
}

void EntryDeactivate(LV2_Handle h) noexcept {
  ContainVoid("lv2.deactivate", [&] {
    if (auto err = Self(h)->Deactivate(); err)
      Log("arvexo: lv2: deactivate: " + err.Message() + "\n");
  });
}

void EntryCleanup(LV2_Handle h) noexcept {
  ContainVoid("lv2.cleanup", [&] {
    // Takes back the ownership EntryInstantiate released, so the instance is freed when the lambda
    // returns even if Terminate reports an error. The handle is dead afterwards.
    std::unique_ptr<PluginInstance> owned(Self(h));
    if (auto err = owned->GetInstance().Terminate(); err) {
      Log("arvexo: terminate component on final release: " + err.Message() + "\n");
    }
  });
}

LV2_State_Status SaveState(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh,
                           uint32_t, const LV2_Feature* const*) noexcept {
  return Contain("lv2.state.save", LV2_STATE_ERR_UNKNOWN, [&] {
    PluginInstance* p = Self(h);
    // The property key and type are URIDs, which exist only when the host gave a URID map at
    // instantiation.
    if (!p->Map() || !store) return LV2_STATE_ERR_NO_FEATURE;
    auto bytes = p->GetInstance().GetState();
    if (bytes.err) {
      Log("arvexo: lv2: " + bytes.err.Message() + "\n");
      return LV2_STATE_ERR_UNKNOWN;
    }
    // The host's own status is passed on unchanged. The flags say the value is plain bytes that
    // may be copied and carried to another machine; the type given here is the one RestoreState
    // insists on.
    return store(sh, p->Uris().state, bytes.value.data(), bytes.value.size(), p->Uris().atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  });
}

LV2_State_Status RestoreState(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle sh, uint32_t, const LV2_Feature* const*) noexcept {
  return Contain("lv2.state.restore", LV2_STATE_ERR_UNKNOWN, [&] {
    PluginInstance* p = Self(h);
    if (!p->Map() || !retrieve) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(sh, p->Uris().state, &size, &type, &flags);
    // Both early returns leave the instance as it was, and the ports are not applied again.
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != p->Uris().atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    // The error is kept rather than returned at once, so that FollowPortsAgain runs after a failed
    // SetState too.
    auto err = p->GetInstance().SetState({static_cast<const uint8_t*>(data), size});
    // Whatever the state held, the ports are the host's: the next block applies them.
    p->FollowPortsAgain();
    if (err) {
      Log("arvexo: lv2: " + err.Message() + "\n");
      return LV2_STATE_ERR_UNKNOWN;
    }
    return LV2_STATE_SUCCESS;
  });
}

const LV2_State_Interface kStateInterface = {SaveState, RestoreState};

char* DescribeFile(const char* file, const char* bundleName, int withUI) noexcept {
  engine::AwaitStartup();
  return Contain("lv2.describe", static_cast<char*>(nullptr), [&]() -> char* {
    const std::string name = MustNotBeNull(bundleName, "bundleName");
    auto files = DescribeBundle(name, withUI != 0);
    if (files.err) {
      Log("arvexo: " + files.err.Message() + "\n");
      return nullptr;
    }
    const std::string f = MustNotBeNull(file, "file");
    // The fixed names are tested first. For bundle name "Gain", "Gain.ttl" selects the plug-ins
    // text, while "Other.ttl" matches nothing and gives null.
    const std::string* text = f == "manifest.ttl"  ? &files.value.manifest
                              : f == "presets.ttl" ? &files.value.presets
                              : f == name + ".ttl" ? &files.value.plugins
                                                   : nullptr;
    if (!text) return nullptr;
    // Allocated with malloc to pair with the free in ReleaseText; the extra byte carries the
    // terminating zero. The copy is needed because files dies with this call.
    char* out = static_cast<char*>(std::malloc(text->size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text->c_str(), text->size() + 1);
    return out;
  });
}

void ReleaseText(char* text) noexcept { std::free(text); }

const Description kDescription = {kDescriptionVersion, DescribeFile, ReleaseText};

// The answers are constants of this library, which the caller must not free. An unknown URI gives
// null, LV2's way of saying unsupported.
const void* ExtensionData(const char* uri) noexcept {
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
  if (std::strcmp(uri, kDescriptionURI) == 0) return &kDescription;
  return nullptr;
}

// The descriptors, built once from the class list and never destroyed: hosts may call
// into the library from their exit handlers, after static destruction has begun.
const std::vector<DescriptorEntry>& Descriptors() {
  static const auto* table = [] {
    auto* t = new std::vector<DescriptorEntry>();
    const auto* classes = engine::LoadFactoryClasses();
    // Without a class list the empty table is kept for good, as the static is initialised only
    // once; Descriptor then answers null for every index.
    if (!classes) return t;
    t->reserve(classes->size());  // the descriptors' URI pointers must not move
    for (const engine::RegisteredClass& cls : *classes) {
      DescriptorEntry& e = t->emplace_back();
      e.cls = cls;
      // Must be set before the descriptor below takes its c_str().
      e.uri = PluginURI(cls.plugin->GetInfo().ID);
      e.descriptor =
          LV2_Descriptor{e.uri.c_str(), EntryInstantiate, EntryConnectPort, EntryActivate,
                         EntryRun,      EntryDeactivate,  EntryCleanup,     ExtensionData};
    }
    return t;
  }();
  return *table;
}

}  // namespace

const LV2_Descriptor* Descriptor(uint32_t index) noexcept {
  engine::AwaitStartup();
  return Contain("lv2_descriptor", static_cast<const LV2_Descriptor*>(nullptr),
                 [&]() -> const LV2_Descriptor* {
                   const auto& table = Descriptors();
                   // Null past the end is what stops a host counting up from 0. The address is
                   // stable, so EntryInstantiate can compare against it.
                   return index < table.size() ? &table[index].descriptor : nullptr;
                 });
}

}  // namespace arvexo::lv2
