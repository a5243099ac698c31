/*
 * Runs a processor's set-up and activation through optional hooks; a missing hook counts as
 * success, and a hook's error is returned unchanged.
 */
#include "arvexo/framework/plugin/base_processor.h"

namespace arvexo::framework {

BaseProcessor::BaseProcessor(std::optional<bus::Configuration> buses)
    : params_(param::NewRegistry()), buses_(buses ? std::move(*buses) : bus::Stereo()) {}

Error BaseProcessor::Initialize(double sampleRate, int32_t maxBlockSize) {
  // Stored first, so the hook can already read SampleRate().
  sampleRate_ = sampleRate;
  if (onInitialize_) return onInitialize_(sampleRate, maxBlockSize);
  return Error();
}

Error BaseProcessor::SetActive(bool active) {
  if (!active && onReset_) onReset_();
  if (onSetActive_) return onSetActive_(active);
  return Error();
}

}  // namespace arvexo::framework
