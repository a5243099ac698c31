// IEditController::createView.
#include "arvexo/bridge/entries.h"
#include "arvexo/bridge/record.h"

namespace arvexo::bridge {

// The requested view name is ignored. The call is traced on the component, and the null result
// tells a VST 3 host that there is no view to open.
vst3::IPlugView* controller_createView(vst3::IEditController* self, vst3::FIDString) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerCreateView",
                  static_cast<vst3::IPlugView*>(nullptr), static_cast<vst3::IPlugView*>(nullptr),
                  [&](plugin::componentWrapper& w) -> vst3::IPlugView* {
                    w.component()->trace("IEditController.createView");
                    return nullptr;
                  });
}

}  // namespace arvexo::bridge
