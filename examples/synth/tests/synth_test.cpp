// The synthesizer's voices, timing, programs, controller mapping and editor painting, driven
// the way the framework drives them: a process context with note events at sample offsets.
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editor.h"

namespace example::synth {
namespace {

using namespace arvexo;

constexpr double kRate = 48000;
constexpr int32_t kBlock = 256;

// One processor with its context and stereo output, ready to run. proc is declared before ctx
// because members are initialised in declaration order and ctx is built from proc's parameters.
struct Block {
  SynthProcessor proc;
  std::unique_ptr<process::Context> ctx = process::NewContext(kBlock, proc.GetParameters());
  // The 9.0 fill makes an unwritten buffer visible: if ProcessAudio left it alone, firstSound()
  // would return 0 and silent() would be false.
  std::vector<std::vector<float>> out{2, std::vector<float>(kBlock, 9.0f)};
  std::vector<process::Channel> outViews;

  Block() {
    // The returned error tests true on failure, so EXPECT_FALSE here means that the call
    // succeeded.
    EXPECT_FALSE(proc.Initialize(kRate, kBlock));
    EXPECT_FALSE(proc.SetActive(true));
    for (auto& ch : out) outViews.emplace_back(ch);
    ctx->SampleRate = kRate;
    ctx->Output = outViews;
    ctx->SetNumSamples(kBlock);
  }
  // Queues an event for the next run(). velocity applies to note-ons alone; a note-off is sent
  // with velocity 0. With on set and velocity 0 the event is still a note-on message.
  void note(bool on, uint8_t key, int32_t offset, uint8_t velocity = 100) {
    midi::Event e = on ? midi::NewNoteOn(0, key, velocity) : midi::NewNoteOff(0, key, 0);
    e.Offset = offset;
    ctx->AddInputEvent(e);
  }
  // Renders one block over the previous one. The input events are cleared afterwards, as the next
  // run() would otherwise play the same notes again, while sounding voices carry on in proc.
  void run() {
    proc.ProcessAudio(*ctx);
    ctx->ClearInputEvents();
  }
  // Writes the registry directly, not as a change at a sample offset, so a test calls it before
  // the run() that should hear it.
  void set(uint32_t id, double plain) { proc.GetParameters()->Get(id)->SetPlain(plain); }
  // Index of the first sample that is not zero, or -1.
  int firstSound() const {
    // Looks at the left channel alone and compares with exact zero, so even a very faint filter
    // tail counts as sound.
    for (int i = 0; i < kBlock; ++i) {
      if (out[0][i] != 0) return i;
    }
    return -1;
  }
  bool silent() const { return firstSound() < 0; }
};

TEST(SynthInfo, AnInstrumentWithNotesInAndStereoOut) {
  SynthPlugin plugin;
  EXPECT_EQ(plugin.GetInfo().Category, "Instrument|Synth");
  SynthProcessor proc;
  auto buses = proc.GetBuses();
  ASSERT_TRUE(buses);
  EXPECT_EQ(buses->GetBusCount(bus::Audio, bus::Input), 0);
  EXPECT_EQ(buses->GetBusCount(bus::Audio, bus::Output), 1);
  EXPECT_EQ(buses->GetBusCount(bus::Event, bus::Input), 1);
  EXPECT_EQ(buses->GetBusInfo(bus::Audio, bus::Output, 0)->ChannelCount, 2);
}

TEST(SynthTiming, ANoteSoundsFromItsOwnSample) {
  // A fresh Block per offset keeps the voice count at 1. The last offset, 255, leaves a single
  // sample in which the note can be heard.
  for (int32_t offset : {0, 1, 100, kBlock - 1}) {
    Block b;
    b.set(kWaveformID, static_cast<double>(Waveform::Square));  // full level from the first sample
    b.note(true, 60, offset);
    b.run();
    EXPECT_EQ(b.firstSound(), offset) << "offset " << offset;
    EXPECT_EQ(b.out[0], b.out[1]);
    EXPECT_EQ(b.proc.ActiveVoices(), 1);
  }
}

TEST(SynthTiming, SilentWithoutNotesAndOverwritesTheHostBuffer) {
  Block b;
  b.run();
  EXPECT_TRUE(b.silent());
  // silent() has checked the left channel, so this loop takes the right one. ASSERT stops at the
  // first wrong sample instead of reporting up to 256 of them.
  for (float s : b.out[1]) ASSERT_EQ(s, 0.0f);
}

TEST(SynthVoices, ReleaseEndsTheVoice) {
  Block b;
  b.set(kReleaseID, 5);  // 240 samples to -80 dB
  b.note(true, 69, 0);
  b.run();
  // From offset 10 a release of 240 samples lasts until about sample 250, so this 256-sample block
  // must still contain sound. The two blocks after it leave ample room before the voice count is
  // checked.
  b.note(false, 69, 10);
  b.run();
  EXPECT_FALSE(b.silent());  // still releasing
  b.run();
  b.run();
  EXPECT_EQ(b.proc.ActiveVoices(), 0);
  b.run();  // the filter's tail is gone one block later
  // The low-pass filter decays towards zero without landing on it at once, so the limit is 1e-4,
  // which is -80 dB, and not zero.
  for (float s : b.out[0]) ASSERT_LT(std::abs(s), 1e-4f);
}

TEST(SynthVoices, VelocityZeroIsANoteOff) {
  Block b;
  b.set(kReleaseID, 5);
  b.note(true, 64, 0);
  b.run();
  // A note-on message with velocity 0, which MIDI treats as a release. The four blocks that follow
  // are 1024 samples, well beyond the 5 ms release.
  b.note(true, 64, 0, 0);
  for (int i = 0; i < 4; ++i) b.run();
  EXPECT_EQ(b.proc.ActiveVoices(), 0);
}

TEST(SynthVoices, PolyphonyWithTheOldestVoiceStolen) {
  Block b;
  // Keys 40 to 55 start one sample apart, so key 40 is the oldest voice without a tie.
  for (int k = 0; k < kVoiceCount; ++k) b.note(true, static_cast<uint8_t>(40 + k), k);
  b.run();
  EXPECT_EQ(b.proc.ActiveVoices(), kVoiceCount);
  b.note(true, 100, 0);
  b.run();
  EXPECT_EQ(b.proc.ActiveVoices(), kVoiceCount);
  // The stolen voice was the first key: ending it changes nothing, ending the new one does.
  b.set(kReleaseID, 5);
  b.note(false, 40, 0);
  for (int i = 0; i < 4; ++i) b.run();
  // Had another voice been stolen, key 40 would still be sounding, its release would end it, and
  // the count would be 15 here.
  EXPECT_EQ(b.proc.ActiveVoices(), kVoiceCount);
  b.note(false, 100, 0);
  for (int i = 0; i < 4; ++i) b.run();
  EXPECT_EQ(b.proc.ActiveVoices(), kVoiceCount - 1);
}

TEST(SynthVoices, SwitchingOffSilencesEveryVoice) {
  Block b;
  b.note(true, 60, 0);
  b.note(true, 67, 0);
  b.run();
  EXPECT_FALSE(b.proc.SetActive(false));
  // No block runs in between, so SetActive(false) itself has to free the voices, without waiting
  // for a release.
  EXPECT_EQ(b.proc.ActiveVoices(), 0);
}

TEST(SynthVoices, TwoNotesSumAndFollowTheVolume) {
  // Largest left-channel level over eight blocks, from a new Block per call so that no voice or
  // filter state carries over. 2048 samples hold about eleven cycles of note 60, enough to meet
  // its crest.
  auto peak = [](double volumeDB, int notes) {
    Block b;
    b.set(kVolumeID, volumeDB);
    b.set(kWaveformID, static_cast<double>(Waveform::Sine));
    for (int k = 0; k < notes; ++k) b.note(true, static_cast<uint8_t>(60 + 7 * k), 0);
    float m = 0;
    for (int i = 0; i < 8; ++i) {
      b.run();
      for (float s : b.out[0]) m = std::max(m, std::abs(s));
    }
    return m;
  };
  // The limit is 1.3 and not 2 because sines of different pitch, here notes 60 and 67, need not
  // reach their crests at the same sample.
  EXPECT_GT(peak(-12, 2), 1.3f * peak(-12, 1));
  // 6 dB less is a factor of 10^(-0.3), about 0.501. The ratio holds only while the path from
  // voice to output stays linear.
  EXPECT_NEAR(peak(-18, 1) / peak(-12, 1), std::pow(10.0, -6 / 20.0), 0.02);
}

TEST(SynthPrograms, ListAndApply) {
  SynthProcessor proc;
  auto list = proc.FactoryPrograms();
  EXPECT_EQ(list.ParameterID, kProgramID);
  // ASSERT, because Names[1] is read next and a shorter list would be read past its end.
  ASSERT_EQ(list.Names.size(), kPrograms.size());
  EXPECT_EQ(list.Names[1], "Soft Pad");
  proc.ApplyFactoryProgram(1);
  auto* r = proc.GetParameters();
  EXPECT_NEAR(r->GetPlain(kCutoffID).first, 1200, 1e-6);
  EXPECT_NEAR(r->GetPlain(kAttackID).first, 600, 1e-6);
  EXPECT_EQ(r->Get(kWaveformID)->FormatValue(r->GetNormalized(kWaveformID).first), "Triangle");
  proc.ApplyFactoryProgram(99);  // out of range: nothing changes
  EXPECT_NEAR(r->GetPlain(kCutoffID).first, 1200, 1e-6);
}

TEST(SynthControllers, MappedControllers) {
  SynthProcessor proc;
  // Channels 0, 3 and 15 show that the mapping does not depend on the channel. Controller 1 is not
  // in the table, and bus 1 does not exist, as the synth has one event input. Rows without a match
  // leave the ID unchecked: their 0 is also kVolumeID.
  const struct {
    int32_t bus;
    int16_t channel, controller;
    bool found;
    uint32_t id;
  } cases[] = {{0, 0, 7, true, kVolumeID},  {0, 15, 74, true, kCutoffID},
               {0, 3, 73, true, kAttackID}, {0, 0, 72, true, kReleaseID},
               {0, 0, 1, false, 0},         {1, 0, 7, false, 0}};
  for (const auto& c : cases) {
    auto a = proc.MIDIControllerAssignment(c.bus, c.channel, c.controller);
    EXPECT_EQ(a.Found, c.found) << "controller " << c.controller << " bus " << c.bus;
    if (c.found) {
      EXPECT_EQ(a.ParameterID, c.id) << "controller " << c.controller;
    }
  }
}

TEST(SynthText, UnitsReadBack) {
  SynthProcessor proc;
  auto& cutoff = *proc.GetParameters()->Get(kCutoffID);
  // Parsing accepts the unit in lower case, while formatting writes "Hz". The parsed value is
  // normalised, hence the Denormalize before the comparison with 1200.
  auto v = cutoff.ParseValue("1200 hz");
  ASSERT_FALSE(v.err);
  EXPECT_NEAR(cutoff.Denormalize(v.value), 1200, 1e-6);
  EXPECT_EQ(cutoff.FormatValue(v.value), "1200 Hz");
  EXPECT_TRUE(cutoff.ParseValue("bright").err);
}

// Editor parameters over a registry, as the framework gives them to an editor.
class RegistryParameters final : public framework::EditorParameters {
 public:
  // Keeps a reference, so the registry, and with it the processor that owns it, must outlive the
  // editor.
  explicit RegistryParameters(param::Registry& r) : r_(r) {}
  std::optional<double> Normalized(uint32_t id) override {
    // An unknown ID gives an empty optional, which an editor can tell from a parameter whose value
    // is 0.
    if (auto p = r_.Get(id)) return p->GetNormalized();
    return std::nullopt;
  }
  std::optional<double> Plain(uint32_t id) override {
    if (auto p = r_.Get(id)) return p->GetPlain();
    return std::nullopt;
  }
  std::optional<std::string> Text(uint32_t id) override {
    if (auto p = r_.Get(id)) return p->FormatValue(p->GetNormalized());
    return std::nullopt;
  }
  Error BeginEdit(uint32_t) override { return Error(); }
  Error PerformEdit(uint32_t id, double v) override {
    r_.Get(id)->SetNormalized(v);
    return Error();
  }
  Error EndEdit(uint32_t) override { return Error(); }

 private:
  param::Registry& r_;
};

TEST(SynthEditor, SlidersShowTheParametersAndPaintEveryPixel) {
  SynthProcessor proc;
  // Set before the editor is built: its constructor has to pick up the current values, with no
  // paint or change notice in between.
  proc.GetParameters()->Get(kVolumeID)->SetNormalized(1);
  SynthEditor editor(std::make_shared<RegistryParameters>(*proc.GetParameters()));
  EXPECT_EQ(editor.Shown()[0], 1);

  EXPECT_EQ(SliderAt(25, 100), 0);
  EXPECT_EQ(SliderAt(5, 100), -1);
  EXPECT_EQ(SliderAt(25, 5), -1);
  // y grows downwards while the value grows upwards: 20 units above the bottom edge is 0, y = 20
  // is 1, and a drag beyond the top, such as y = -50, stays at 1.
  EXPECT_DOUBLE_EQ(SliderValueAt(kEditorHeight - 20), 0);
  EXPECT_DOUBLE_EQ(SliderValueAt(20), 1);
  EXPECT_DOUBLE_EQ(SliderValueAt(-50), 1);

  editorkit::Frame frame;
  // Two physical pixels per logical unit in both directions, while Logical keeps the unscaled
  // size, so Paint has to apply the scale itself.
  frame.RGBA = pixfmt::RGBA::New(2 * kEditorWidth, 2 * kEditorHeight);
  frame.Logical = editor.LogicalSize();
  frame.ScaleX = frame.ScaleY = 2;
  // Alpha starts at 0, so a pixel that Paint misses fails the 0xFF check below.
  std::fill(frame.RGBA.Pix.begin(), frame.RGBA.Pix.end(), uint8_t{0});
  editor.Paint(frame);
  for (int y = 0; y < frame.RGBA.Height(); ++y) {
    for (int x = 0; x < frame.RGBA.Width(); ++x)
      ASSERT_EQ(frame.RGBA.At(x, y)[3], 0xFF) << x << "," << y;
  }
  // The full Volume slider is filled to its top; the empty background is not.
  const uint8_t* top = frame.RGBA.At(2 * 25, 2 * 22);
  const uint8_t* outside = frame.RGBA.At(2 * 5, 2 * 5);
  // Compares the three colour bytes by content, since comparing the pointers would compare
  // addresses. Alpha is left out because it is 0xFF at both points.
  EXPECT_NE(std::vector<uint8_t>(top, top + 3), std::vector<uint8_t>(outside, outside + 3));
}

}  // namespace
}  // namespace example::synth
