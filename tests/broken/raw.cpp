// A plug-in written straight against the interface tables, without the framework, so it
// can break what the framework guarantees: each class gets one behaviour wrong (reference
// counts, bus answers, conversions, stored values, zero-sample flushes, automation,
// arrangements, bus activation, re-initialisation). Apart from its fault each class is a
// stereo gain with one parameter that passes every check.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arvexo/formats/vst3/abi.h"

namespace {

using namespace arvexo::vst3;

// The order matters: f_create turns a loop index into a fault by a cast, and classID and kNames
// use the same index. A new fault goes before kFaults, which is the number of classes, with its
// name at the same place in kNames.
enum fault : int {
  Good,
  Refs,
  BusNames,
  Conversions,
  SetGet,
  Flush,
  Arrangement,
  Activation,
  Reinit,
  Automation,
  kFaults
};
// Indexed by fault. A list shorter than kFaults still compiles, with null entries at the end that
// f_classInfo would hand to strcpy.
const char* const kNames[kFaults] = {
    "Raw Good",  "Raw Refs",        "Raw Bus Names",  "Raw Conversions", "Raw Set Get",
    "Raw Flush", "Raw Arrangement", "Raw Activation", "Raw Reinit",      "Raw Automation"};

// Fills exactly 16 bytes and writes no terminator, so IDs are compared with memcmp. The text takes
// bytes 0 to 13, then come '#' and a letter: index 0 ends in 'A', index 9 (Automation) in 'J'.
void classID(int index, char* out16) {
  std::memcpy(out16, "ArvexoRawClass", 14);
  out16[14] = '#';
  out16[15] = static_cast<char>('A' + index);
}

// Widens char by char, which is right for ASCII only. It writes at most 127 units and a
// terminator, so dst needs room for 128 when the text is long.
void put(char16_t* dst, const char* text) {
  size_t i = 0;
  for (; text[i] && i < 127; ++i) dst[i] = static_cast<char16_t>(text[i]);
  dst[i] = 0;
}

struct object;
// What the host holds as an interface pointer. The table must come first, since the host calls
// through it, and the object pointer second in all three faces, since of() reads each of them as a
// CompFace.
struct CompFace {
  const IComponentVtbl* vtbl;
  object* o;
};
struct ProcFace {
  const IAudioProcessorVtbl* vtbl;
  object* o;
};
struct CtrlFace {
  const IEditControllerVtbl* vtbl;
  object* o;
};

// One instance: three faces, one count, the parameter and the life-cycle flags.
struct object {
  CompFace comp;
  ProcFace proc;
  CtrlFace ctrl;
  // Starts at one for the creator; f_create gives that reference back once the host has its own.
  std::atomic<uint32_t> refs{1};
  fault f = Good;
  // Normalised 0 ... 1 and also the linear factor p_process multiplies with. Atomic because
  // controller calls and processing may come from different threads.
  std::atomic<double> gain{0.5};
  bool terminatedOnce = false;
  uint32_t busQueries = 0;
  // Holds one reference, taken in e_handler and given back when the handler is replaced or the
  // object dies.
  FUnknown* handler = nullptr;
  // The block's points of the gain, kept here so the audio thread needs no heap.
  struct point {
    int32 at;
    double v;
  };
  // The array lives inside the object, about 256 KiB at 16 bytes a point, so an instance belongs
  // on the heap. Points of a block beyond this number are dropped.
  static constexpr int32 kPoints = 16384;
  point points[kPoints];
};

object* of(void* face) { return static_cast<CompFace*>(face)->o; }  // every face: {table, object}

// Shared by the three faces, so an interface ID gives the same pointer whichever face is asked,
// and FUnknown is the component face each time. The result is nulled before the ID is checked, and
// only a successful query adds a reference.
tresult query(object* o, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iid) return kInvalidArgument;
  if (iidEquals(iid, IID_FUnknown) || iidEquals(iid, IID_IPluginBase) ||
      iidEquals(iid, IID_IComponent)) {
    *obj = &o->comp;
  } else if (iidEquals(iid, IID_IAudioProcessor)) {
    *obj = &o->proc;
  } else if (iidEquals(iid, IID_IEditController)) {
    *obj = &o->ctrl;
  } else {
    return kNoInterface;
  }
  o->refs.fetch_add(1);
  return kResultOk;
}
uint32_t addRef(object* o) noexcept { return o->refs.fetch_add(1) + 1; }
// fetch_sub returns the count before the call, so just one caller computes zero and deletes. The
// Refs class alters the returned number only: going from two references to one it reports 2, while
// the object still lives and dies on time.
uint32_t release(object* o) noexcept {
  uint32_t n = o->refs.fetch_sub(1) - 1;
  if (n == 0) {
    if (o->handler) o->handler->lpVtbl->release(o->handler);
    delete o;
    return 0;
  }
  // The broken one reports a count one too high.
  return o->f == Refs ? n + 1 : n;
}

// ---- State: the gain as eight bytes ----

tresult saveState(object* o, IBStream* s) {
  if (!s) return kResultFalse;
  double g = o->gain.load();
  int32 n = 0;
  // A short write counts as a failure, as loadState would refuse fewer than eight bytes.
  if (s->lpVtbl->write(s, &g, 8, &n) != kResultOk || n != 8) return kResultFalse;
  return kResultOk;
}
// Stores the gain only after every check has passed, so a refused state leaves the old value in
// place.
tresult loadState(object* o, IBStream* s) {
  if (!s) return kResultFalse;
  unsigned char b[8];
  int32 got = 0;
  // A stream may deliver fewer bytes than asked for: 3 and then 5 also fill the buffer. A count of
  // zero ends the load instead of looping forever, and one above the rest is refused before it can
  // move got past the buffer.
  while (got < 8) {
    int32 n = 0;
    if (s->lpVtbl->read(s, b + got, 8 - got, &n) != kResultOk || n <= 0 || n > 8 - got)
      return kResultFalse;
    got += n;
  }
  // Nothing may follow the eight bytes.
  unsigned char extra;
  int32 n = 0;
  // A failed read and a read of zero bytes both count as the end of the stream; a ninth byte
  // refuses the state.
  if (s->lpVtbl->read(s, &extra, 1, &n) == kResultOk && n != 0) return kResultFalse;
  double g;
  std::memcpy(&g, b, 8);
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(g >= 0 && g <= 1)) return kResultFalse;
  o->gain = g;
  return kResultOk;
}

// ---- IComponent ----

tresult c_query(IComponent* self, const char* iid, void** obj) noexcept {
  return query(of(self), iid, obj);
}
uint32 c_addRef(IComponent* self) noexcept { return addRef(of(self)); }
uint32 c_release(IComponent* self) noexcept { return release(of(self)); }
tresult c_initialize(IComponent* self, FUnknown*) noexcept {
  object* o = of(self);
  // The broken one cannot be initialised again after a terminate.
  return o->f == Reinit && o->terminatedOnce ? kResultFalse : kResultOk;
}
tresult c_terminate(IComponent* self) noexcept {
  of(self)->terminatedOnce = true;
  return kResultOk;
}
tresult c_controllerClass(IComponent*, char*) noexcept { return kNotImplemented; }
tresult c_ioMode(IComponent*, IoMode) noexcept { return kResultOk; }
int32 c_busCount(IComponent*, MediaType t, BusDirection d) noexcept {
  return t == kAudio && (d == kInput || d == kOutput) ? 1 : 0;
}
// The query counter moves only in the BusNames class, because && stops at the first test in the
// others. There queries 1 and 3 give the usual name, 2 and 4 the other one, counted over both
// directions together.
tresult c_busInfo(IComponent* self, MediaType t, BusDirection d, int32 index,
                  BusInfo* bus) noexcept {
  object* o = of(self);
  if (!bus || t != kAudio || (d != kInput && d != kOutput) || index != 0) return kResultFalse;
  bus->mediaType = t;
  bus->direction = d;
  bus->channelCount = 2;
  // The broken one names its bus differently every other time.
  put(bus->name, o->f == BusNames && (++o->busQueries % 2 == 0) ? "Stereo (again)"
                 : d == kInput                                  ? "Stereo In"
                                                                : "Stereo Out");
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}
tresult c_routing(IComponent*, RoutingInfo*, RoutingInfo*) noexcept { return kNotImplemented; }
// Accepts the two existing buses without storing their state; p_process does not depend on it. The
// Activation class refuses even these.
tresult c_activateBus(IComponent* self, MediaType t, BusDirection d, int32 index, TBool) noexcept {
  object* o = of(self);
  if (t != kAudio || (d != kInput && d != kOutput) || index != 0) return kResultFalse;
  return o->f == Activation ? kResultFalse : kResultOk;
}
tresult c_setActive(IComponent*, TBool) noexcept { return kResultOk; }
// Component and controller share one gain and one format, so a state saved through either face
// loads through the other, and e_setComponentState needs no conversion.
tresult c_setState(IComponent* self, IBStream* s) noexcept { return loadState(of(self), s); }
tresult c_getState(IComponent* self, IBStream* s) noexcept { return saveState(of(self), s); }
constexpr IComponentVtbl kComponent = {
    .queryInterface = c_query,
    .addRef = c_addRef,
    .release = c_release,
    .initialize = c_initialize,
    .terminate = c_terminate,
    .getControllerClassId = c_controllerClass,
    .setIoMode = c_ioMode,
    .getBusCount = c_busCount,
    .getBusInfo = c_busInfo,
    .getRoutingInfo = c_routing,
    .activateBus = c_activateBus,
    .setActive = c_setActive,
    .setState = c_setState,
    .getState = c_getState,
};

// ---- IAudioProcessor ----

tresult p_query(IAudioProcessor* self, const char* iid, void** obj) noexcept {
  return query(of(self), iid, obj);
}
uint32 p_addRef(IAudioProcessor* self) noexcept { return addRef(of(self)); }
uint32 p_release(IAudioProcessor* self) noexcept { return release(of(self)); }
// Takes stereo in with stereo out and nothing else. A refusal changes nothing, as the arrangement
// is fixed and not stored.
tresult p_setArrangements(IAudioProcessor*, SpeakerArrangement* in, int32 nIn,
                          SpeakerArrangement* out, int32 nOut) noexcept {
  return nIn == 1 && nOut == 1 && in && out && in[0] == 0x3 && out[0] == 0x3 ? kResultTrue
                                                                             : kResultFalse;
}
tresult p_getArrangement(IAudioProcessor* self, BusDirection d, int32 index,
                         SpeakerArrangement* arr) noexcept {
  object* o = of(self);
  if (!arr || (d != kInput && d != kOutput) || index != 0) return kResultFalse;
  // The broken one reports L R C for its two channels.
  *arr = o->f == Arrangement ? 0x7 : 0x3;
  return kResultOk;
}
tresult p_canProcess(IAudioProcessor*, int32 size) noexcept {
  return size == kSample32 ? kResultTrue : kResultFalse;
}
uint32 p_latency(IAudioProcessor*) noexcept { return 0; }
// Nothing is kept from the setup: p_process takes the sample count from each call and needs
// neither sample rate nor maximum block size.
tresult p_setup(IAudioProcessor*, ProcessSetup* s) noexcept { return s ? kResultOk : kResultFalse; }
tresult p_setProcessing(IAudioProcessor*, TBool) noexcept { return kResultOk; }
tresult p_process(IAudioProcessor* self, ProcessData* d) noexcept {
  object* o = of(self);
  if (!d || d->symbolicSampleSize != kSample32) return kResultFalse;
  // A negative count is treated like a call without samples.
  const int32 n = std::max(d->numSamples, 0);
  // The gain's points in this block, sample accurate: each holds from its offset on (the
  // broken ones: nothing in a zero-sample call, or only the first point for the whole block).
  auto& points = o->points;
  int32 count = 0;
  // Without samples the loop over the block does not run, but the points gathered here are still
  // applied at the end, so the gain follows. The Flush class skips the gathering, so its gain
  // stays as it was.
  if (auto* ch = d->inputParameterChanges; ch && ch->lpVtbl && !(o->f == Flush && n == 0)) {
    for (int32 i = 0, queues = ch->lpVtbl->getParameterCount(ch); i < queues; ++i) {
      IParamValueQueue* q = ch->lpVtbl->getParameterData(ch, i);
      if (!q || !q->lpVtbl || q->lpVtbl->getParameterId(q) != 0) continue;
      const int32 total = q->lpVtbl->getPointCount(q);
      for (int32 k = 0; k < total && count < object::kPoints; ++k) {
        object::point p{};
        // Points that cannot be read, or lie outside 0 ... 1 (NaN included), are skipped and take
        // no place in the array.
        if (q->lpVtbl->getPoint(q, k, &p.at, &p.v) != kResultOk || !(p.v >= 0 && p.v <= 1))
          continue;
        // With points 0.2 at offset 0 and 0.8 at offset 64, the Automation class plays the whole
        // block at 0.2. Its first point acts from sample 0 even if it was meant for later.
        if (o->f == Automation) p.at = 0;
        points[count++] = p;
        if (o->f == Automation) break;
      }
    }
  }
  // The cursor only moves forward, so gainAt must be called with rising i and relies on the points
  // being in offset order. For 0.2 at 0 and 0.8 at 64, samples 0 to 63 get 0.2 and sample 64
  // onwards gets 0.8.
  int32 next = 0;
  auto gainAt = [&](int32 i) {
    while (next < count && points[next].at <= i) o->gain = points[next++].v;
    return static_cast<float>(o->gain.load());
  };
  for (int32 i = 0; i < n; ++i) {
    // Fetched once per sample, outside the channel loops, so all channels change gain on the same
    // sample.
    const float g = gainAt(i);
    for (int32 b = 0; b < d->numOutputs && d->outputs; ++b) {
      AudioBusBuffers& out = d->outputs[b];
      if (!out.channelBuffers32) continue;
      for (int32 c = 0; c < out.numChannels; ++c) {
        float* dst = out.channelBuffers32[c];
        if (!dst) continue;
        // Stays null when the input has no matching bus or channel; the output channel is then
        // filled with silence rather than left unwritten.
        const float* src = nullptr;
        if (b < d->numInputs && d->inputs && d->inputs[b].channelBuffers32 &&
            c < d->inputs[b].numChannels) {
          src = d->inputs[b].channelBuffers32[c];
        }
        // Reads the input sample before writing the output one, so both may be the same buffer.
        // NaN and infinity become silence.
        const float x = src && std::isfinite(src[i]) ? src[i] : 0.0f;
        dst[i] = x * g;
      }
    }
  }
  while (next < count) o->gain = points[next++].v;  // points at or beyond the end
  return kResultOk;
}
uint32 p_tail(IAudioProcessor*) noexcept { return 0; }
constexpr IAudioProcessorVtbl kProcessor = {
    .queryInterface = p_query,
    .addRef = p_addRef,
    .release = p_release,
    .setBusArrangements = p_setArrangements,
    .getBusArrangement = p_getArrangement,
    .canProcessSampleSize = p_canProcess,
    .getLatencySamples = p_latency,
    .setupProcessing = p_setup,
    .setProcessing = p_setProcessing,
    .process = p_process,
    .getTailSamples = p_tail,
};

// ---- IEditController: one parameter, "Gain", plain 0 ... 10 ----

tresult e_query(IEditController* self, const char* iid, void** obj) noexcept {
  return query(of(self), iid, obj);
}
uint32 e_addRef(IEditController* self) noexcept { return addRef(of(self)); }
uint32 e_release(IEditController* self) noexcept { return release(of(self)); }
tresult e_initialize(IEditController*, FUnknown*) noexcept { return kResultOk; }
tresult e_terminate(IEditController*) noexcept { return kResultOk; }
tresult e_setComponentState(IEditController* self, IBStream* s) noexcept {
  return loadState(of(self), s);
}
tresult e_setState(IEditController* self, IBStream* s) noexcept { return loadState(of(self), s); }
tresult e_getState(IEditController* self, IBStream* s) noexcept { return saveState(of(self), s); }
int32 e_paramCount(IEditController*) noexcept { return 1; }
tresult e_paramInfo(IEditController*, int32 index, ParameterInfo* info) noexcept {
  if (index != 0 || !info) return kResultFalse;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  put(info->title, "Gain");
  put(info->shortTitle, "Gain");
  info->stepCount = 0;
  // Plain 5, and the same value a new object's gain starts with.
  info->defaultNormalizedValue = 0.5;
  info->unitId = kRootUnitId;
  info->flags = kCanAutomate;
  return kResultOk;
}
// Nine decimals keep the text close enough to convert back: 0.25 gives "2.500000000", which
// e_fromString turns into 0.25 again.
tresult e_toString(IEditController*, ParamID id, ParamValue v, char16_t* out) noexcept {
  if (id != 0) return kResultFalse;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", v * 10);
  if (out) put(out, buf);
  return kResultOk;
}
// The whole text must be a number: "5 dB" stops strtod at the space and is refused. Numbers out of
// range are clamped, so "25" gives 2.5 and then 1.
tresult e_fromString(IEditController*, ParamID id, char16_t* text, ParamValue* v) noexcept {
  if (id != 0 || !text || !v) return kResultFalse;
  char buf[129];
  size_t i = 0;
  // Characters beyond ASCII become '?', which strtod does not accept, so they refuse the text
  // instead of being cut to some other character. The buffer has one place more than the limit,
  // for the terminator.
  for (; i < 128 && text[i]; ++i) buf[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
  buf[i] = 0;
  char* end = nullptr;
  double plain = std::strtod(buf, &end);
  if (end == buf || *end != 0 || !std::isfinite(plain)) return kResultFalse;
  *v = std::clamp(plain / 10, 0.0, 1.0);
  return kResultOk;
}
ParamValue e_toPlain(IEditController*, ParamID id, ParamValue v) noexcept {
  return id == 0 ? v * 10 : v;
}
// The inverse of e_toPlain: 0.5 becomes 5 and 5 / 10 is 0.5 again. In the Conversions class 5 / 5
// gives 1, so the round trip fails. Unknown IDs pass through unchanged in both.
ParamValue e_toNormalized(IEditController* self, ParamID id, ParamValue plain) noexcept {
  if (id != 0) return plain;
  // The broken one divides by another range than it multiplies with.
  return plain / (of(self)->f == Conversions ? 5 : 10);
}
ParamValue e_get(IEditController* self, ParamID id) noexcept {
  return id == 0 ? of(self)->gain.load() : 0;
}
// Tests for finite values before clamping, because std::clamp lets NaN through, and a gain of NaN
// would be saved into a state that loadState refuses.
tresult e_set(IEditController* self, ParamID id, ParamValue v) noexcept {
  object* o = of(self);
  if (id != 0) return kResultFalse;
  // The broken one accepts the value and keeps the old one.
  if (o->f != SetGet && std::isfinite(v)) o->gain = std::clamp(v, 0.0, 1.0);
  return kResultOk;
}
// Adds the new reference before giving back the old one, so setting the same handler again cannot
// drop its last reference in between. Null just clears the handler.
tresult e_handler(IEditController* self, IComponentHandler* h) noexcept {
  object* o = of(self);
  auto* next = reinterpret_cast<FUnknown*>(h);
  if (next) next->lpVtbl->addRef(next);
  if (o->handler) o->handler->lpVtbl->release(o->handler);
  o->handler = next;
  return kResultOk;
}
IPlugView* e_createView(IEditController*, FIDString) noexcept { return nullptr; }
constexpr IEditControllerVtbl kController = {
    .queryInterface = e_query,
    .addRef = e_addRef,
    .release = e_release,
    .initialize = e_initialize,
    .terminate = e_terminate,
    .setComponentState = e_setComponentState,
    .setState = e_setState,
    .getState = e_getState,
    .getParameterCount = e_paramCount,
    .getParameterInfo = e_paramInfo,
    .getParamStringByValue = e_toString,
    .getParamValueByString = e_fromString,
    .normalizedParamToPlain = e_toPlain,
    .plainParamToNormalized = e_toNormalized,
    .getParamNormalized = e_get,
    .setParamNormalized = e_set,
    .setComponentHandler = e_handler,
    .createView = e_createView,
};

// ---- The factory ----

tresult f_query(IPluginFactory* self, const char* iid, void** obj) noexcept {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (iid && (iidEquals(iid, IID_FUnknown) || iidEquals(iid, IID_IPluginFactory))) {
    *obj = self;
    return kResultOk;
  }
  return kNoInterface;
}
// The factory is a static object, so nothing is counted: f_query hands it out without adding a
// reference, and releasing it never destroys it.
uint32 f_ref(IPluginFactory*) noexcept { return 1; }
tresult f_info(IPluginFactory*, PFactoryInfo* info) noexcept {
  if (!info) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->vendor, "Arvexo");
  info->flags = kUnicode;
  return kResultOk;
}
int32 f_count(IPluginFactory*) noexcept { return kFaults; }
// The record is cleared before the index is checked, so an index out of range leaves zeroes rather
// than old data.
tresult f_classInfo(IPluginFactory*, int32 index, PClassInfo* info) noexcept {
  if (!info) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  if (index < 0 || index >= kFaults) return kResultFalse;
  classID(index, info->cid);
  info->cardinality = kManyInstances;
  std::strcpy(info->category, kVstAudioEffectClass);
  std::strcpy(info->name, kNames[index]);
  return kResultOk;
}
tresult f_create(IPluginFactory*, FIDString cid, FIDString iid, void** obj) noexcept {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  for (int i = 0; i < kFaults; ++i) {
    char id[16];
    classID(i, id);
    if (std::memcmp(id, cid, 16) != 0) continue;
    auto* o = new object;
    o->comp = {&kComponent, o};
    o->proc = {&kProcessor, o};
    o->ctrl = {&kController, o};
    o->f = static_cast<fault>(i);
    tresult r = query(o, iid, obj);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1, which is
    // the host's; after a failed one it goes from 1 to 0 and the object is deleted, with *obj
    // still null.
    release(o);
    return r == kResultOk ? kResultOk : kNoInterface;
  }
  return kNoInterface;
}
constexpr IPluginFactoryVtbl kFactory = {
    .queryInterface = f_query,
    .addRef = f_ref,
    .release = f_ref,
    .getFactoryInfo = f_info,
    .countClasses = f_count,
    .getClassInfo = f_classInfo,
    .createInstance = f_create,
};
// A single table pointer, the layout the host expects behind an IPluginFactory pointer, which is
// what makes the cast in GetPluginFactory work.
struct {
  const IPluginFactoryVtbl* vtbl;
} gFactory{&kFactory};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  return reinterpret_cast<IPluginFactory*>(&gFactory);
}
