// IComponent and IEditController state methods: the bytes move between the host's stream
// and the component's state operations through a borrowed stream wrapper.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/stream_wrapper.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// One write of all bytes; a failed or short write is a failure.
tresult writeAll(vst3::IBStream* stream, const Result<std::vector<uint8_t>>& bytes) {
  if (bytes.err) return vst3::kResultFalse;
  return resultOf(vst3::StreamWrapper(stream).Write(bytes.value).err);
}

}  // namespace

tresult component_setState(vst3::IComponent* self, vst3::IBStream* stream) {
  return dispatch(handleOf(fromFace(self)), "GoComponentSetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    engine::componentImpl* c = w.component();
                    // A processor that announces latency changes gets them reported when a
                    // load changes its latency.
                    const std::optional<int32_t> before = c->announcedLatency();
                    auto bytes = vst3::StreamWrapper(stream).ReadAll();
                    if (bytes.err) return vst3::kResultFalse;
                    if (auto err = c->SetState(bytes.value); err) return vst3::kResultFalse;
                    if (before && c->announcedLatency() != before) w.LatencyChanged();
                    return vst3::kResultOk;
                  });
}

tresult component_getState(vst3::IComponent* self, vst3::IBStream* stream) {
  return dispatch(handleOf(fromFace(self)), "GoComponentGetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return writeAll(stream, w.component()->GetState());
                  });
}

tresult controller_setComponentState(vst3::IEditController* self, vst3::IBStream* stream) {
  Component* record = fromFace(self);
  return dispatch(handleOf(record), "GoEditControllerSetComponentState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    w.component()->trace("IEditController.setComponentState");
                    // Controller and component are one object: the component state is
                    // simply loaded again.
                    return component_setState(asIComponent(record), stream);
                  });
}

tresult controller_setState(vst3::IEditController* self, vst3::IBStream* stream) {
  Component* record = fromFace(self);
  return dispatch(handleOf(record), "GoEditControllerSetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    engine::componentImpl* c = w.component();
                    c->trace("IEditController.setState");
                    if (!c->editorStateProvider()) return component_setState(asIComponent(record), stream);
                    auto bytes = vst3::StreamWrapper(stream).ReadAll();
                    if (bytes.err) return vst3::kResultFalse;
                    return resultOf(c->SetEditorState(bytes.value));
                  });
}

tresult controller_getState(vst3::IEditController* self, vst3::IBStream* stream) {
  Component* record = fromFace(self);
  return dispatch(handleOf(record), "GoEditControllerGetState", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    engine::componentImpl* c = w.component();
                    c->trace("IEditController.getState");
                    // Without editor state the controller state is a second copy of the
                    // component state.
                    if (!c->editorStateProvider()) return component_getState(asIComponent(record), stream);
                    return writeAll(stream, c->GetEditorState());
                  });
}

}  // namespace arvexo::vst3
