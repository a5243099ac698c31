#include "arvexo/framework/process/context.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "arvexo/framework/param/registry.h"

namespace arvexo::process {

namespace {

constexpr size_t kMinChanges = 128;
constexpr size_t kMaxChanges = 16384;
constexpr size_t kSampleScratchRoom = 32;
constexpr size_t kEventScratchRoom = 64;

void zero(Channel ch) noexcept {
  if (!ch.empty()) std::memset(ch.data(), 0, ch.size_bytes());
}

// Copies what both channels hold; returns how many samples were written.
size_t copyChannel(Channel from, Channel to) noexcept {
  const size_t n = std::min(from.size(), to.size());
  if (n > 0 && from.data() != to.data()) std::memmove(to.data(), from.data(), n * sizeof(float));
  return n;
}

void passThrough(std::span<const Channel> in, std::span<const Channel> out) noexcept {
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t done = i < in.size() ? copyChannel(in[i], out[i]) : 0;
    zero(out[i].subspan(done));
  }
}

// An odd multiplier for the change index's multiply-shift hash, different for every
// context: splitmix64 over the context's address and a process-wide count.
uint64_t changeHashFor(const void* context) noexcept {
  static std::atomic<uint64_t> made{0};
  uint64_t x = reinterpret_cast<uintptr_t>(context) +
               made.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return (x ^ (x >> 31)) | 1u;
}

}  // namespace

// ---- TransportInfo ----

double TransportInfo::GetSamplesPerBeat(double sampleRate) const noexcept {
  if (!HasTempo || !(Tempo > 0)) return 0;
  return 60.0 / Tempo * sampleRate;
}

double TransportInfo::GetBeatPosition() const noexcept {
  return HasMusicalTime ? ProjectTimeMusic : 0;
}

bool TransportInfo::IsOnBeat(double tolerance) const noexcept {
  if (!HasMusicalTime) return false;
  return std::fabs(ProjectTimeMusic - std::round(ProjectTimeMusic)) <= tolerance;
}

// ---- MultiBusContext ----

void MultiBusContext::ClearAllOutputs() noexcept {
  for (const BusBuffers& b : OutputBuses) {
    for (Channel ch : b.Channels) zero(ch);
  }
}

void MultiBusContext::PassThroughAll() noexcept {
  for (size_t i = 0; i < OutputBuses.size(); ++i) {
    std::span<const Channel> in;
    if (i < InputBuses.size()) in = InputBuses[i].Channels;
    passThrough(in, OutputBuses[i].Channels);
  }
}

std::unique_ptr<MultiBusContext> NewMultiBusContext(Context& context,
                                                    bus::Configuration configuration) {
  auto m = std::make_unique<MultiBusContext>();
  m->Context = &context;
  m->BusConfig = std::move(configuration);
  for (int32_t dir : {bus::Input, bus::Output}) {
    auto& views = dir == bus::Input ? m->inputViews : m->outputViews;
    const int32_t count = m->BusConfig.GetBusCount(bus::Audio, dir);
    views.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      BusBuffers b;
      b.BusInfo = *m->BusConfig.GetBusInfo(bus::Audio, dir, i);
      views.push_back(std::move(b));
    }
  }
  m->InputBuses = m->inputViews;
  m->OutputBuses = m->outputViews;
  return m;
}

// ---- Context ----

size_t ParameterChangeCapacityFor(int32_t maxBlockSize) noexcept {
  const size_t l = maxBlockSize > 0 ? static_cast<size_t>(maxBlockSize) : 0;
  return std::clamp(l, kMinChanges, kMaxChanges);
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry) {
  return NewContext(maxBlockSize, registry, ScratchRoom{});
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry,
                                    const ScratchRoom& scratch) {
  std::unique_ptr<Context> c(new Context());
  const size_t l = maxBlockSize > 0 ? static_cast<size_t>(maxBlockSize) : 0;
  if (scratch.WorkBuffers) {
    c->workBuffer_.assign(l, 0.0f);
    c->tempBuffer_.assign(l, 0.0f);
  }
  if (scratch.Lists) {
    c->sampleIn_.reserve(kSampleScratchRoom);
    c->sampleOut_.reserve(kSampleScratchRoom);
    c->eventScratch_.reserve(kEventScratchRoom);
    c->dispatchScratch_.reserve(kEventScratchRoom);
  }
  c->paramChanges_.resize(ParameterChangeCapacityFor(maxBlockSize));
  c->changeCapacity_ = static_cast<int64_t>(c->paramChanges_.size());
  // Half the list's length rounded up to a power of two: room for the left run of every
  // merge, and two slots or more per list entry.
  c->changeScratch_.resize(std::max<size_t>(std::bit_ceil(c->paramChanges_.size()) / 2, 1));
  const size_t slots = 4 * c->changeScratch_.size();
  c->changeSlotMask_ = slots - 1;
  c->changeHash_ = changeHashFor(c.get());
  c->changeShift_ = 64 - std::countr_zero(slots);
  c->params_ = registry;
  if (registry) {
    for (const auto& p : registry->All()) c->lookup_.emplace_back(p->ID(), p.get());
    std::sort(c->lookup_.begin(), c->lookup_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return c;
}

int Context::GetNumChannels() const noexcept {
  return std::min(NumInputChannels(), NumOutputChannels());
}

void Context::Clear() noexcept {
  for (Channel ch : Output) zero(ch);
}

void Context::CopyInputToOutput() noexcept {
  const size_t n = std::min(Input.size(), Output.size());
  for (size_t i = 0; i < n; ++i) copyChannel(Input[i], Output[i]);
}

void Context::PassThrough() noexcept { passThrough(Input, Output); }

param::Parameter* Context::find(uint32_t id) const noexcept {
  auto it = std::lower_bound(lookup_.begin(), lookup_.end(), id,
                             [](const auto& entry, uint32_t key) { return entry.first < key; });
  return it != lookup_.end() && it->first == id ? it->second : nullptr;
}

double Context::Param(uint32_t id) const {
  if (!params_) return 0;
  if (auto* p = find(id)) return p->GetNormalized();
  return params_->GetNormalized(id).first;
}

double Context::ParamPlain(uint32_t id) const {
  if (!params_) return 0;
  if (auto* p = find(id)) return p->GetPlain();
  return params_->GetPlain(id).first;
}

double Context::PlainToNormalized(uint32_t id, double plain) const {
  if (!params_) return plain;
  if (auto* p = find(id)) return p->Normalize(plain);
  auto [p, ok] = params_->GetOK(id);
  return ok && p ? p->Normalize(plain) : plain;
}

namespace {

// An index slot holds an entry's position in its low bits and, above them, the low bits of
// its parameter ID, so most probes past other IDs need not read the list. The list never
// has more than 2^14 entries; 17 bits of ID keep a slot's value non-negative.
constexpr int kSlotPositionBits = 14;
constexpr uint32_t kSlotTagMask = (1u << 17) - 1;
static_assert((size_t{1} << kSlotPositionBits) >= kMaxChanges);

int32_t slotValue(uint32_t id, size_t position) noexcept {
  return static_cast<int32_t>(((id & kSlotTagMask) << kSlotPositionBits) | position);
}

int32_t slotPosition(int32_t slot) noexcept {
  return slot & ((int32_t{1} << kSlotPositionBits) - 1);
}

}  // namespace

void Context::addPastCapacity(const ParameterChange& change) noexcept {
  // Full: fold the point into the parameter's most recent entry, if it has one.
  if (!changeIndexed_) indexParameterChanges();
  const int32_t slot = changeSlotFor(change.ParamID);
  if (slot < 0) {
    ++droppedCount_;
    return;
  }
  ParameterChange& e = paramChanges_[static_cast<size_t>(slotPosition(slot))];
  e.Value = change.Value;
  e.SampleOffset = change.SampleOffset;
  ++coalescedCount_;
}

int32_t& Context::changeSlotFor(uint32_t id) noexcept {
  // The table has more slots than the list has entries, so an empty slot ends every probe.
  const auto tag = static_cast<int32_t>((id & kSlotTagMask) << kSlotPositionBits);
  const int32_t tagBits = ~((int32_t{1} << kSlotPositionBits) - 1);
  size_t i = static_cast<size_t>((id * changeHash_) >> changeShift_);
  for (;;) {
    int32_t& slot = changeSlot(i);
    if (slot < 0) return slot;
    if ((slot & tagBits) == tag &&
        paramChanges_[static_cast<size_t>(slotPosition(slot))].ParamID == id) {
      return slot;
    }
    i = (i + 1) & changeSlotMask_;
  }
}

void Context::indexParameterChanges() noexcept {
  // Each cell becomes four empty slots, whatever it held before.
  for (ChangeScratch& cell : changeScratch_) cell = ChangeScratch();
  // In list order, so a parameter's later entry replaces its earlier one.
  for (int64_t i = 0; i < changeCount_; ++i) {
    const uint32_t id = paramChanges_[static_cast<size_t>(i)].ParamID;
    changeSlotFor(id) = slotValue(id, static_cast<size_t>(i));
  }
  changeIndexed_ = true;
}

void Context::SortParameterChanges() noexcept {
  changeIndexed_ = false;
  const auto n = static_cast<size_t>(changeCount_);
  ParameterChange* list = paramChanges_.data();
  size_t first = 1;  // the first entry out of order; input already in order costs one pass
  while (first < n && list[first].SampleOffset >= list[first - 1].SampleOffset) ++first;
  if (first >= n) return;

  // Runs of 16 sorted in place by insertion.
  constexpr size_t kRun = 16;
  for (size_t lo = first / kRun * kRun; lo < n; lo += kRun) {
    const size_t hi = std::min(lo + kRun, n);
    for (size_t i = lo + 1; i < hi; ++i) {
      const ParameterChange c = list[i];
      size_t j = i;
      for (; j > lo && c.SampleOffset < list[j - 1].SampleOffset; --j) list[j] = list[j - 1];
      list[j] = c;
    }
  }
  // Merge passes of doubling width, in place: each left run (never longer than half the
  // list rounded up to a power of two) is moved to the scratch cells and merged back.
  ChangeScratch* scratch = changeScratch_.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      const size_t mid = lo + width;
      const size_t hi = std::min(lo + 2 * width, n);
      if (list[mid - 1].SampleOffset <= list[mid].SampleOffset) continue;  // already in order
      // The cell's entry replaces whatever the cell held (index slots or an older entry).
      for (size_t i = 0; i < width; ++i) std::construct_at(&scratch[i].change, list[lo + i]);
      size_t a = 0, b = mid, out = lo;
      // Ties take the left run's entry first, so the sort is stable. The right run is read
      // ahead of where the merge writes, so it needs no copy.
      while (a < width && b < hi) {
        list[out++] =
            list[b].SampleOffset < scratch[a].change.SampleOffset ? list[b++] : scratch[a++].change;
      }
      while (a < width) list[out++] = scratch[a++].change;
    }
  }
}

bool Context::ApplyParameterChange(const ParameterChange& change) const {
  if (!params_) return false;
  if (auto* p = find(change.ParamID)) {
    p->SetNormalizedFromAudio(change.Value);
    return true;
  }
  auto [p, ok] = params_->GetOK(change.ParamID);
  if (!ok || !p) return false;
  p->SetNormalizedFromAudio(change.Value);
  return true;
}

void Context::ResetParameterChanges() noexcept {
  changeIndexed_ = false;
  changeCount_ = 0;
  coalescedCount_ = 0;
  droppedCount_ = 0;
}

void Context::attachBuses(bus::Configuration configuration) {
  Buses = NewMultiBusContext(*this, std::move(configuration));
  for (int32_t dir : {bus::Input, bus::Output}) {
    const auto& views = dir == bus::Input ? Buses->inputViews : Buses->outputViews;
    size_t total = 0;
    for (const BusBuffers& b : views)
      total += b.BusInfo.ChannelCount > 0 ? b.BusInfo.ChannelCount : 0;
    (dir == bus::Input ? inputList_ : outputList_).reserve(total);
  }
}

void Context::prepareBlock(double sampleRate) {
  beginBlock(sampleRate);
  clearChannels();
}

void Context::beginBlock(double sampleRate) noexcept {
  SampleRate = sampleRate;
  ResetParameterChanges();
  ClearAllEvents();
}

void Context::clearChannels() noexcept {
  inputList_.clear();
  outputList_.clear();
  Input = {};
  Output = {};
  if (Buses) {
    for (BusBuffers& b : Buses->inputViews) b.Channels = {};
    for (BusBuffers& b : Buses->outputViews) b.Channels = {};
    Buses->InputBuses = Buses->inputViews;
    Buses->OutputBuses = Buses->outputViews;
  }
}

void Context::publishChannels() noexcept {
  Input = inputList_;
  Output = outputList_;
}

bool AppendBusChannels(ChannelList& list, BusBuffers& view, int32_t numChannels,
                       float* const* table, int64_t n) noexcept {
  view.Channels = {};
  if (!view.BusInfo.Active()) return false;
  if (numChannels != view.BusInfo.ChannelCount) return false;
  const size_t before = list.size();
  const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
  if (table) {
    for (int32_t c = 0; c < numChannels; ++c) {
      if (!table[c]) continue;
      if (list.size() == list.capacity()) break;  // never reallocate under handed-out ranges
      list.push_back(Channel(table[c], len));
    }
  }
  if (list.size() - before != static_cast<size_t>(numChannels)) {
    list.resize(before);  // roll back: a partly mapped bus is left out entirely
    return false;
  }
  view.Channels = std::span<const Channel>(list.data() + before, list.size() - before);
  return true;
}

}  // namespace arvexo::process
