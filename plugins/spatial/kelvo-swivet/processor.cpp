/*
 * Rotates a stereo signal by the Angle parameter and keeps the edited flag that gates it.
 * ProcessAudio() writes silence until the flag is true; an Angle change, a loaded chunk or the
 * attached editor can raise it, and a loaded chunk can also clear it. The flag is atomic because
 * the audio thread reads it while other code writes it, whereas the cached coefficients belong to
 * ProcessAudio() alone.
 */
#include "processor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/casefold.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/process/context.h"
#include "dsp/rotate.h"
#include "editor/editor.h"

namespace arvexo::kelvo {

namespace {
// Saving writes these bytes and loading compares them, so changing them makes existing saved
// states fail to load.
constexpr uint8_t kChunkMagic[4] = {'K', 'S', 'W', '1'};
}  // namespace

std::string FormatAngle(double plain) {
  char buf[64];
  // The buffer holds the longest fixed form of any finite float, so the result needs no overflow
  // check.
  auto res =
      std::to_chars(buf, buf + sizeof buf, static_cast<float>(plain), std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

Result<double> ParseAngle(std::string_view text) {
  std::string_view s = param::TrimSpace(text);
  // The degree sign is two bytes in UTF-8. The size test comes first because size() - 2 would wrap
  // round on shorter text. " 45 ° " is trimmed, loses the sign and is trimmed again to "45".
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xB0") {
    s.remove_suffix(2);
    s = param::TrimSpace(s);
  }
  return param::ParseNumber(s);
}

SwivetProcessor::SwivetProcessor() {
  auto built = param::New(kAngleID, "Angle")
                   .Range(0, 360)
                   .Default(0)
                   .Unit("\xC2\xB0")
                   .Formatter(FormatAngle, ParseAngle)
                   .Build();
  angle_ = built;
  if (auto err = Parameters().Add(angle_); err) Panic("kelvo: " + err.Message());
}

std::unique_ptr<SwivetProcessor> newProcessor() { return std::make_unique<SwivetProcessor>(); }

void SwivetProcessor::ProcessAudio(process::Context& ctx) {
  if (ctx.Input.size() != 2 || ctx.Output.size() != 2 || !edited_.load(std::memory_order_relaxed)) {
    for (const auto& ch : ctx.Output) std::memset(ch.data(), 0, ch.size_bytes());
    return;
  }
  const process::Channel inL = ctx.Input[0], inR = ctx.Input[1];
  const process::Channel outL = ctx.Output[0], outR = ctx.Output[1];
  // Never run past a buffer the host gave us.
  const size_t n = std::min(
      {static_cast<size_t>(ctx.NumSamples()), inL.size(), inR.size(), outL.size(), outR.size()});
  // De-normalised only when the value changed: the plain value is a pure function of it.
  const double value = angle_->GetNormalized();
  // Comparing bits makes the initial NaN pattern differ from every ordinary value, so the first
  // such block computes the coefficients.
  if (std::bit_cast<uint64_t>(value) != coeffValueBits_) {
    coeff_ = ComputeCoefficients(static_cast<float>(angle_->Denormalize(value)));
    coeffValueBits_ = std::bit_cast<uint64_t>(value);
  }
  rotate_(inL.data(), inR.data(), outL.data(), outR.data(), n, coeff_);
}

Error SwivetProcessor::SaveCustomState(Writer& w) {
  const uint8_t chunk[5] = {kChunkMagic[0], kChunkMagic[1], kChunkMagic[2], kChunkMagic[3],
                            static_cast<uint8_t>(edited_.load() ? 1 : 0)};
  IOResult res = w.Write(chunk);
  if (res.err) return res.err;
  if (res.n < sizeof chunk) return arvexo::ErrShortWrite;
  return Error();
}

Error SwivetProcessor::LoadCustomState(Reader& r) {
  uint8_t chunk[5];
  IOResult res = ReadFull(r, chunk);
  if (res.err) return res.err;
  // The whole chunk is checked before the flag is stored, so a rejected state leaves edited_ as it
  // was.
  if (std::memcmp(chunk, kChunkMagic, 4) != 0 || chunk[4] > 1) return ErrInvalidState;
  edited_.store(chunk[4] == 1);
  return Error();
}

void SwivetProcessor::ControllerParameterChanged(uint32_t id, double) {
  if (id == kAngleID) edited_.store(true);
}

// On the audio thread, once per automation point: the flag only ever goes from false to
// true here, so a plain load skips the locked store once it is set.
void SwivetProcessor::AutomationParameterChanged(uint32_t id, double) {
  if (id == kAngleID && !edited_.load(std::memory_order_relaxed)) edited_.store(true);
}

std::unique_ptr<framework::EditorView> SwivetProcessor::CreateEditor(framework::EditorContext ctx) {
  return NewEditor(std::move(ctx), edited_);
}

}  // namespace arvexo::kelvo
