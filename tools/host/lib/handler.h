// The host's component handler: IComponentHandler, IComponentHandler2 and IUnitHandler on
// one object with one reference count. Every call is recorded; each interface can be
// switched off, and the answers of the calls whose results plug-ins use can be chosen.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

namespace detail {
// The interface table's functions, in the .cpp file.
struct HandlerTables;
}  // namespace detail

class ComponentHandler {
 public:
  struct Call {
    std::string method;  // "beginEdit", "performEdit", "endEdit", "restartComponent", "setDirty",
                         // "requestOpenEditor", "startGroupEdit", "finishGroupEdit",
                         // "notifyUnitSelection", "notifyProgramListChange", "queryInterface"
    int64_t a = 0;       // parameter ID, flags, state, unit or list ID; query: which interface
    int64_t b = 0;       // program index
    double value = 0;    // performEdit's value
    bool operator==(const Call&) const = default;
  };

  // What the handler offers to queryInterface (the IComponentHandler face is always the
  // object itself).
  struct Offer {
    bool handler2 = true;
    bool unitHandler = true;
    bool queryInterface = true;  // false: the table's queryInterface slot is null
    bool methods = true;         // false: every method slot after release is null
  };

  ComponentHandler();
  explicit ComponentHandler(Offer offer);
  ~ComponentHandler();
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  // The pointer a host hands to setComponentHandler. The test owns one reference (the
  // count starts at 1).
  vst3::IComponentHandler* handler() {
    return reinterpret_cast<vst3::IComponentHandler*>(&primary_);
  }

  // Answers of the calls whose result plug-ins look at.
  std::atomic<vst3::tresult> setDirtyResult{vst3::kResultOk};
  std::atomic<vst3::tresult> programListChangeResult{vst3::kResultOk};
  std::atomic<vst3::tresult> restartResult{vst3::kResultOk};

  // Everything the plug-in called, in order (queries included).
  std::vector<Call> Calls() const;
  // The calls of one method.
  std::vector<Call> CallsOf(const std::string& method) const;
  void ClearCalls();

  // The current reference count (1 = only the test's own reference).
  uint32_t RefCount() const { return refCount_.load(); }
  // How many addRef and release calls others made, through any face.
  uint32_t AddRefs() const { return addRefs_.load(); }
  uint32_t Releases() const { return releases_.load(); }
  // A release that would have dropped the count below 1 (the test's own): a plug-in
  // released a reference it never took.
  bool OverReleased() const { return overReleased_.load(); }

  // Which interface a query asked for ("a" of a "queryInterface" call).
  enum Query : int64_t {
    kOther = 0,
    kQueryHandler = 1,
    kQueryHandler2 = 2,
    kQueryUnitHandler = 3,
    kQueryUnknown = 4
  };

 private:
  struct Face {
    const void* vtbl;
    ComponentHandler* owner;
  };
  static ComponentHandler* of(void* self) { return static_cast<Face*>(self)->owner; }
  void record(Call c);
  vst3::tresult query(const char* iid, void** obj);
  uint32_t addRef() noexcept;
  uint32_t release() noexcept;

  friend struct detail::HandlerTables;

  Face primary_;
  Face handler2_;
  Face unitHandler_;
  Offer offer_;
  std::atomic<uint32_t> refCount_{1};
  std::atomic<uint32_t> addRefs_{0};
  std::atomic<uint32_t> releases_{0};
  std::atomic<bool> overReleased_{false};
  mutable std::mutex mu_;  // guards calls_
  std::vector<Call> calls_;
};

}  // namespace arvexo::host
