#include "arvexo/framework/process/context.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/process/sort.h"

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
  const size_t slots = std::bit_ceil(4 * c->paramChanges_.size());
  c->changeIndex_.resize(slots);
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

void Context::AddParameterChange(const ParameterChange& change) noexcept {
  const auto capacity = static_cast<int64_t>(paramChanges_.size());
  if (changeCount_ < capacity) {
    paramChanges_[static_cast<size_t>(changeCount_++)] = change;
    return;
  }
  // Full: fold the point into the parameter's most recent entry, if it has one.
  if (!changeIndexed_) indexParameterChanges();
  const changeSlot& slot = changeSlotFor(change.ParamID);
  if (slot.entry < 0) {
    ++droppedCount_;
    return;
  }
  ParameterChange& e = paramChanges_[static_cast<size_t>(slot.entry)];
  e.Value = change.Value;
  e.SampleOffset = change.SampleOffset;
  ++coalescedCount_;
}

Context::changeSlot& Context::changeSlotFor(uint32_t id) noexcept {
  // The table has more slots than the list has entries, so an empty slot ends every probe.
  const size_t mask = changeIndex_.size() - 1;
  size_t i = static_cast<size_t>((id * changeHash_) >> changeShift_);
  while (changeIndex_[i].entry >= 0 && changeIndex_[i].id != id) i = (i + 1) & mask;
  return changeIndex_[i];
}

void Context::indexParameterChanges() noexcept {
  std::fill(changeIndex_.begin(), changeIndex_.end(), changeSlot{});
  // In list order, so a parameter's later entry replaces its earlier one.
  for (int64_t i = 0; i < changeCount_; ++i) {
    const uint32_t id = paramChanges_[static_cast<size_t>(i)].ParamID;
    changeSlotFor(id) = {id, static_cast<int32_t>(i)};
  }
  changeIndexed_ = true;
}

void Context::SortParameterChanges() noexcept {
  changeIndexed_ = false;
  StableSort(std::span<ParameterChange>(paramChanges_.data(), static_cast<size_t>(changeCount_)),
             [](const ParameterChange& a, const ParameterChange& b) {
               return a.SampleOffset < b.SampleOffset;
             });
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
