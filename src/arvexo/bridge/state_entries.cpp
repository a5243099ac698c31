// IComponent and IEditController state methods.
#include "arvexo/bridge/entries.h"
#include "arvexo/bridge/record.h"

namespace arvexo::bridge {

// The five state methods here ignore their stream: nothing is read or written, its position does
// not move, and the return code is all the host gets, even if it passes a null stream.
vst3::tresult component_setState(vst3::IComponent*, vst3::IBStream*) { return vst3::kNotImplemented; }
vst3::tresult component_getState(vst3::IComponent*, vst3::IBStream*) { return vst3::kNotImplemented; }
vst3::tresult controller_setComponentState(vst3::IEditController*, vst3::IBStream*) {
  return vst3::kNotImplemented;
}
vst3::tresult controller_setState(vst3::IEditController*, vst3::IBStream*) {
  return vst3::kNotImplemented;
}
vst3::tresult controller_getState(vst3::IEditController*, vst3::IBStream*) {
  return vst3::kNotImplemented;
}

}  // namespace arvexo::bridge
