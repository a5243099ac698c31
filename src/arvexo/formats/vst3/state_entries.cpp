// IComponent and IEditController state methods: the bytes move between the host's stream
// and the component's state operations through a borrowed stream wrapper.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/stream_wrapper.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// One write of all bytes; a failed or short write is a failure.
tresult WriteAll(vst3::IBStream* stream, const Result<std::vector<uint8_t>>& bytes) {
  if (bytes.err) return vst3::kResultFalse;
  return ResultOf(vst3::StreamWrapper(stream).Write(bytes.value).err);
}

}  // namespace

tresult ComponentSetState(vst3::IComponent* self, vst3::IBStream* stream) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentSetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    engine::Instance* c = w.GetInstance();
                    // A processor that announces latency changes gets them reported when a
                    // load changes its latency.
                    const std::optional<int32_t> before = c->AnnouncedLatency();
                    auto bytes = vst3::StreamWrapper(stream).ReadAll();
                    if (bytes.err) return vst3::kResultFalse;
                    if (auto err = c->SetState(bytes.value); err) return vst3::kResultFalse;
                    if (before && c->AnnouncedLatency() != before) w.LatencyChanged();
                    return vst3::kResultOk;
                  });
}

tresult ComponentGetState(vst3::IComponent* self, vst3::IBStream* stream) noexcept {
  return Dispatch(
      handleOf(FromFace(self)), "GoComponentGetState", vst3::kResultFalse, vst3::kResultFalse,
      [&](ComponentWrapper& w) { return WriteAll(stream, w.GetInstance()->GetState()); });
}

tresult ControllerSetComponentState(vst3::IEditController* self, vst3::IBStream* stream) noexcept {
  Component* record = FromFace(self);
  return Dispatch(handleOf(record), "GoEditControllerSetComponentState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    w.GetInstance()->Trace("IEditController.setComponentState");
                    // Controller and component are one object: the component state is
                    // simply loaded again.
                    return ComponentSetState(asIComponent(record), stream);
                  });
}

tresult ControllerSetState(vst3::IEditController* self, vst3::IBStream* stream) noexcept {
  Component* record = FromFace(self);
  return Dispatch(handleOf(record), "GoEditControllerSetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    engine::Instance* c = w.GetInstance();
                    c->Trace("IEditController.setState");
                    if (!c->EditorStateProvider())
                      return ComponentSetState(asIComponent(record), stream);
                    auto bytes = vst3::StreamWrapper(stream).ReadAll();
                    if (bytes.err) return vst3::kResultFalse;
                    return ResultOf(c->SetEditorState(bytes.value));
                  });
}

tresult ControllerGetState(vst3::IEditController* self, vst3::IBStream* stream) noexcept {
  Component* record = FromFace(self);
  return Dispatch(handleOf(record), "GoEditControllerGetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    engine::Instance* c = w.GetInstance();
                    c->Trace("IEditController.getState");
                    // Without editor state the controller state is a second copy of the
                    // component state.
                    if (!c->EditorStateProvider())
                      return ComponentGetState(asIComponent(record), stream);
                    return WriteAll(stream, c->GetEditorState());
                  });
}

}  // namespace arvexo::vst3
