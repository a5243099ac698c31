/*
 * Receives a plug-in's calls on the host side and keeps a log of them for tests. Each face is a
 * table pointer followed by an owner pointer, so a call through any face finds the same object,
 * with its one log and one reference count. The constructor decides which function tables the
 * faces point at, and query decides which faces a plug-in can reach. The log sits behind a mutex
 * and the counters are atomic, so calls arriving on different threads do not corrupt them.
 */
#include "handler.h"

namespace arvexo::host {

using vst3::tresult;

namespace detail {

struct HandlerTables {
  // self is the address of a Face, not of the ComponentHandler, so it has to go through owner and
  // cannot simply be cast to the class.
  static ComponentHandler* of(void* self) { return ComponentHandler::of(self); }

  static tresult queryInterface(void* self, const char* iid, void** obj) noexcept {
    return of(self)->query(iid, obj);
  }
  static vst3::uint32 addRef(void* self) noexcept { return of(self)->addRef(); }
  static vst3::uint32 release(void* self) noexcept { return of(self)->release(); }

  // IComponentHandler
  static tresult beginEdit(vst3::IComponentHandler* self, vst3::ParamID id) noexcept {
    of(self)->record({"beginEdit", id});
    return vst3::kResultOk;
  }
  static tresult performEdit(vst3::IComponentHandler* self, vst3::ParamID id,
                             vst3::ParamValue v) noexcept {
    // The 0 fills the unused b field so that v lands in value: parameter 7 at 0.5 is logged as
    // {"performEdit", 7, 0, 0.5}.
    of(self)->record({"performEdit", id, 0, v});
    return vst3::kResultOk;
  }
  static tresult endEdit(vst3::IComponentHandler* self, vst3::ParamID id) noexcept {
    of(self)->record({"endEdit", id});
    return vst3::kResultOk;
  }
  static tresult restartComponent(vst3::IComponentHandler* self, vst3::int32 flags) noexcept {
    // Logged before the answer is read, so the call shows up even when the test has chosen a
    // failing result.
    of(self)->record({"restartComponent", flags});
    return of(self)->restartResult.load();
  }

  // IComponentHandler2
  static tresult setDirty(vst3::IComponentHandler2* self, vst3::TBool state) noexcept {
    of(self)->record({"setDirty", state});
    return of(self)->setDirtyResult.load();
  }
  static tresult requestOpenEditor(vst3::IComponentHandler2* self, vst3::FIDString) noexcept {
    of(self)->record({"requestOpenEditor"});
    return vst3::kResultOk;
  }
  static tresult startGroupEdit(vst3::IComponentHandler2* self) noexcept {
    of(self)->record({"startGroupEdit"});
    return vst3::kResultOk;
  }
  static tresult finishGroupEdit(vst3::IComponentHandler2* self) noexcept {
    of(self)->record({"finishGroupEdit"});
    return vst3::kResultOk;
  }

  // IUnitHandler
  static tresult notifyUnitSelection(vst3::IUnitHandler* self, vst3::UnitID unit) noexcept {
    of(self)->record({"notifyUnitSelection", unit});
    return vst3::kResultOk;
  }
  static tresult notifyProgramListChange(vst3::IUnitHandler* self, vst3::ProgramListID list,
                                         vst3::int32 program) noexcept {
    of(self)->record({"notifyProgramListChange", list, program});
    return of(self)->programListChangeResult.load();
  }

  // Each table slot expects a self pointer of its own interface type. These wrappers provide that
  // exact signature and pass the pointer on as void*, so one implementation serves every face.
  template <typename I>
  static tresult qi(I* self, const char* iid, void** obj) noexcept {
    return queryInterface(self, iid, obj);
  }
  template <typename I>
  static vst3::uint32 ar(I* self) noexcept {
    return addRef(self);
  }
  template <typename I>
  static vst3::uint32 rl(I* self) noexcept {
    return release(self);
  }

  // Plug-ins call by slot position, so the initialisers must keep the order of the table's fields.
  // Static storage lets the faces hold plain pointers to the tables.
  static constexpr vst3::IComponentHandlerVtbl handler = {
      .queryInterface = qi<vst3::IComponentHandler>,
      .addRef = ar<vst3::IComponentHandler>,
      .release = rl<vst3::IComponentHandler>,
      .beginEdit = beginEdit,
      .performEdit = performEdit,
      .endEdit = endEdit,
      .restartComponent = restartComponent,
  };
  // Only the queryInterface slot is null here; counting and the edit calls still work.
  static constexpr vst3::IComponentHandlerVtbl handlerNoQuery = {
      .queryInterface = nullptr,
      .addRef = ar<vst3::IComponentHandler>,
      .release = rl<vst3::IComponentHandler>,
      .beginEdit = beginEdit,
      .performEdit = performEdit,
      .endEdit = endEdit,
      .restartComponent = restartComponent,
  };
  static constexpr vst3::IComponentHandlerVtbl handlerNoMethods = {
      .queryInterface = qi<vst3::IComponentHandler>,
      .addRef = ar<vst3::IComponentHandler>,
      .release = rl<vst3::IComponentHandler>,
      .beginEdit = nullptr,
      .performEdit = nullptr,
      .endEdit = nullptr,
      .restartComponent = nullptr,
  };
  static constexpr vst3::IComponentHandler2Vtbl handler2 = {
      .queryInterface = qi<vst3::IComponentHandler2>,
      .addRef = ar<vst3::IComponentHandler2>,
      .release = rl<vst3::IComponentHandler2>,
      .setDirty = setDirty,
      .requestOpenEditor = requestOpenEditor,
      .startGroupEdit = startGroupEdit,
      .finishGroupEdit = finishGroupEdit,
  };
  static constexpr vst3::IComponentHandler2Vtbl handler2NoMethods = {
      .queryInterface = qi<vst3::IComponentHandler2>,
      .addRef = ar<vst3::IComponentHandler2>,
      .release = rl<vst3::IComponentHandler2>,
      .setDirty = nullptr,
      .requestOpenEditor = nullptr,
      .startGroupEdit = nullptr,
      .finishGroupEdit = nullptr,
  };
  static constexpr vst3::IUnitHandlerVtbl unit = {
      .queryInterface = qi<vst3::IUnitHandler>,
      .addRef = ar<vst3::IUnitHandler>,
      .release = rl<vst3::IUnitHandler>,
      .notifyUnitSelection = notifyUnitSelection,
      .notifyProgramListChange = notifyProgramListChange,
  };
  static constexpr vst3::IUnitHandlerVtbl unitNoMethods = {
      .queryInterface = qi<vst3::IUnitHandler>,
      .addRef = ar<vst3::IUnitHandler>,
      .release = rl<vst3::IUnitHandler>,
      .notifyUnitSelection = nullptr,
      .notifyProgramListChange = nullptr,
  };
};

}  // namespace detail

ComponentHandler::ComponentHandler() : ComponentHandler(Offer{}) {}

ComponentHandler::ComponentHandler(Offer offer) : offer_(offer) {
  const void* primary = &detail::HandlerTables::handler;
  if (!offer.queryInterface) primary = &detail::HandlerTables::handlerNoQuery;
  if (!offer.methods) primary = &detail::HandlerTables::handlerNoMethods;
  // Each face stores this, so a copied handler would have faces that lead back to the original;
  // that is why the class cannot be copied.
  primary_ = {primary, this};
  // The face is filled in even when offer.handler2 is off; query is what withholds it.
  handler2_ = {
      offer.methods ? &detail::HandlerTables::handler2 : &detail::HandlerTables::handler2NoMethods,
      this};
  unitHandler_ = {
      offer.methods ? &detail::HandlerTables::unit : &detail::HandlerTables::unitNoMethods, this};
}

ComponentHandler::~ComponentHandler() = default;

void ComponentHandler::record(Call c) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(c));
}

// The copy is made under the lock, so a caller can walk it while the plug-in goes on recording.
std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<ComponentHandler::Call> ComponentHandler::CallsOf(const std::string& method) const {
  std::vector<Call> out;
  // Calls() takes the lock itself. Holding mu_ here as well would deadlock, since std::mutex is
  // not recursive.
  for (auto& c : Calls()) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

// Empties the log only; the reference counters and the over-release flag keep their values.
void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

vst3::tresult ComponentHandler::query(const char* iid, void** obj) {
  // A query without an output pointer is refused before it is logged, and so is one without an
  // interface ID.
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  void* face = nullptr;
  int64_t which = kOther;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown)) {
    which = kQueryUnknown;
    // Shares its face with IComponentHandler, so both queries give the same pointer.
    face = &primary_;
  } else if (vst3::iidEquals(iid, vst3::IID_IComponentHandler)) {
    which = kQueryHandler;
    face = &primary_;
  } else if (vst3::iidEquals(iid, vst3::IID_IComponentHandler2)) {
    which = kQueryHandler2;
    // which is already set, so a refused query is still logged with what it asked for: with
    // unitHandler off, asking for IUnitHandler logs 3 and returns kNoInterface.
    if (offer_.handler2) face = &handler2_;
  } else if (vst3::iidEquals(iid, vst3::IID_IUnitHandler)) {
    which = kQueryUnitHandler;
    if (offer_.unitHandler) face = &unitHandler_;
  }
  record({"queryInterface", which});
  if (!face) return vst3::kNoInterface;
  // The caller receives a reference of its own and must release it; it also counts in AddRefs().
  addRef();
  *obj = face;
  return vst3::kResultOk;
}

uint32_t ComponentHandler::addRef() noexcept {
  addRefs_.fetch_add(1);
  // fetch_add returns the old count, so a first addRef goes from 1 to 2 and returns 2.
  return refCount_.fetch_add(1) + 1;
}

uint32_t ComponentHandler::release() noexcept {
  releases_.fetch_add(1);
  // A failed exchange reloads n, so the lower bound is tested again against the current count. A
  // plain fetch_sub could take the count below 1 before anyone noticed.
  uint32_t n = refCount_.load();
  // The test's own reference is never given up through the interface.
  while (n > 1 && !refCount_.compare_exchange_weak(n, n - 1)) {
  }
  // From a count of 2, one release returns 1; the next finds 1, sets the flag and leaves the count
  // at 1. Nothing is deleted here, as the object's lifetime belongs to the test.
  if (n <= 1) {
    overReleased_.store(true);
    return n;
  }
  return n - 1;
}

}  // namespace arvexo::host
