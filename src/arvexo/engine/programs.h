// Factory programs: one program list, its program-change parameter and the selection
// handed between the UI and audio threads.
//
// `selection` is the only coordination between the threads: bit 31 says processing is
// on, bits 0-30 hold a pending program index + 1 (0 = nothing pending). Every transition
// is one compare-and-swap or one atomic OR/AND; no lock is Held.
//
//   idle (0) --processing on--> processing (bit 31)
//   processing --controller selects i--> processing + pending i (applied by the next block)
//   idle --controller selects i--> idle (i applied at once on the calling thread)
//   processing + pending --processing off--> idle with a stale pending program
//                                            (applied by the first block after a restart)
//   any --state loaded--> only bit 31 kept
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/processor.h"

namespace arvexo::param {
class Parameter;
class Registry;
}  // namespace arvexo::param

namespace arvexo::engine {

class Instance;

// The current program names: replaced whole, never changed in place. Readers take the
// list with one atomic load and no lock. Every list ever published is kept until the
// store goes (with the component and the parameter callbacks that share it), so a reader
// holding a superseded list never sees it freed.
class ProgramNames {
 public:
  explicit ProgramNames(std::vector<std::string> initial);
  ~ProgramNames();
  ProgramNames(const ProgramNames&) = delete;
  ProgramNames& operator=(const ProgramNames&) = delete;

  // [any thread] no lock.
  const std::vector<std::string>& current() const noexcept { return *current_.load(); }
  // Publishes `names` unless they equal the current list; true when they were published.
  bool replace(std::vector<std::string> names);

 private:
  std::atomic<const std::vector<std::string>*> current_;
  std::mutex writersMu_;  // serialises replace
  std::vector<std::unique_ptr<const std::vector<std::string>>> published_;
};

class FactoryPrograms {
 public:
  static constexpr int32_t kProcessingBit = INT32_MIN;  // bit 31
  static constexpr int32_t kPendingMask = 0x7FFFFFFF;   // pending index + 1

  framework::FactoryProgramList list;           // as read at creation; its count never changes
  std::shared_ptr<param::Parameter> parameter;  // the program-change parameter
  std::function<void(int32_t)> apply;           // the processor's ApplyFactoryProgram
  std::function<void()> refresh;                // only for ProgramListChangeProcessor
  std::shared_ptr<ProgramNames> names;
  std::atomic<int32_t> selection{0};

  bool isProgramParameter(uint32_t id) const noexcept { return id == list.ParameterID; }

  // The program index of a normalised value: false for NaN or infinite values, else the
  // parameter's Denormalize truncated (so out-of-range values are clamped to the list).
  bool ProgramIndex(double normalized, int32_t& index) const noexcept;

  // Applies program `index` unless it is the one the parameter already selects:
  // ApplyFactoryProgram first, then the parameter's plain value.
  // [UI or audio thread] no allocation, no lock (beyond the processor's own).
  void ApplyProgram(int32_t index);

  // The host or the editor set the program-change parameter. [UI thread]
  // A non-finite value gives "invalid argument". While processing, the selection is
  // recorded for the next block (a newer selection replaces a pending one); otherwise any
  // pending selection is dropped and the program is applied at once on this thread.
  Error SelectFromController(Instance& c, double value);

  // ---- called from the process path ----

  // [audio thread] no allocation, no lock. Once per process call, after the block's
  // parameter changes are collected and before they are sorted and applied. `changes`
  // is any range of entries with `ParamID` and `Value` fields in collection order.
  // A pending selection is dropped when the block's automation selects the same program
  // (the automation applies it within the block), left pending when the automation
  // selects another one, and otherwise applied here.
  template <typename Changes>
  void ApplyPendingProgram(const Changes& changes);

  // [audio thread] no allocation, no lock. A change of the program-change parameter from
  // the block's automation, when processing reaches its offset (instead of the ordinary
  // parameter path). Non-finite values are ignored.
  void ApplyProgramChange(double normalized);

  // The processing switch: on sets bit 31 (call before the component's processing flag
  // is set), off clears it (call after the flag is cleared); a pending index stays.
  void SetProcessingState(bool processing) noexcept;

  // After a successful state load: drops a pending selection, then refreshes the names.
  // [UI thread]
  void StateLoaded();

  // The current name of program `index`, "Unknown" when the current list has none.
  std::string ProgramName(int32_t index) const;

 private:
  // Clears the pending index that was read as `seen` and applies it, unless a newer
  // selection arrived meanwhile.
  void ApplyPendingSelection(int32_t seen);
  // Clears the pending index that was read as `seen` without applying it.
  void DropPendingSelection(int32_t seen) noexcept;
};

template <typename Changes>
void FactoryPrograms::ApplyPendingProgram(const Changes& changes) {
  const int32_t seen = selection.load();
  if ((seen & kPendingMask) == 0) return;
  const int32_t pending = (seen & kPendingMask) - 1;
  bool hostSelectedOther = false;
  for (const auto& change : changes) {
    if (change.ParamID != list.ParameterID) continue;
    int32_t index = 0;
    if (!ProgramIndex(change.Value, index)) continue;
    if (index == pending) {
      DropPendingSelection(seen);
      return;
    }
    hostSelectedOther = true;
  }
  if (hostSelectedOther) return;
  ApplyPendingSelection(seen);
}

// Builds the program list, its program-change parameter (added to `registry`) and the
// selection state from a provider. Fails with "invalid factory program list: %w",
// "empty name for factory program %d: %w" (both wrapping "invalid argument") or
// "register factory program parameter: %w".
Result<std::unique_ptr<FactoryPrograms>> NewFactoryPrograms(
    framework::FactoryProgramProvider& provider, param::Registry* registry);

// For a processor that renames its programs: gives the program-change parameter the
// live-name format and parse callbacks, and hands the processor a notifier that re-reads
// the names and, when they changed, calls `notify` with the program list ID.
// [setup] runs while the instance is created, before the parameter is shared.
void WatchNames(FactoryPrograms& programs, framework::ProgramListChangeProcessor& processor,
                std::function<void(int32_t)> notify);

}  // namespace arvexo::engine
