/*
 * Creates one plug-in object from a module's factory and reads its buses and parameters into plain
 * structures. The constructor obtains the component first and then asks that same object for its
 * processor and controller, so either of these can be null while the component cannot. The listing
 * methods query the plug-in afresh on each call and leave out entries it fails to describe.
 * Calling initialize and terminate is left to the user of the object.
 */
#include "instance.h"

#include <stdexcept>

#include "text.h"

namespace arvexo::host {

Instance::Instance(const Module& module, const std::array<uint8_t, 16>& cid) {
  void* obj = nullptr;
  auto* f = module.factory();
  vst3::tresult r = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()),
                                              vst3::tuidPtr(vst3::IID_IComponent), &obj);
  // A success code with a null object is treated as a failure too, so component_ is always set
  // once construction has finished.
  if (r != vst3::kResultOk || !obj) {
    throw std::runtime_error("createInstance failed with result " + std::to_string(r));
  }
  // The factory hands over a reference with the object, so it is adopted rather than counted
  // again.
  component_ = Ref<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(obj));
  processor_ = component_.query<vst3::IAudioProcessor>(vst3::IID_IAudioProcessor);
  controller_ = component_.query<vst3::IEditController>(vst3::IID_IEditController);
}

// Lets go in the reverse order of acquiring. Afterwards the accessors return null, and Buses must
// not be called, since it uses component_ unchecked.
void Instance::Release() {
  controller_.reset();
  processor_.reset();
  component_.reset();
}

// The order is audio inputs, audio outputs, event inputs, event outputs. A bus whose info call
// fails is skipped, so a position in the result need not equal the plug-in's bus index.
std::vector<BusDescription> Instance::Buses() const {
  std::vector<BusDescription> out;
  for (int32_t type : {vst3::kAudio, vst3::kEvent}) {
    for (int32_t dir : {vst3::kInput, vst3::kOutput}) {
      int32_t n = component_->lpVtbl->getBusCount(component_.get(), type, dir);
      for (int32_t i = 0; i < n; ++i) {
        vst3::BusInfo bi{};
        if (component_->lpVtbl->getBusInfo(component_.get(), type, dir, i, &bi) != vst3::kResultOk) continue;
        out.push_back({bi.mediaType, bi.direction, bi.channelCount, bi.busType, bi.flags,
                       fromUTF16(bi.name, 128)});
      }
    }
  }
  return out;
}

std::vector<ParameterDescription> Instance::Parameters() const {
  std::vector<ParameterDescription> out;
  // Without a controller the list is empty, not an error.
  if (!controller_) return out;
  int32_t n = controller_->lpVtbl->getParameterCount(controller_.get());
  for (int32_t i = 0; i < n; ++i) {
    vst3::ParameterInfo pi{};
    if (controller_->lpVtbl->getParameterInfo(controller_.get(), i, &pi) != vst3::kResultOk) continue;
    out.push_back({pi.id, fromUTF16(pi.title, 128), fromUTF16(pi.shortTitle, 128),
                   fromUTF16(pi.units, 128), pi.stepCount, pi.defaultNormalizedValue, pi.unitId,
                   pi.flags});
  }
  return out;
}

std::optional<std::string> Instance::ParamText(uint32_t id, double normalized) const {
  vst3::String128 s{};
  if (controller_->lpVtbl->getParamStringByValue(controller_.get(), id, normalized, s) !=
      vst3::kResultOk) {
    return std::nullopt;
  }
  return fromUTF16(s, 128);
}

std::optional<double> Instance::ParamValueFromText(uint32_t id, const std::string& text) const {
  vst3::String128 s{};
  toUTF16(s, 128, text);
  double v = 0;
  if (controller_->lpVtbl->getParamValueByString(controller_.get(), id, s, &v) != vst3::kResultOk) {
    return std::nullopt;
  }
  return v;
}

// The first exact match wins if several classes share the name.
std::optional<std::array<uint8_t, 16>> FindClass(const Module& module, const std::string& name) {
  for (const auto& c : module.Describe().classes) {
    if (c.name == name) return c.cid;
  }
  return std::nullopt;
}

std::string FormatCID(const std::array<uint8_t, 16>& cid) { return hexBytes(cid.data(), 16); }

}  // namespace arvexo::host
