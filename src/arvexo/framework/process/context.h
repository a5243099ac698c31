// The process context: what a processor's ProcessAudio receives. Channel views into the
// host's buffers, per-bus views, sample rate, block length, transport, the block's
// parameter changes and the event queues. Everything is sized when the context is made;
// nothing here allocates on the audio thread within those sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/process/setup.h"
#include "arvexo/midi/event.h"

namespace arvexo::param {
class Parameter;
class Registry;
}  // namespace arvexo::param

namespace arvexo::process {

// A view of one channel's samples in the host's buffer; never owns or copies them.
using Channel = std::span<float>;
// Storage for channel views. Its room is set at set-up and never exceeded, so views
// handed out as ranges of it stay valid.
using ChannelList = std::vector<Channel>;

// One automation point as the host sent it (value and offset not clamped). Sixteen bytes,
// so the change list of the largest block stays small; hosts give offsets as 32 bits.
struct ParameterChange {
  ParameterChange() = default;
  constexpr ParameterChange(uint32_t id, double value, int32_t sampleOffset) noexcept
      : ParamID(id), SampleOffset(sampleOffset), Value(value) {}

  uint32_t ParamID = 0;
  int32_t SampleOffset = 0;
  double Value = 0;
};
static_assert(sizeof(ParameterChange) == 16);

// The block's transport state; all zero or false unless the host provided it.
struct TransportInfo {
  bool IsPlaying = false;
  bool IsRecording = false;
  bool IsCycling = false;
  double Tempo = 0;  // beats per minute
  int32_t TimeSigNumerator = 0;
  int32_t TimeSigDenominator = 0;
  double ProjectTimeMusic = 0;  // quarter notes
  double BarPositionMusic = 0;  // quarter notes
  double CycleStartMusic = 0;   // quarter notes
  double CycleEndMusic = 0;     // quarter notes
  int64_t ProjectTimeSamples = 0;
  int64_t ContinuousTimeSamples = 0;
  int32_t SamplesToNextClock = 0;
  bool HasTempo = false;
  bool HasTimeSignature = false;
  bool HasMusicalTime = false;
  bool HasBarPosition = false;
  bool HasCycle = false;
  bool HasContinuousTime = false;

  // 60 / Tempo * sampleRate with a valid positive tempo; otherwise 0.
  double GetSamplesPerBeat(double sampleRate) const noexcept;
  // ProjectTimeMusic (quarter notes) with musical time; otherwise 0.
  double GetBeatPosition() const noexcept;
  // With musical time: ProjectTimeMusic lies within tolerance quarter notes of a whole
  // beat. Without it: false.
  bool IsOnBeat(double tolerance) const noexcept;
};

// The channels of one bus in this block or chunk.
struct BusBuffers {
  std::span<const Channel> Channels;  // empty when the bus is not mapped
  bus::Info BusInfo;                  // snapshot taken at set-up; Active() is live
};

class Context;

// Per-bus views of a context with a bus set.
class MultiBusContext {
 public:
  process::Context* Context = nullptr;  // the context this record belongs to
  std::span<BusBuffers> InputBuses;     // one per audio input bus, in bus order
  std::span<BusBuffers> OutputBuses;    // one per audio output bus
  bus::Configuration BusConfig;

  int NumInputBuses() const noexcept { return static_cast<int>(InputBuses.size()); }
  int NumOutputBuses() const noexcept { return static_cast<int>(OutputBuses.size()); }
  // [audio thread] zeroes every channel of every output bus.
  void ClearAllOutputs() noexcept;
  // [audio thread] for each input/output bus pair with the same index, copies channel j
  // of the input to channel j of the output; output channels (and buses) without an
  // input counterpart are zeroed, and so is the part of a channel beyond a shorter input.
  void PassThroughAll() noexcept;

  // The block's bus views: the storage InputBuses and OutputBuses point at between
  // chunks. Sized at set-up.
  std::vector<BusBuffers> inputViews;
  std::vector<BusBuffers> outputViews;
};

// A multi-bus record for context with one view per audio bus of the configuration, each
// with an empty channel range.
std::unique_ptr<MultiBusContext> NewMultiBusContext(Context& context,
                                                    bus::Configuration configuration);

class Context {
 public:
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::span<const Channel> Input;          // channels of all mapped input buses, bus after bus
  std::span<const Channel> Output;         // the same for outputs; the processor writes into these
  double SampleRate = 0;                   // of the last set-up; 0 before any
  std::unique_ptr<MultiBusContext> Buses;  // null without a bus set
  TransportInfo Transport;

  // ---- block length ----
  // The length set for this block or chunk; without one, the first non-empty input
  // channel's length, else the first output channel's, else 0.
  int64_t NumSamples() const noexcept {
    if (hasNumSamples_) return numSamples_;
    if (!Input.empty() && !Input[0].empty()) return static_cast<int64_t>(Input[0].size());
    if (!Output.empty()) return static_cast<int64_t>(Output[0].size());
    return 0;
  }
  // A negative n counts as 0.
  void SetNumSamples(int64_t n) noexcept {
    numSamples_ = n < 0 ? 0 : n;
    hasNumSamples_ = true;
  }

  // ---- channels ----
  int NumInputChannels() const noexcept { return static_cast<int>(Input.size()); }
  int NumOutputChannels() const noexcept { return static_cast<int>(Output.size()); }
  // Channels that can be processed input to output: the smaller of the two counts.
  int GetNumChannels() const noexcept;
  // Whole stereo pairs among those: GetNumChannels() / 2.
  int GetNumStereoChannels() const noexcept { return GetNumChannels() / 2; }
  // [audio thread] zeroes every sample of every output channel.
  void Clear() noexcept;
  // [audio thread] copies input channel i into output channel i for every i both sides
  // have, as many samples as the shorter of the two holds; other outputs are untouched.
  // Buffers shared by input and output are left as they are.
  void CopyInputToOutput() noexcept;
  // [audio thread] CopyInputToOutput, then zeroes what it did not write: output channels
  // without an input, and the tail of an output beyond a shorter input.
  void PassThrough() noexcept;

  // ---- parameters ----
  // The registry's normalised value of id; 0 for an unknown ID or without a registry.
  double Param(uint32_t id) const;
  // The registry's plain value of id; 0 for an unknown ID or without a registry.
  double ParamPlain(uint32_t id) const;
  param::Registry* Parameters() const noexcept { return params_; }
  // The normalised form of a plain value of id, through the parameter's own mapping; the
  // value itself for an unknown ID or without a registry. [audio thread] no allocation.
  double PlainToNormalized(uint32_t id, double plain) const;

  // ---- the block's parameter changes ----
  // Appends; at capacity replaces the latest entry of the same parameter (coalesced), or
  // drops the change when there is none (dropped). Past capacity each change costs one
  // lookup, after an index of the list is built at the block's first overflow.
  // [audio thread] no allocation, no lock
  void AddParameterChange(const ParameterChange& change) noexcept {
    AddParameterChange(change.ParamID, change.Value, change.SampleOffset);
  }
  // The same, field by field: the entry is written in place, never built elsewhere and
  // copied (a copy of a record just written in parts stalls the load that reads it whole).
  void AddParameterChange(uint32_t id, double value, int32_t sampleOffset) noexcept {
    if (changeCount_ < changeCapacity_) {
      ParameterChange& c = paramChanges_[static_cast<size_t>(changeCount_++)];
      c.ParamID = id;
      c.SampleOffset = sampleOffset;
      c.Value = value;
      return;
    }
    addPastCapacity(ParameterChange{id, value, sampleOffset});
  }
  std::span<const ParameterChange> GetParameterChanges() const noexcept {
    return std::span<const ParameterChange>(paramChanges_.data(),
                                            static_cast<size_t>(changeCount_));
  }
  bool HasParameterChanges() const noexcept { return changeCount_ > 0; }
  // Stable, ascending SampleOffset; allocation-free, O(n log n).
  void SortParameterChanges() noexcept;
  // Sets the parameter's normalised value through the registry; unknown IDs are ignored,
  // and the parameter ignores non-finite values and clamps the rest. Returns whether the
  // registry holds the ID.
  bool ApplyParameterChange(const ParameterChange& change) const;
  int64_t CoalescedParameterChanges() const noexcept { return coalescedCount_; }
  int64_t DroppedParameterChanges() const noexcept { return droppedCount_; }
  // The fixed number of entries of the change list.
  size_t ParameterChangeCapacity() const noexcept { return paramChanges_.size(); }
  void ResetParameterChanges() noexcept;

  // ---- events ----
  void ClearAllEvents() { eventBuffer_.ClearAll(); }
  void ClearInputEvents() { eventBuffer_.ClearInput(); }
  void ClearOutputEvents() { eventBuffer_.ClearOutput(); }
  // Ordered insert into the input queue.
  void AddInputEvent(const midi::Event& e) { eventBuffer_.AddInputEvent(e); }
  // Appends the output queue's events, in order, to list.
  void AppendOutputEvents(std::vector<midi::Event>& list) const {
    eventBuffer_.AppendOutputEvents(list);
  }
  void ReserveOutputEvents(size_t n) { eventBuffer_.ReserveOutputEvents(n); }
  bool HasInputEvents() const { return !eventBuffer_.inputQueue.IsEmpty(); }
  size_t InputEventCount() const { return eventBuffer_.inputQueue.Size(); }
  bool HasOutputEvents() const { return !eventBuffer_.outputQueue.IsEmpty(); }
  // [audio thread] calls f(const midi::Event&) for each input event of this block or
  // chunk in offset order; offsets count from the chunk's first sample.
  template <typename F>
  void ForEachInputEvent(F&& f) const {
    eventBuffer_.inputQueue.ForEach(static_cast<F&&>(f));
  }
  // [audio thread] queues an output event (ordered insert); its Offset counts from the
  // start of the current block or chunk. Notes outside it are not sent.
  void AddOutputEvent(const midi::Event& e) { eventBuffer_.outputQueue.Add(e); }
  midi::EventBuffer& Events() noexcept { return eventBuffer_; }

  // ---- processor scratch space, sized when the context is made ----
  // Maximum-block-size long, zero-filled at creation; never touched by the framework.
  std::span<float> WorkBuffer() noexcept { return workBuffer_; }
  std::span<float> TempBuffer() noexcept { return tempBuffer_; }
  // Empty lists with room for 32 samples / 64 events; free for the processor's use.
  std::vector<float>& SampleIn() noexcept { return sampleIn_; }
  std::vector<float>& SampleOut() noexcept { return sampleOut_; }
  std::vector<midi::Event>& EventScratch() noexcept { return eventScratch_; }
  std::vector<midi::Event>& DispatchScratch() noexcept { return dispatchScratch_; }

  // ---- the framework's side of the process call ----
  // Storage of the block's channel views, with room for every channel of the bus set.
  ChannelList& inputList() noexcept { return inputList_; }
  ChannelList& outputList() noexcept { return outputList_; }
  const ChannelList& inputList() const noexcept { return inputList_; }
  const ChannelList& outputList() const noexcept { return outputList_; }
  // [set-up thread] gives the context Buses for configuration, and its channel lists room
  // for every channel of the configuration's audio buses, per direction.
  void attachBuses(bus::Configuration configuration);
  // Start of a block: sets the sample rate, resets the change counters, empties both
  // event queues, the channel lists and every bus view's channels.
  void prepareBlock(double sampleRate);
  // The first half of prepareBlock: sample rate, change counters and event queues; the
  // channel views stay as they are (for a block with the previous block's buffers).
  void beginBlock(double sampleRate) noexcept;
  // The second half of prepareBlock: empties the channel lists, Input and Output, and
  // every bus view's channels.
  void clearChannels() noexcept;
  // Points Input and Output at the channel lists filled for this block.
  void publishChannels() noexcept;

 private:
  friend std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry,
                                             const ScratchRoom& scratch);
  Context() = default;

  int64_t numSamples_ = 0;
  bool hasNumSamples_ = false;
  std::vector<float> workBuffer_;
  std::vector<float> tempBuffer_;
  std::vector<float> sampleIn_;
  std::vector<float> sampleOut_;
  param::Registry* params_ = nullptr;
  // The registry's parameters by ID, taken when the context is made, so the audio thread
  // finds them without the registry's lock. Parameters live as long as their processor,
  // which outlives its contexts; an ID missing here (added later) goes to the registry.
  std::vector<std::pair<uint32_t, param::Parameter*>> lookup_;
  param::Parameter* find(uint32_t id) const noexcept;
  std::vector<ParameterChange> paramChanges_;  // fixed length; the first changeCount_ are valid
  int64_t changeCapacity_ = 0;                 // paramChanges_.size()
  // Past capacity the list no longer grows, so each parameter's latest entry stays where
  // it is: an index from parameter ID to that entry, built at a block's first overflow,
  // finds it without a scan of the list. Open addressing with linear probing over 32-bit
  // slots holding the entry's position and bits of its ID (-1: empty), two slots or more
  // per list entry.
  // The hash multiplier differs from context to context, so no fixed set of IDs collides
  // in every one. The sort uses the same cells as its merge buffer, one entry per cell:
  // sorting moves the entries and resetting empties the list, so both drop the index.
  union ChangeScratch {
    ChangeScratch() noexcept : slots{-1, -1, -1, -1} {}
    int32_t slots[4];
    ParameterChange change;
  };
  std::vector<ChangeScratch> changeScratch_;  // a power of two long, at least half the list's
  size_t changeSlotMask_ = 0;                 // number of slots - 1
  uint64_t changeHash_ = 1;
  int changeShift_ = 63;
  bool changeIndexed_ = false;
  void addPastCapacity(const ParameterChange& change) noexcept;
  void indexParameterChanges() noexcept;
  int32_t& changeSlot(size_t i) noexcept { return changeScratch_[i >> 2].slots[i & 3]; }
  int32_t& changeSlotFor(uint32_t id) noexcept;
  int64_t changeCount_ = 0;
  int64_t coalescedCount_ = 0;
  int64_t droppedCount_ = 0;
  midi::EventBuffer eventBuffer_;
  std::vector<midi::Event> eventScratch_;
  std::vector<midi::Event> dispatchScratch_;
  ChannelList inputList_;
  ChannelList outputList_;
};

// A context for a maximum block size L (negative counts as 0): work and temp buffers of
// L zero samples, a change list of L clamped to 128 .. 16384 entries, empty event queues
// with room for 128 each, no channels and no bus views. The registry is not owned.
std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry);
// The same with only the scratch space asked for: without WorkBuffers, WorkBuffer and
// TempBuffer are empty; without Lists, the four scratch lists have no room.
std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry,
                                    const ScratchRoom& scratch);

// The change-list size NewContext gives for a maximum block size.
size_t ParameterChangeCapacityFor(int32_t maxBlockSize) noexcept;

// Maps one host bus into list and view for a block of n samples: nothing when the bus is
// inactive or numChannels differs from the bus's channel count. Otherwise appends a view
// of n samples for each non-null pointer of table (none without a table) and commits them
// as view.Channels when all of the bus's channels are there; if not, removes them again
// and leaves view.Channels empty. A bus of 0 channels is committed empty. Returns whether
// the bus was committed.
// [audio thread] no allocation: list never grows past its room.
bool AppendBusChannels(ChannelList& list, BusBuffers& view, int32_t numChannels,
                       float* const* table, int64_t n) noexcept;

}  // namespace arvexo::process
