// Arbitrary bytes as a host's state stream, through the IComponent::setState entry of an
// instance built in-process. Built twice: with a processor that reads a custom chunk
// (ARVEXO_FUZZ_CUSTOM_LOADER) and with one that has none.
//
// Checks beyond "no crash, no leak, no sanitizer report": a failed load changes no
// parameter (unless the only problem was custom data without a loader), and a state the
// instance saves after a successful load loads again.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arvexo/engine/classes.h"
#include "arvexo/engine/programs.h"
#include "arvexo/formats/vst3/memory_stream.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/wrapper.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/state/state.h"

namespace {

using namespace arvexo;

constexpr uint32_t kIDs[] = {0, 1, 5, 7, 1000000, 0xFFFFFFFE};
constexpr uint32_t kProgramParam = 900;

class FuzzProcessor final : public framework::BaseProcessor,
                            public framework::FactoryProgramProvider
#ifdef ARVEXO_FUZZ_CUSTOM_LOADER
    ,
                            public framework::StatefulProcessor
#endif
{
 public:
  FuzzProcessor() {
    for (uint32_t id : kIDs) (void)Parameters().Add(param::New(id, "p").Range(-5, 5).Build());
  }
  void ProcessAudio(process::Context&) override {}
  framework::FactoryProgramList FactoryPrograms() override {
    return {3, "Programs", kProgramParam, {"A", "B"}, 0};
  }
  void ApplyFactoryProgram(int32_t) override {}

#ifdef ARVEXO_FUZZ_CUSTOM_LOADER
  // Reads the chunk in pieces whose size the chunk's first byte chooses; 0xFF refuses it.
  Error LoadCustomState(Reader& r) override {
    uint8_t first = 0;
    IOResult res = r.Read(std::span<uint8_t>(&first, 1));
    if (res.err == ErrEOF) return Error();
    if (res.err) return res.err;
    if (first == 0xFF) return NewError("fuzz: refused");
    std::vector<uint8_t> got{first};
    const size_t piece = first % 17 + 1;
    uint8_t buf[32];
    for (;;) {
      res = r.Read(std::span<uint8_t>(buf, piece));
      if (res.n > piece) std::abort();  // a source never hands out more than asked
      got.insert(got.end(), buf, buf + res.n);
      if (res.err == ErrEOF) break;
      if (res.err) return res.err;
      if (got.size() >= 4096 && first & 1) break;  // stop early: the rest is skipped
    }
    chunk_ = std::move(got);
    return Error();
  }
  Error SaveCustomState(Writer& w) override { return w.Write(chunk_).err; }

 private:
  std::vector<uint8_t> chunk_;
#endif
};

struct instance {
  vst3::ComponentWrapper* wrapper;
  vst3::Component* record;

  instance() {
    engine::MarkStartupComplete();
    auto component = engine::NewInstance(std::make_unique<FuzzProcessor>());
    auto* p = component->GetProcessor();
    auto programs = engine::NewFactoryPrograms(*dynamic_cast<framework::FactoryProgramProvider*>(p),
                                               p->GetParameters());
    if (programs.err) std::abort();
    component->SetPrograms(std::move(programs.value));
    wrapper = new vst3::ComponentWrapper(std::move(component));
    uintptr_t handle = vst3::RegisterComponent(wrapper);
    record = vst3::CreateComponent(handle);
    wrapper->handle = record;
  }
  param::Registry& registry() const {
    return *wrapper->GetInstance()->GetProcessor()->GetParameters();
  }
  vst3::IComponent* Component() const { return vst3::asIComponent(record); }
};

std::vector<uint64_t> snapshot(const param::Registry& r) {
  std::vector<uint64_t> out;
  for (const auto& p : r.All()) out.push_back(std::bit_cast<uint64_t>(p->GetNormalized()));
  return out;
}

vst3::tresult setState(vst3::IComponent* c, const uint8_t* data, size_t size, bool seekable) {
  vst3::MemoryStream* s = vst3::NewMemoryStream(seekable);
  if (!s) std::abort();
  if (size > 0) vst3::MemoryStreamWrite(s, data, static_cast<int32_t>(size), nullptr);
  s->pos = 0;  // read from the start, also when the stream cannot seek
  vst3::tresult r = c->lpVtbl->setState(c, vst3::AsIBStream(s));
  if (vst3::MemoryStreamRelease(s) != 0) std::abort();  // the plug-in kept a reference
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static instance inst;
  if (size > (1u << 20)) return 0;
  // Both read paths of the whole-stream read: the seekable one and the chunked one.
  const bool seekable = size == 0 || (data[size - 1] & 1) == 0;
  const auto before = snapshot(inst.registry());
  vst3::tresult r = setState(inst.Component(), data, size, seekable);

  if (r != vst3::kResultOk) {
    if (snapshot(inst.registry()) == before) return 0;
    // Values may change only when the state was whole but carried custom data nobody reads.
    param::Registry scratch;
    for (uint32_t id : kIDs) (void)scratch.Add(param::New(id, "p").Build());
    (void)scratch.Add(param::New(kProgramParam, "Program").Build());
    SpanReader reader(std::span<const uint8_t>(data, size));
    if (state::NewManager(&scratch).Load(reader) != state::ErrNoCustomLoader) std::abort();
    return 0;
  }

  // A state saved now loads again and gives the same values.
  vst3::MemoryStream* out = vst3::NewMemoryStream(true);
  vst3::IComponent* c = inst.Component();
  if (c->lpVtbl->getState(c, vst3::AsIBStream(out)) != vst3::kResultOk) std::abort();
  const auto saved = snapshot(inst.registry());
  std::vector<uint8_t> bytes(out->data, out->data + out->size);
  vst3::MemoryStreamRelease(out);
  if (setState(c, bytes.data(), bytes.size(), true) != vst3::kResultOk) std::abort();
  if (snapshot(inst.registry()) != saved) std::abort();
  return 0;
}
