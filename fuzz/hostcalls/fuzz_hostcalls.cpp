// Host calls as a fuzzer sees them: the input is a program of host calls with arguments,
// run on real instances of Kelvo-Swivet and of every class of the test bundle, loaded with
// dlopen as a host loads them. Orders may be invalid (process before set-up, terminate
// twice, state calls while processing), values hostile (NaN, infinities, huge and negative
// sizes, unknown IDs, lying streams), and pointers null wherever the interface allows it.
// Every pointer the program hands over is valid for what it claims, as the ABI requires.
//
// Beyond "no crash, no leak, no sanitizer report": no call may keep a reference on a host
// stream, and once an instance and its views are released the plug-in holds no reference
// on the host's component handler or plug frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "ref.h"
#include "streams.h"
#include "text.h"

namespace {

using namespace arvexo;
using namespace arvexo::host;

// Aborting turns a broken rule into a crash, which is what makes the fuzzer keep the input that
// caused it.
[[noreturn]] void bug(const char* what) {
  std::fprintf(stderr, "fuzz_hostcalls: %s\n", what);
  std::abort();
}

// With ARVEXO_FUZZ_TRACE set, each run prints the calls it makes and their results, to
// read what a seed or a reproducer does: fuzz_hostcalls FILE with the variable set.
bool gTrace = false;

// Hands the result back unchanged, so a call can be wrapped in place, even inside a condition.
vst3::tresult traced(const char* call, vst3::tresult result) {
  if (gTrace) std::fprintf(stderr, "  %s -> %d\n", call, static_cast<int>(result));
  return result;
}

// ---- Reading the program ----

class program {
 public:
  // Borrows the fuzzer's buffer without copying it, so the data must outlive the reader.
  program(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool more() const { return n_ > 0; }
  // Past the end it yields 0 instead of failing. The readers built on it therefore work on a
  // cut-off program, and a step that has begun can finish with zeros.
  uint8_t u8() {
    if (!n_) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | (uint32_t{u16()} << 16)); }
  uint64_t u64() { return u32() | (uint64_t{u32()} << 32); }
  bool flag() { return u8() & 1; }
  // Returns at most what is left, so the result may be shorter than asked, or empty. Callers have
  // to use its size, not n.
  std::vector<uint8_t> bytes(size_t n) {
    n = std::min(n, n_);
    std::vector<uint8_t> v(p_, p_ + n);
    p_ += n;
    n_ -= n;
    return v;
  }

  // Bytes below 240 pick a boundary value by their low four bits; the rest take a raw 32-bit
  // number. For example 29 gives 29 % 16 = 13, which is INT32_MIN. One byte is thus enough to
  // reach an extreme.
  int32_t Int() {
    static constexpr int32_t table[] = {0,    1,    -1,   2,     16,        64,        256, 512,
                                        1024, 4096, 8192, 65536, INT32_MAX, INT32_MIN, 7,   100};
    uint8_t b = u8();
    if (b >= 240) return static_cast<int32_t>(u32());
    return table[b % 16];
  }
  // Three ranges of the first byte: below 128 the table of special values, 128 to 239 an even
  // spread over 0 to 1 (239 gives 111 / 111 = 1), and from 240 any 64-bit pattern.
  double Double() {
    static const double table[] = {0,
                                   1,
                                   0.5,
                                   -0.0,
                                   -1,
                                   2,
                                   1e-300,
                                   1e300,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::denorm_min(),
                                   0.25,
                                   0.75,
                                   1 - 1e-16,
                                   360};
    uint8_t b = u8();
    if (b >= 240) {
      uint64_t bits = u64();
      double d;
      // Copying the bytes is the defined way to read an integer's bits as a double. Any pattern
      // may result, including NaNs.
      std::memcpy(&d, &bits, 8);
      return d;
    }
    if (b >= 128) return (b - 128) / 111.0;
    return table[b % 16];
  }
  float Float() { return static_cast<float>(Double()); }
  double Rate() {
    static const double table[] = {44100,
                                   48000,
                                   96000,
                                   8000,
                                   1,
                                   0,
                                   -48000,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   1e9,
                                   1234.5678,
                                   384000,
                                   22050,
                                   192000,
                                   1e-9,
                                   88200};
    // From 240 on the choice passes to Double(), which reads at least one more byte.
    uint8_t b = u8();
    if (b >= 240) return Double();
    return table[b % 16];
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// ---- The bundles ----

struct classRef {
  // Not owned: modules() holds the Module, and its unique_ptr keeps the address steady while that
  // vector grows.
  const Module* module;
  std::array<uint8_t, 16> cid;
};

// Filled once by LLVMFuzzerInitialize and shared by all runs, so the bundles are not loaded again
// for each input.
std::vector<std::unique_ptr<Module>>& modules() {
  static std::vector<std::unique_ptr<Module>> m;
  return m;
}
std::vector<classRef>& classes() {
  static std::vector<classRef> c;
  return c;
}

// ---- One run: instances, their host objects, saved states ----

struct instance {
  // comp, proc and ctrl are three interfaces queried from one object, and the Refs hold them
  // together until the instance is dropped.
  Ref<vst3::IComponent> comp;
  Ref<vst3::IAudioProcessor> proc;
  Ref<vst3::IEditController> ctrl;
  std::vector<uint32_t> ids;  // parameter IDs as the plug-in lists them
};

// The state of one fuzz input: at most one instance with its views, the host objects given to it,
// and states saved along the way that later steps load again. Nothing passes to the next input, so
// a failing input can be replayed by itself.
struct run {
  // Host objects live longer than anything that may hold them.
  std::deque<ComponentHandler> handlers;
  // A deque, like handlers, because emplace_back leaves existing elements where they are. The
  // plug-in holds their addresses, which growth of a vector could make invalid.
  std::deque<PlugFrame> frames;
  std::vector<Ref<vst3::IPlugView>> views;
  std::unique_ptr<instance> inst;
  std::vector<std::vector<uint8_t>> states;
  // Flood points the program may still send (see flood), so that a run stays well inside
  // the time limit however many floods a program holds.
  size_t floodBudget = size_t{1} << 21;

  // The order matters: views and instance go first, as they may rightly hold host objects until
  // then. After that, a handler or frame whose count is not the host's own single reference was
  // leaked or released too often.
  ~run() {
    views.clear();
    inst.reset();
    for (const auto& h : handlers) {
      if (h.OverReleased() || h.RefCount() != 1)
        bug("the plug-in holds or over-released a component handler");
    }
    for (const auto& f : frames) {
      if (f.OverReleased() || f.RefCount() != 1)
        bug("the plug-in holds or over-released a plug frame");
    }
  }
};

// Replaces the current instance. Views go before the component they came from, and both go before
// the new object is made. If creation fails, r.inst stays empty and the next step tries again.
void create(run& r, size_t index) {
  r.views.clear();
  r.inst.reset();
  // The remainder maps any byte to a class. The list is not empty here, since LLVMFuzzerInitialize
  // aborts otherwise.
  const auto& c = classes()[index % classes().size()];
  void* obj = nullptr;
  auto* f = c.module->factory();
  const auto result = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(c.cid.data()),
                                                vst3::tuidPtr(vst3::IID_IComponent), &obj);
  if (gTrace)
    std::fprintf(stderr, "  createInstance(class %zu) -> %d\n", index % classes().size(),
                 static_cast<int>(result));
  if (result != vst3::kResultOk || !obj) return;
  auto in = std::make_unique<instance>();
  // createInstance returns the object with one reference for the caller, and the Ref takes that
  // one over.
  in->comp = Ref<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(obj));
  in->proc = in->comp.query<vst3::IAudioProcessor>(vst3::IID_IAudioProcessor);
  in->ctrl = in->comp.query<vst3::IEditController>(vst3::IID_IEditController);
  // Later steps use proc and ctrl without a null check, so a class without either interface is
  // reported right here.
  if (!in->proc || !in->ctrl) bug("a component without IAudioProcessor or IEditController");
  r.inst = std::move(in);
}

// Rebuilds the list from what the plug-in reports now. The cap of 4096 bounds the work if the
// count is absurd, a negative count leaves the list empty, and an index whose query fails is
// skipped.
void refreshIDs(instance& in) {
  in.ids.clear();
  auto* c = in.ctrl.get();
  const int32_t n = c->lpVtbl->getParameterCount(c);
  for (int32_t i = 0; i < n && i < 4096; ++i) {
    vst3::ParameterInfo pi{};
    if (c->lpVtbl->getParameterInfo(c, i, &pi) == vst3::kResultOk) in.ids.push_back(pi.id);
  }
}

// Most first bytes give a known ID, so calls reach real parameters: below 160 picks from the list,
// 160 to 249 from the table, and 250 up takes a raw ID. With no known IDs the low bytes use the
// table too. For example 170 gives 170 % 6 = 2, which is 0x80000000.
uint32_t pickID(program& p, const instance& in) {
  uint8_t b = p.u8();
  if (b < 160 && !in.ids.empty()) return in.ids[b % in.ids.size()];
  static constexpr uint32_t table[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0, 1, 1000};
  if (b >= 250) return p.u32();
  return table[b % 6];
}

// A host stream with the misbehaviours the program asks for.
void configure(program& p, HostStream& s) {
  // One bit per misbehaviour, so they combine freely. Arguments are read only for the bits that
  // are set, which keeps programs with well-behaved streams short.
  const uint8_t f = p.u8();
  if (f & 1) s.seekable = false;
  // 1 to 64, so this setting is not 0, whereas maxWrite on the next line can be.
  if (f & 2) s.maxRead = 1 + p.u8() % 64;
  if (f & 4) s.maxWrite = p.u8() % 64;
  if (f & 8)
    s.FailOn(static_cast<HostStream::Op>(p.u8() % 4),
             p.flag() ? vst3::kResultFalse : vst3::kInternalError, p.u8() % 4);
  if (f & 16) s.readCountBias = static_cast<int8_t>(p.u8());
  if (f & 32) s.reportedEnd = p.flag() ? int64_t{1} << 40 : p.u8();
  // May start at the end or one byte beyond it: with 10 bytes of data the remainder by 12 gives 0
  // to 11.
  if (f & 64) s.pos = p.u8() % (s.data.size() + 2);
}

// Bytes for a state load. Changed copies of states the plug-in saved itself get further into its
// parser than raw bytes, which are used when the low two bits are 0 or nothing has been saved yet.
std::vector<uint8_t> stateSource(program& p, run& r) {
  const uint8_t how = p.u8();
  std::vector<uint8_t> bytes;
  if ((how & 3) != 0 && !r.states.empty()) {
    // A copy, so the saved state stays intact for later loads.
    bytes = r.states[p.u8() % r.states.size()];
    // Flip, cut or extend the saved state.
    if (how & 4 && !bytes.empty())
      bytes[p.u16() % bytes.size()] ^= static_cast<uint8_t>(1u << (p.u8() % 8));
    // The remainder by size + 1 gives 0 to size, so this shortens or keeps the state and does not
    // extend it.
    if (how & 8) bytes.resize(p.u16() % (bytes.size() + 1));
    if (how & 16) {
      auto extra = p.bytes(p.u8());
      bytes.insert(bytes.end(), extra.begin(), extra.end());
    }
  } else {
    bytes = p.bytes(p.u16() % 2048);
  }
  return bytes;
}

// Must run right after the call while the stream still exists: the stream is a local of its step,
// and a reference kept beyond that would dangle.
void checkStream(const HostStream& s) {
  if (s.ExtraRefs() != 0) bug("a state call kept a reference on the host's stream");
}

// ---- The process call ----

// Automation far beyond the plug-in's change list: up to 256 queues of up to 1024 points
// each (262 144 points in one block), spread over the block, for the plug-in's own
// parameters, a few unknown IDs, all-distinct IDs or a mix; the points' offsets and values
// come from a small generator, so the program stays short. Whatever the host sends, the
// block must cost time in proportion to its points. Takes the points from budget; returns
// how many it added.
size_t flood(program& p, const instance& in, ParameterChanges& changes, int32_t n, size_t& budget) {
  const int queues = 1 + p.u8();
  // The budget is shared out over the queues. It starts at 2^21 points, enough for eight floods of
  // 256 queues with 1024 points. Once it is used up points is 0, so queues are still added but
  // stay empty, and the division by points below is not reached.
  const int points =
      static_cast<int>(std::min<size_t>(1 + p.u16() % 1024, budget / static_cast<size_t>(queues)));
  const uint8_t mode = p.u8();
  // The lowest bit is set because the shift-and-xor generator would stay at 0 for good if it
  // started there.
  uint32_t x = p.u32() | 1;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  // At least 1, so that with an empty or negative block the regular offsets are all 0.
  const int64_t span = std::max(n, 1);
  for (int q = 0; q < queues; ++q) {
    uint32_t id = 0;
    switch (mode % 4) {
      case 0:
        id = in.ids.empty() ? 0 : in.ids[static_cast<size_t>(q) % in.ids.size()];
        break;
      case 1:
        // mode sets how many IDs the queues share: mode 1 puts all queues on ID 1000, and mode 253
        // spreads them over 253 / 4 + 1 = 64 IDs. Several queues for one parameter are thus
        // common.
        id = 1000 + static_cast<uint32_t>(q) % (1u + mode / 4u);
        break;
      case 2:
        // Multiplying by an odd number is one-to-one in 32 bits, so no two queues share an ID.
        id = static_cast<uint32_t>(q) * 2654435761u;
        break;
      default:
        // About a quarter of the queues take an ID from 0 to 63, whether known or not; the others
        // take one of the plug-in's own, if it has any.
        id = (next() & 3) == 0 || in.ids.empty() ? next() % 64 : in.ids[next() % in.ids.size()];
        break;
    }
    auto& queue = changes.AddQueue(id);
    queue.points.reserve(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
      const uint32_t r = next();
      // Ascending offsets across the block, with now and then one outside it.
      int32_t offset = static_cast<int32_t>(k * span / points);
      // About one point in 64 falls outside: at -256 to -1, or at n to n + 255. These points also
      // break the ascending order.
      if ((r & 63) == 0)
        offset = (r & 64) ? -1 - static_cast<int32_t>(r >> 24) : n + static_cast<int32_t>(r >> 24);
      // Values run from 0 to 1 in steps of a thousandth. The NaN case needs low bits that the
      // out-of-block case excludes, so NaNs come with regular offsets.
      const double value =
          (r & 1023) == 1 ? std::numeric_limits<double>::quiet_NaN() : (r >> 8) % 1001 / 1000.0;
      queue.AddPoint(offset, value);
    }
  }
  const size_t added = static_cast<size_t>(queues) * static_cast<size_t>(points);
  // Cannot wrap below zero, because points is at most budget / queues.
  budget -= added;
  return added;
}

// Builds one process call from the program. The buffers, lists and texts are locals that own their
// memory until the call has returned, and the structures given to the plug-in merely point into
// them.
void process(program& p, instance& in, size_t& floodBudget) {
  const uint8_t flags = p.u8(), more = p.u8();
  int32_t n = p.u16() % 4097;
  if (more & 1) n = (more & 2) ? -1 : INT32_MIN;  // negative counts, with no samples behind them
  // One frame more than needed, so a block of 0 samples, or a negative count, still has real
  // channel pointers.
  const size_t frames = static_cast<size_t>(std::max(n, 0)) + 1;
  const bool wide = flags & 128;  // 64-bit buffers, declared as such
  const int32_t numIn = p.u8() % 3, numOut = p.u8() % 3;

  // Deques, because the addresses of earlier channels and pointer tables are already in use when
  // later ones are added.
  std::deque<std::vector<float>> f32;
  std::deque<std::vector<double>> f64;
  std::deque<std::vector<void*>> tables;
  // One spare entry, so data() points to a real element even with no buses.
  std::vector<vst3::AudioBusBuffers> ins(static_cast<size_t>(numIn) + 1),
      outs(static_cast<size_t>(numOut) + 1);
  const uint8_t fill = p.u8();
  auto sample = [&](size_t i) -> double {
    switch (fill % 6) {
      case 0:
        return 0;
      case 1:
        return std::sin(static_cast<double>(i));
      case 2:
        return std::numeric_limits<double>::quiet_NaN();
      case 3:
        return std::numeric_limits<double>::infinity();
      case 4:
        return std::numeric_limits<float>::denorm_min();
      default:
        // Far above any audio level, up to 6e30, yet finite as a float: sums and products inside
        // the plug-in may overflow from here.
        return (i % 7) * 1e30;
    }
  };
  auto makeBus = [&](vst3::AudioBusBuffers& b, bool input) {
    // One byte shapes the bus: the low two bits give 0 to 3 channels, 16 claims silence whatever
    // the samples hold, 32 leaves the second channel null, and 64 withholds the whole channel
    // table.
    const uint8_t bf = p.u8();
    const int32_t channels = bf % 4;
    b.numChannels = channels;
    b.silenceFlags = (bf & 16) ? ~uint64_t{0} : 0;
    auto& t = tables.emplace_back(static_cast<size_t>(channels), nullptr);
    for (int32_t c = 0; c < channels; ++c) {
      if ((bf & 32) && c == 1) continue;  // a null channel pointer
      if (wide) {
        auto& v = f64.emplace_back(frames);
        // Output channels keep the zeros they were created with; the fill pattern is for inputs.
        if (input)
          for (size_t i = 0; i < frames; ++i) v[i] = sample(i);
        t[static_cast<size_t>(c)] = v.data();
      } else {
        auto& v = f32.emplace_back(frames);
        if (input)
          for (size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(sample(i));
        t[static_cast<size_t>(c)] = v.data();
      }
    }
    // In VST3 the 32-bit and 64-bit channel tables share one union, so this field carries the
    // double buffers too, and symbolicSampleSize says how to read them.
    b.channelBuffers32 = (bf & 64) || channels == 0 ? nullptr : reinterpret_cast<float**>(t.data());
  };
  for (int32_t i = 0; i < numIn; ++i) makeBus(ins[static_cast<size_t>(i)], true);
  for (int32_t i = 0; i < numOut; ++i) makeBus(outs[static_cast<size_t>(i)], false);

  ParameterChanges changes, outChanges;
  size_t points = 0;
  if (flags & 8) {
    const uint8_t cf = p.u8();
    for (int q = 0, nq = cf % 5; q < nq; ++q) {
      if (p.u8() % 8 == 0) {
        changes.AddNullQueue();
        continue;
      }
      auto& queue = changes.AddQueue(pickID(p, in));
      for (int k = 0, np = p.u8() % 6; k < np; ++k) {
        // Below 200 the byte is scaled into the block, so 100 with 256 samples gives offset 128.
        // From 200 up the offset is an arbitrary Int(). Nothing sorts the points, so they may
        // arrive out of order.
        const uint8_t ob = p.u8();
        int32_t offset = ob < 200
                             ? static_cast<int32_t>(ob * static_cast<int64_t>(std::max(n, 1)) / 200)
                             : p.Int();
        queue.AddPoint(offset, p.Double());
        ++points;
      }
      // Switches that make the queue contradict itself after its points are in: a point that
      // fails, a count from 0 to 8 in place of the real one, and missing methods.
      const uint8_t qf = p.u8();
      if (qf & 1) queue.failPoint = qf % 3;
      if (qf & 2) queue.pointCountOverride = qf % 9;
      if (qf & 4) queue.table.getPoint = nullptr;
      if (qf & 8) queue.table.getPointCount = nullptr;
      if (qf & 16) queue.noTable = true;
    }
    if (cf & 16) points += flood(p, in, changes, n, floodBudget);
    if (cf & 32) changes.table.getParameterData = nullptr;
    if (cf & 64) changes.table.getParameterCount = nullptr;
    if (cf & 128) changes.noTable = true;
  }

  EventList inputEvents, outputEvents;
  // The events store raw pointers into these containers. A deque does not move its elements, which
  // matters most for the texts: a short string may keep its characters inside the object, so
  // moving it would move them.
  std::deque<std::vector<uint8_t>> payloads;
  std::deque<std::u16string> texts;
  if (flags & 16) {
    for (int k = 0, ne = p.u8() % 6; k < ne; ++k) {
      vst3::Event e;
      // Event holds a union, so all its bytes are cleared: whichever member the plug-in reads, it
      // finds no indeterminate data.
      std::memset(&e, 0, sizeof e);
      e.busIndex = p.u8() % 4 == 0 ? p.Int() : 0;
      // Usually a second byte is scaled into the block: 128 with 512 samples gives 256, and the
      // result stays below the block length. Otherwise the offset is an arbitrary Int().
      e.sampleOffset =
          p.u8() < 220 ? static_cast<int32_t>(p.u8() * static_cast<int64_t>(std::max(n, 1)) / 256)
                       : p.Int();
      e.type = static_cast<uint16_t>(p.u8() % 10);
      e.flags = p.u8();
      switch (e.type) {
        case vst3::kNoteOnEvent:
          // Channels run from -2 to 17, past both ends of the valid 0 to 15. Pitch is one byte, so
          // it can exceed 127.
          e.noteOn = {static_cast<int16_t>(p.u8() % 20 - 2),
                      static_cast<int16_t>(p.u8()),
                      p.Float(),
                      p.Float(),
                      p.Int(),
                      p.Int()};
          break;
        case vst3::kNoteOffEvent:
          e.noteOff = {static_cast<int16_t>(p.u8() % 20 - 2), static_cast<int16_t>(p.u8()),
                       p.Float(), p.Int(), p.Float()};
          break;
        case vst3::kDataEvent: {
          auto& b = payloads.emplace_back(p.bytes(p.u8()));
          // The size is what bytes() really returned, not what was asked for, so the pointer is
          // valid for all of it. An empty payload has size 0 and a null pointer.
          e.data = {static_cast<uint32_t>(b.size()), p.u8() % 2u, b.empty() ? nullptr : b.data()};
          break;
        }
        case vst3::kNoteExpressionTextEvent: {
          auto& t = texts.emplace_back(p.u8() % 12, u'x');
          e.noteExpressionText = {p.u32(), p.Int(), static_cast<uint32_t>(t.size()), t.c_str()};
          break;
        }
        case vst3::kChordEvent: {
          auto& t = texts.emplace_back(p.u8() % 12, u'c');
          e.chord = {static_cast<int16_t>(p.u8()), static_cast<int16_t>(p.u8()),
                     static_cast<int16_t>(p.u16()), static_cast<uint16_t>(t.size()), t.c_str()};
          break;
        }
        case vst3::kScaleEvent: {
          auto& t = texts.emplace_back(p.u8() % 12, u's');
          e.scale = {static_cast<int16_t>(p.u8()), static_cast<int16_t>(p.u16()),
                     static_cast<uint16_t>(t.size()), t.c_str()};
          break;
        }
        default: {
          // The payloads without pointers (poly pressure, note expression values, unknown
          // types) take raw bytes.
          auto raw = p.bytes(16);
          if (!raw.empty())
            std::memcpy(&e.noteExpressionValue, raw.data(),
                        std::min(raw.size(), sizeof e.noteExpressionValue));
          break;
        }
      }
      inputEvents.Add(e);
    }
    if (p.u8() % 8 == 0) inputEvents.failEvent = 0;
  }
  // Either a tiny list of 0 to 3 events, to see the plug-in cope with a full output, or ample
  // room. The reserve that follows covers the larger case, so storing up to 4096 events does not
  // reallocate.
  outputEvents.capacity = (more & 4) ? p.u8() % 4 : 4096;
  outputEvents.events.reserve(4096);

  vst3::ProcessContext ctx{};
  // Without a context the program's bytes are not spent on one. With one, state bits and values
  // are independent, so a field may be flagged as valid and hold a NaN or a zero.
  if (!(flags & 4)) {
    ctx.state = p.u32();
    ctx.sampleRate = p.Rate();
    ctx.projectTimeSamples = static_cast<int64_t>(p.u64());
    ctx.tempo = p.Double();
    ctx.timeSigNumerator = p.Int();
    ctx.timeSigDenominator = p.Int();
    ctx.projectTimeMusic = p.Double();
    ctx.barPositionMusic = p.Double();
    ctx.cycleStartMusic = p.Double();
    ctx.cycleEndMusic = p.Double();
    ctx.samplesToNextClock = p.Int();
    ctx.continousTimeSamples = static_cast<int64_t>(p.u64());
  }

  vst3::ProcessData d{};
  d.processMode = p.u8() % 4;
  // Without wide the size may be any of 0 to 2, but 64-bit is then replaced by the invalid 2:
  // reading doubles from float buffers would run past their end, and the harness would be at
  // fault.
  d.symbolicSampleSize = wide ? vst3::kSample64 : ((more & 8) ? p.u8() % 3 : vst3::kSample32);
  if (d.symbolicSampleSize == vst3::kSample64 && !wide)
    d.symbolicSampleSize = 2;  // never 64-bit over float buffers
  d.numSamples = n;
  d.numInputs = numIn;
  d.numOutputs = numOut;
  // The counts above keep their values when the arrays are null, so the plug-in has to check
  // pointers and counts separately.
  d.inputs = (flags & 1) ? nullptr : ins.data();
  d.outputs = (flags & 2) ? nullptr : outs.data();
  d.inputParameterChanges = (flags & 8) ? changes.get() : nullptr;
  d.outputParameterChanges = (flags & 64) ? outChanges.get() : nullptr;
  d.inputEvents = (flags & 16) ? inputEvents.get() : nullptr;
  d.outputEvents = (flags & 32) ? outputEvents.get() : nullptr;
  d.processContext = (flags & 4) ? nullptr : &ctx;
  // Tables that lack methods or are missing altogether, as process_data's switches make them.
  static thread_local struct { const void* lpVtbl; } bare{nullptr};
  if ((flags & 8) && changes.noTable)
    d.inputParameterChanges = reinterpret_cast<vst3::IParameterChanges*>(&bare);
  auto* proc = in.proc.get();
  // The result is traced and not judged: refusing a bad call is as good as accepting it. Failures
  // show as crashes, sanitizer reports or wrong reference counts.
  const auto result = proc->lpVtbl->process(proc, &d);
  if (gTrace) {
    std::fprintf(stderr, "  process(%d samples, %zu points, %zu events) -> %d\n", n, points,
                 inputEvents.events.size(), static_cast<int>(result));
  }
}

// ---- Views ----

void viewOp(program& p, run& r) {
  // Without a view the step ends before reading anything more, so the following bytes are taken as
  // the next operation.
  if (r.views.empty()) return;
  const size_t which = p.u8() % r.views.size();
  auto* v = r.views[which].get();
  // Braces evaluate their items from left to right, so the four sides are read in a fixed order.
  // They may be inverted or span the whole integer range.
  auto rect = [&]() { return vst3::ViewRect{p.Int(), p.Int(), p.Int(), p.Int()}; };
  switch (p.u8() % 14) {
    case 0: {
      vst3::ViewRect out{};
      // About one call in eight passes null instead of a rectangle; onSize and checkSizeConstraint
      // below do the same.
      v->lpVtbl->getSize(v, p.u8() % 8 ? &out : nullptr);
      break;
    }
    case 1: {
      vst3::ViewRect rr = rect();
      v->lpVtbl->onSize(v, p.u8() % 8 ? &rr : nullptr);
      break;
    }
    case 2: {
      vst3::ViewRect rr = rect();
      v->lpVtbl->checkSizeConstraint(v, p.u8() % 8 ? &rr : nullptr);
      break;
    }
    case 3:
      v->lpVtbl->canResize(v);
      break;
    case 4: {
      // Real type names, an empty one, one with an extra letter at the end to catch a prefix
      // comparison, and null.
      static const char* const types[] = {vst3::kPlatformTypeX11EmbedWindowID,
                                          vst3::kPlatformTypeHWND, "", "X11EmbedWindowIDx",
                                          nullptr};
      v->lpVtbl->isPlatformTypeSupported(v, types[p.u8() % 5]);
      break;
    }
    case 5: {
      const uint8_t f = p.u8() % 4;
      if (f == 0) {
        v->lpVtbl->setFrame(v, nullptr);
      } else {
        // At most four frames are made per run, and after that the existing ones are reused as
        // they are. A view may get one frame after another and has to give back the earlier one,
        // which ~run checks.
        if (r.frames.size() < 4) {
          auto& fr = r.frames.emplace_back();
          fr.refuseResize = f == 2;
          fr.callOnSize = f != 3;
        }
        v->lpVtbl->setFrame(v, r.frames[p.u8() % r.frames.size()].frame());
      }
      break;
    }
    case 6:
      v->lpVtbl->removed(v);
      break;
    case 7:
      v->lpVtbl->onWheel(v, p.Float());
      break;
    case 8: {
      auto key = static_cast<char16_t>(p.u16());
      auto code = static_cast<int16_t>(p.u16()), mods = static_cast<int16_t>(p.u16());
      if (p.flag())
        v->lpVtbl->onKeyDown(v, key, code, mods);
      else
        v->lpVtbl->onKeyUp(v, key, code, mods);
      break;
    }
    case 9:
      v->lpVtbl->onFocus(v, p.u8());
      break;
    case 10: {
      // The factor is read also from a view without the interface (see unitsAndMidi).
      const float factor = p.Float();
      void* obj = nullptr;
      if (v->lpVtbl->queryInterface(v, vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport),
                                    &obj) == vst3::kResultOk &&
          obj) {
        auto* s = static_cast<vst3::IPlugViewContentScaleSupport*>(obj);
        s->lpVtbl->setContentScaleFactor(s, factor);
        s->lpVtbl->release(s);
      }
      break;
    }
    case 11:
      // Never a real window: only the refusals (no parent, no type) are exercised here.
      v->lpVtbl->attached(v, nullptr, p.flag() ? vst3::kPlatformTypeX11EmbedWindowID : nullptr);
      break;
    case 12:
      // Dropping the Ref releases the view, perhaps without removed() having been called and with
      // a frame still set.
      r.views.erase(r.views.begin() + static_cast<std::ptrdiff_t>(which));
      break;
    default: {
      // Each answer is released through the interface it was asked for (the tables' functions
      // take their own interface type).
      void* obj = nullptr;
      switch (p.u8() % 4) {
        case 0:
          if (v->lpVtbl->queryInterface(v, vst3::tuidPtr(vst3::IID_IPlugView), &obj) ==
                  vst3::kResultOk &&
              obj) {
            static_cast<vst3::IPlugView*>(obj)->lpVtbl->release(static_cast<vst3::IPlugView*>(obj));
          }
          break;
        case 1:
          if (v->lpVtbl->queryInterface(v, vst3::tuidPtr(vst3::IID_FUnknown), &obj) ==
                  vst3::kResultOk &&
              obj) {
            static_cast<vst3::IPlugView*>(obj)->lpVtbl->release(static_cast<vst3::IPlugView*>(obj));
          }
          break;
        case 2:
          if (v->lpVtbl->queryInterface(v, vst3::tuidPtr(vst3::IID_IParameterFinder), &obj) ==
                  vst3::kResultOk &&
              obj) {
            bug("the view claims IParameterFinder, which it does not implement");
          }
          break;
        default:
          if (v->lpVtbl->queryInterface(v, vst3::tuidPtr(vst3::IID_IComponent), &obj) ==
                  vst3::kResultOk &&
              obj) {
            bug("the view claims to be an IComponent");
          }
          break;
      }
      break;
    }
  }
}

// ---- Programs (IUnitInfo) and MIDI mapping ----

// A class without the interface still reads the call's arguments, so that the rest of the
// program means the same on every class.
void unitsAndMidi(program& p, instance& in) {
  // One bit chooses between the unit interface and the MIDI mapping. Arguments are read into
  // locals before the test for the interface, and new cases must keep that order.
  if (p.flag()) {
    auto units = in.comp.query<vst3::IUnitInfo>(vst3::IID_IUnitInfo);
    auto* u = units.get();
    vst3::String128 name{};
    switch (p.u8() % 10) {
      case 0:
        if (u) u->lpVtbl->getUnitCount(u);
        break;
      case 1: {
        vst3::UnitInfo ui{};
        const int32_t index = p.Int();
        if (u) u->lpVtbl->getUnitInfo(u, index, &ui);
        break;
      }
      case 2:
        if (u) u->lpVtbl->getProgramListCount(u);
        break;
      case 3: {
        vst3::ProgramListInfo li{};
        const int32_t index = p.Int();
        if (u) u->lpVtbl->getProgramListInfo(u, index, &li);
        break;
      }
      case 4: {
        const int32_t list = p.Int(), index = p.Int();
        if (u) u->lpVtbl->getProgramName(u, list, index, name);
        break;
      }
      case 5: {
        const int32_t list = p.Int(), index = p.Int();
        if (u) u->lpVtbl->getProgramInfo(u, list, index, "name", name);
        break;
      }
      case 6: {
        const int32_t list = p.Int(), index = p.Int();
        const auto pitch = static_cast<int16_t>(p.u16());
        if (u) u->lpVtbl->getProgramPitchName(u, list, index, pitch, name);
        break;
      }
      case 7: {
        const int32_t unit = p.Int();
        if (u) u->lpVtbl->selectUnit(u, unit);
        break;
      }
      case 8: {
        vst3::UnitID id = 0;
        const int32_t type = p.u8() % 3, dir = p.u8() % 3, bus = p.Int(), channel = p.Int();
        if (u) u->lpVtbl->getUnitByBus(u, type, dir, bus, channel, &id);
        break;
      }
      default: {
        // Up to 255 raw bytes offered as program data. The stream is checked even if the interface
        // is missing, which then passes trivially.
        HostStream s(p.bytes(p.u8()));
        const int32_t list = p.Int(), index = p.Int();
        if (u) u->lpVtbl->setUnitProgramData(u, list, index, s.stream());
        checkStream(s);
        break;
      }
    }
  } else {
    auto map = in.comp.query<vst3::IMidiMapping>(vst3::IID_IMidiMapping);
    vst3::ParamID id = 0;
    const int32_t bus = p.Int();
    const auto channel = static_cast<int16_t>(p.u16()), controller = static_cast<int16_t>(p.u16());
    // About one call in eight passes null for the result.
    const bool out = p.u8() % 8;
    if (map)
      map->lpVtbl->getMidiControllerAssignment(map.get(), bus, channel, controller,
                                               out ? &id : nullptr);
  }
}

// ---- The interpreter ----

// Enough for a whole session in one program: several set-ups, state loads and editor lives.
constexpr int kMaxSteps = 1000;

// Runs one operation: a byte modulo 27 selects it, and it reads its own arguments from the
// program. Operation 26 makes a new instance, as does any operation while there is none, so the
// code after that test can rely on r.inst.
void step(program& p, run& r) {
  const uint8_t op = p.u8() % 27;
  if (gTrace) std::fprintf(stderr, "op %d\n", op);
  if (op == 26 || !r.inst) {
    create(r, p.u8());
    if (r.inst) refreshIDs(*r.inst);
    return;
  }
  instance& in = *r.inst;
  auto* comp = in.comp.get();
  auto* proc = in.proc.get();
  auto* ctrl = in.ctrl.get();
  switch (op) {
    case 0:
      traced("initialize", comp->lpVtbl->initialize(comp, nullptr));
      break;
    case 1:
      traced("terminate", comp->lpVtbl->terminate(comp));
      break;
    case 2:
      // Any byte is passed as the on/off value, so numbers other than 0 and 1 occur. No order
      // between set-up, activation and processing is enforced.
      traced("setActive", comp->lpVtbl->setActive(comp, p.u8()));
      break;
    case 3: {
      vst3::ProcessSetup s{p.u8() % 4, p.u8() % 3, p.Int(), p.Rate()};
      traced("setupProcessing", proc->lpVtbl->setupProcessing(proc, &s));
      break;
    }
    case 4:
      traced("setProcessing", proc->lpVtbl->setProcessing(proc, p.u8()));
      break;
    case 5:
      process(p, in, r.floodBudget);
      break;
    case 6: {
      vst3::BusInfo bi{};
      vst3::MediaType t = p.u8() % 3;
      vst3::BusDirection d = p.u8() % 3;
      comp->lpVtbl->getBusCount(comp, t, d);
      comp->lpVtbl->getBusInfo(comp, t, d, p.Int(), &bi);
      break;
    }
    case 7:
      comp->lpVtbl->activateBus(comp, p.u8() % 3, p.u8() % 3, p.Int(), p.u8());
      break;
    case 8: {
      // Eight entries per side match the largest count below: u8() % 10 - 1 lies between -1 and 8.
      // A count thus cannot point past its array.
      std::vector<vst3::SpeakerArrangement> a(8), b(8);
      for (auto& x : a) x = p.flag() ? 0x3 : p.u64();
      for (auto& x : b) x = p.flag() ? 0x3 : p.u64();
      // Counts within the arrays, or negative; arrays null only with counts below 1.
      int32_t ni = static_cast<int32_t>(p.u8() % 10) - 1,
              no = static_cast<int32_t>(p.u8() % 10) - 1;
      ni = std::min(ni, 8);
      no = std::min(no, 8);
      proc->lpVtbl->setBusArrangements(proc, ni < 1 && p.flag() ? nullptr : a.data(), ni,
                                       no < 1 && p.flag() ? nullptr : b.data(), no);
      break;
    }
    case 9: {
      vst3::SpeakerArrangement a = 0;
      proc->lpVtbl->getBusArrangement(proc, p.u8() % 3, p.Int(), &a);
      break;
    }
    case 10:
      proc->lpVtbl->canProcessSampleSize(proc, p.Int());
      break;
    case 11:
      proc->lpVtbl->getLatencySamples(proc);
      proc->lpVtbl->getTailSamples(proc);
      break;
    case 12:
      comp->lpVtbl->setIoMode(comp, p.Int());
      break;
    case 13: {
      HostStream s;
      configure(p, s);
      // Successful saves go into the pool that stateSource draws from, eight at most per run. They
      // are kept even if the stream was set to misbehave, so truncated states can get in.
      if (traced("getState", comp->lpVtbl->getState(comp, s.stream())) == vst3::kResultOk &&
          r.states.size() < 8) {
        r.states.push_back(s.data);
      }
      checkStream(s);
      break;
    }
    case 14: {
      HostStream s(stateSource(p, r));
      configure(p, s);
      traced("setState", comp->lpVtbl->setState(comp, s.stream()));
      checkStream(s);
      // Read again after the load, so pickID works with the list the plug-in reports now.
      refreshIDs(in);
      break;
    }
    case 15: {
      const uint8_t which = p.u8() % 3;
      // Saving starts with an empty stream and reads no source bytes; the two loading calls get a
      // saved or raw state.
      HostStream s(which == 2 ? std::vector<uint8_t>{} : stateSource(p, r));
      configure(p, s);
      if (which == 0)
        traced("setComponentState", ctrl->lpVtbl->setComponentState(ctrl, s.stream()));
      if (which == 1) traced("controller setState", ctrl->lpVtbl->setState(ctrl, s.stream()));
      if (which == 2 &&
          traced("controller getState", ctrl->lpVtbl->getState(ctrl, s.stream())) ==
              vst3::kResultOk &&
          r.states.size() < 8) {
        r.states.push_back(s.data);
      }
      checkStream(s);
      break;
    }
    case 16: {
      vst3::ParameterInfo pi{};
      ctrl->lpVtbl->getParameterCount(ctrl);
      ctrl->lpVtbl->getParameterInfo(ctrl, p.Int(), &pi);
      break;
    }
    case 17: {
      vst3::String128 s{};
      ctrl->lpVtbl->getParamStringByValue(ctrl, pickID(p, in), p.Double(),
                                          p.u8() % 8 ? s : nullptr);
      break;
    }
    case 18: {
      vst3::String128 s{};
      auto raw = p.bytes(p.u8() % 200);
      std::string text(raw.begin(), raw.end());
      // At most 199 bytes go in, which may be more than the 128 units of the buffer, so both the
      // limit and invalid UTF-8 are exercised.
      toUTF16(s, 128, text);
      if (p.u8() % 16 == 0) {
        // Overwrites all 128 units, the terminator included: 0x41 becomes 0xD841. A reader has to
        // stop at the length of the array by itself.
        for (auto& u : s)
          u = static_cast<char16_t>(0xD800 + (u & 0x3FF));  // unpaired surrogates, no terminator
      }
      double v = 0;
      ctrl->lpVtbl->getParamValueByString(ctrl, pickID(p, in), p.u8() % 8 ? s : nullptr, &v);
      break;
    }
    case 19: {
      const uint32_t id = pickID(p, in);
      ctrl->lpVtbl->normalizedParamToPlain(ctrl, id, p.Double());
      ctrl->lpVtbl->plainParamToNormalized(ctrl, id, p.Double());
      break;
    }
    case 20: {
      const uint32_t id = pickID(p, in);
      ctrl->lpVtbl->setParamNormalized(ctrl, id, p.Double());
      // Reads back the same ID right after setting it, also when the ID is unknown or the value
      // was a NaN.
      ctrl->lpVtbl->getParamNormalized(ctrl, id);
      break;
    }
    case 21: {
      const uint8_t f = p.u8();
      if (f % 4 == 0) {
        ctrl->lpVtbl->setComponentHandler(ctrl, nullptr);
      } else {
        // The bits of f shape a handler only when it is created. From the fifth request on, the
        // four existing ones are reused unchanged. Setting another handler obliges the plug-in to
        // release the earlier one, which ~run checks.
        if (r.handlers.size() < 4) {
          ComponentHandler::Offer o;
          o.handler2 = f & 4;
          o.unitHandler = f & 8;
          o.queryInterface = !(f & 16);
          o.methods = !(f & 32);
          auto& h = r.handlers.emplace_back(o);
          h.setDirtyResult = (f & 64) ? vst3::kResultFalse : vst3::kResultOk;
          h.restartResult = (f & 128) ? vst3::kNotImplemented : vst3::kResultOk;
        }
        ctrl->lpVtbl->setComponentHandler(ctrl, r.handlers[p.u8() % r.handlers.size()].handler());
      }
      break;
    }
    case 22: {
      static const char* const names[] = {vst3::ViewType::kEditor, "Editor", "", nullptr,
                                          "editor\xFF"};
      // Up to three views may be open on one controller at the same time. With three open, no name
      // byte is read.
      if (r.views.size() < 3) {
        auto* v = ctrl->lpVtbl->createView(ctrl, names[p.u8() % 5]);
        if (gTrace) std::fprintf(stderr, "  createView -> %s\n", v ? "a view" : "null");
        // createView returns a view with one reference for the caller, which the Ref takes over.
        if (v) r.views.push_back(Ref<vst3::IPlugView>::adopt(v));
      }
      break;
    }
    case 23:
      viewOp(p, r);
      break;
    case 24:
      unitsAndMidi(p, in);
      break;
    default: {
      // References taken through one face and given back through another; each answer of
      // queryInterface is released through the interface it was asked for.
      void* obj = nullptr;
      const uint8_t which = p.u8() % 6;
      static const vst3::Tuid* const iids[] = {
          &vst3::IID_IComponent, &vst3::IID_IAudioProcessor, &vst3::IID_IEditController,
          &vst3::IID_IUnitInfo,  &vst3::IID_IMidiMapping,    &vst3::IID_IConnectionPoint};
      if (comp->lpVtbl->queryInterface(comp, vst3::tuidPtr(*iids[which]), &obj) !=
              vst3::kResultOk ||
          !obj)
        break;
      // Taken through the controller and given back through the processor at the end of this case.
      // That balances only if all interfaces share one count; separate counts would leak the
      // object or destroy it early. It comes after the break above, so a missing interface leaves
      // nothing unbalanced.
      ctrl->lpVtbl->addRef(ctrl);
      switch (which) {
        case 0:
          static_cast<vst3::IComponent*>(obj)->lpVtbl->release(static_cast<vst3::IComponent*>(obj));
          break;
        case 1:
          static_cast<vst3::IAudioProcessor*>(obj)->lpVtbl->release(
              static_cast<vst3::IAudioProcessor*>(obj));
          break;
        case 2:
          static_cast<vst3::IEditController*>(obj)->lpVtbl->release(
              static_cast<vst3::IEditController*>(obj));
          break;
        case 3:
          static_cast<vst3::IUnitInfo*>(obj)->lpVtbl->release(static_cast<vst3::IUnitInfo*>(obj));
          break;
        case 4:
          static_cast<vst3::IMidiMapping*>(obj)->lpVtbl->release(
              static_cast<vst3::IMidiMapping*>(obj));
          break;
        default:
          static_cast<vst3::IConnectionPoint*>(obj)->lpVtbl->release(
              static_cast<vst3::IConnectionPoint*>(obj));
          break;
      }
      proc->lpVtbl->release(proc);
      break;
    }
  }
}

}  // namespace

// libFuzzer calls this once before the first input. The order of the bundles and of their classes
// fixes which class an index means, so changing it gives existing inputs another meaning.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gTrace = std::getenv("ARVEXO_FUZZ_TRACE") != nullptr;
  for (const char* path : {ARVEXO_KELVO_BUNDLE_PATH, ARVEXO_TEST_BUNDLE_PATH}) {
    auto m = Module::Load(path);
    for (const auto& c : m->Describe().classes) {
      // Other categories are left out because create() asks for an IComponent. The raw pointer
      // stays valid when m is moved into modules() below, since the Module itself does not move.
      if (c.category == vst3::kVstAudioEffectClass) classes().push_back({m.get(), c.cid});
    }
    modules().push_back(std::move(m));
  }
  if (classes().empty()) bug("no classes to fuzz");
  return 0;
}

// One run: the first byte picks the class, and the rest is executed until it is used up or
// kMaxSteps is reached. The reference checks happen in ~run when r goes out of scope, so they
// cover inputs that stop halfway, too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  program p(data, size);
  run r;
  create(r, p.u8());
  if (r.inst) refreshIDs(*r.inst);
  for (int steps = 0; p.more() && steps < kMaxSteps; ++steps) step(p, r);
  return 0;
}
