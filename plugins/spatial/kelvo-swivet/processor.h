// The rotator's processor: one Angle parameter, a five-byte state chunk and the
// `edited` flag that gates audio.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "arvexo/core/error.h"
#include "arvexo/framework/param/parameter.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/editor.h"
#include "dsp/rotate.h"

namespace arvexo::kelvo {

inline constexpr uint32_t kAngleID = 0;
inline const Error& ErrInvalidState = FixedError("invalid Kelvo Swivet state");

// The Angle's display text: the plain value rounded to single precision, in plain decimal
// notation with the fewest digits that read back to the same float (90, 45.5, 33.333332).
std::string FormatAngle(double plain);
// Blanks around the text and one trailing degree sign (with blanks before it) are allowed.
Result<double> ParseAngle(std::string_view text);

class SwivetProcessor : public framework::BaseProcessor,
                        public framework::StatefulProcessor,
                        public framework::ControllerParameterProcessor,
                        public framework::AutomationParameterProcessor,
                        public framework::ScratchSpaceUser,
                        public framework::EditorProvider {
 public:
  SwivetProcessor();

  // [audio thread] no allocation, no lock.
  void ProcessAudio(process::Context& ctx) override;
  Error SaveCustomState(Writer& w) override;
  Error LoadCustomState(Reader& r) override;
  void ControllerParameterChanged(uint32_t id, double value) override;
  void AutomationParameterChanged(uint32_t id, double value) override;
  // The rotation works in the host's buffers (no work buffers, no scratch lists) and
  // never reads the transport.
  process::ScratchRoom ScratchSpace() override {
    return {.WorkBuffers = false, .Lists = false, .Transport = false, .ChunkTransport = false};
  }
  // [UI thread] the rotator's editor; attaching it marks the instance edited.
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext ctx) override;

  param::Parameter& Angle() const { return *angle_; }
  bool Edited() const { return edited_.load(); }
  void SetEdited(bool v) { edited_.store(v); }

 private:
  std::shared_ptr<param::Parameter> angle_;
  std::atomic<bool> edited_{false};
  // The coefficients of the last normalised Angle seen, reused while it stays the same
  // (the values are the same as computing them again, and so is the plain value).
  // Touched by the audio thread only.
  uint64_t coeffValueBits_ = 0xFFFFFFFFFFFFFFFFu;  // a NaN pattern: no value yet
  RotationCoefficients coeff_{};
  // The widest kernel path this CPU has, chosen once.
  RotateFunction rotate_ = SelectRotate();
};

// A new processor, with `edited` still false.
std::unique_ptr<SwivetProcessor> newProcessor();

}  // namespace arvexo::kelvo
