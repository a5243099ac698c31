/*
 * Keeps parameters in a map for lookup by ID, beside a list of IDs that records registration
 * order. Add extends both under the exclusive lock, so an ID in the list has its entry in the map.
 * Readers take the shared lock and can run side by side. The two value getters take a raw pointer
 * out of the lock and read the parameter's atomic value afterwards, while the lookups that return
 * a parameter share its ownership.
 */
#include "arvexo/framework/param/registry.h"

#include <mutex>

#include "arvexo/core/fault.h"

namespace arvexo::param {

Error Registry::Add(std::span<const std::shared_ptr<Parameter>> params) {
  std::unique_lock lock(mu_);
  for (const auto& p : params) {
    if (!p) Panic("param: nil parameter added to registry");
    const uint32_t id = p->ID();
    // Tested per element, so a repeat within one call is caught too: IDs 1, 2, 1 register 1 and 2,
    // then fail on the third.
    if (params_.contains(id)) return Errorf("%w: %d", ErrDuplicateID, id);
    params_.emplace(id, p);
    order_.push_back(id);
  }
  return Error();
}

std::pair<std::shared_ptr<Parameter>, bool> Registry::GetOK(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  if (it == params_.end()) return {nullptr, false};
  return {it->second, true};
}

std::shared_ptr<Parameter> Registry::Get(uint32_t id) const { return GetOK(id).first; }

std::pair<double, bool> Registry::GetNormalized(uint32_t id) const {
  Parameter* p;
  {
    std::shared_lock lock(mu_);
    auto it = params_.find(id);
    if (it == params_.end()) return {0.0, false};
    // Parameters are never removed, so the pointer outlives the lock.
    p = it->second.get();
  }
  return {p->GetNormalized(), true};
}

std::pair<double, bool> Registry::GetPlain(uint32_t id) const {
  Parameter* p;
  {
    std::shared_lock lock(mu_);
    auto it = params_.find(id);
    if (it == params_.end()) return {0.0, false};
    p = it->second.get();
  }
  return {p->GetPlain(), true};
}

std::shared_ptr<Parameter> Registry::GetByIndex(int32_t index) const {
  std::shared_lock lock(mu_);
  // With three parameters, 0 to 2 pass while -1 and 3 give null.
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) return nullptr;
  return params_.at(order_[static_cast<size_t>(index)]);
}

int32_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(order_.size());
}

std::vector<std::shared_ptr<Parameter>> Registry::All() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Parameter>> out;
  out.reserve(order_.size());
  for (uint32_t id : order_) out.push_back(params_.at(id));
  return out;
}

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace arvexo::param
