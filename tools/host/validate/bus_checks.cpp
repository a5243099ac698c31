// Bus checks: the scan every host makes, repeated queries giving the same answers, bus
// activation, and speaker arrangements against channel counts.
#include <bit>
#include <cstring>

#include "check.h"
#include "harness.h"
#include "text.h"

namespace arvexo::host::validate {

namespace {

// Every value other than kAudio reads as "event", so it suits only the types in kKinds; busScan
// prints unknown media types as numbers.
const char* mediaName(vst3::MediaType t) { return t == vst3::kAudio ? "audio" : "event"; }
const char* dirName(vst3::BusDirection d) { return d == vst3::kInput ? "input" : "output"; }

struct BusKind {
  vst3::MediaType type;
  vst3::BusDirection dir;
};
// The order (audio in, audio out, event in, event out) must match the lists arrays in
// busConsistency and busActivation, which share one index k with this table. Changing one alone
// would query one kind of bus and compare it with another.
constexpr BusKind kKinds[] = {{vst3::kAudio, vst3::kInput},
                              {vst3::kAudio, vst3::kOutput},
                              {vst3::kEvent, vst3::kInput},
                              {vst3::kEvent, vst3::kOutput}};

// The 128 is the size of the name array in UTF-16 units and bounds the read.
std::string busName(const vst3::BusInfo& b) { return fromUTF16(b.name, 128); }

// Compares field by field and the name as text, because a memcmp would also see padding and the
// units after the name's terminator. These may differ when busConsistency varies the fill.
bool sameBus(const vst3::BusInfo& a, const vst3::BusInfo& b) {
  return a.mediaType == b.mediaType && a.direction == b.direction &&
         a.channelCount == b.channelCount && busName(a) == busName(b) && a.busType == b.busType &&
         a.flags == b.flags;
}

// Goes through the four kinds of bus as a host does when it loads a plug-in, checks each
// description by itself, then asks for buses and media types that do not exist.
void busScan(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = plug.component();
  int total = 0;
  for (const auto& k : kKinds) {
    const int32_t n = Call(c, &vst3::IComponentVtbl::getBusCount, k.type, k.dir);
    if (n < 0) Failf("getBusCount(%s, %s) is %d", mediaName(k.type), dirName(k.dir), n);
    total += n;
    // Starts afresh for each kind, so an aux input does not affect the order of the outputs.
    bool sawAux = false;
    for (int32_t i = 0; i < n; ++i) {
      vst3::BusInfo bi;
      std::memset(&bi, 0, sizeof bi);
      vst3::tresult r = Call(c, &vst3::IComponentVtbl::getBusInfo, k.type, k.dir, i, &bi);
      const std::string where = Textf("%s %s bus %d", mediaName(k.type), dirName(k.dir), i);
      if (r != vst3::kResultOk)
        Failf("getBusInfo for the %s returned %s", where.c_str(), ResultName(r));
      if (bi.mediaType != k.type || bi.direction != k.dir) {
        Failf("the %s reports media type %d and direction %d", where.c_str(), bi.mediaType,
              bi.direction);
      }
      bool terminated = false;
      // The whole array is searched, so the name counts as unterminated only if all its units are
      // non-zero. This comes before busName is used on it.
      for (char16_t u : bi.name) terminated = terminated || u == 0;
      if (!terminated) Failf("the %s's name is not terminated", where.c_str());
      if (busName(bi).empty()) Failf("the %s has no name", where.c_str());
      if (bi.busType != vst3::kMain && bi.busType != vst3::kAux)
        Failf("the %s has bus type %d", where.c_str(), bi.busType);
      if (bi.busType == vst3::kAux) sawAux = true;
      // Main buses must come before aux buses: main, aux is accepted, while main, aux, main fails
      // at the third.
      if (bi.busType == vst3::kMain && sawAux)
        Failf("the %s is a main bus listed after an aux bus", where.c_str());
      // Any bit left after masking out the two known flags is reported.
      if (bi.flags & ~(vst3::kDefaultActive | vst3::kIsControlVoltage)) {
        Failf("the %s has unknown flags 0x%X", where.c_str(), bi.flags);
      }
      if (bi.channelCount < 0) Failf("the %s has %d channels", where.c_str(), bi.channelCount);
      // Zero channels are allowed for an event bus, but an audio bus needs at least one.
      if (k.type == vst3::kAudio && bi.channelCount == 0)
        Failf("the %s has no channels", where.c_str());
      env.Note(Textf("%s \"%s\": %d channels, %s%s", where.c_str(), busName(bi).c_str(),
                     bi.channelCount, bi.busType == vst3::kMain ? "main" : "aux",
                     (bi.flags & vst3::kDefaultActive) ? ", active" : ""));
    }
    // n is the first index past the end: with 2 buses the loop asks for 2, -1 and 9. With no buses
    // of a kind it still asks for 0, -1 and 7.
    for (int32_t bad : {n, -1, n + 7}) {
      vst3::BusInfo bi{};
      if (Call(c, &vst3::IComponentVtbl::getBusInfo, k.type, k.dir, bad, &bi) == vst3::kResultOk) {
        Failf("getBusInfo(%s, %s, %d) succeeded with %d buses", mediaName(k.type), dirName(k.dir),
              bad, n);
      }
    }
  }
  // A single kind may be empty, as with an instrument without audio inputs; only all four empty
  // together is an error.
  if (total == 0) Failf("the plug-in has no buses at all");
  // kNumMediaTypes is the first value past the valid types. The right answer for an unknown type
  // is a count of zero.
  for (vst3::MediaType t : {vst3::kNumMediaTypes, -1}) {
    int32_t n = Call(c, &vst3::IComponentVtbl::getBusCount, t, vst3::kInput);
    if (n != 0) Failf("getBusCount for media type %d is %d", t, n);
  }
}

// Takes one scan as the reference, compares it with many single queries in random order, and
// compares it again with a full scan after a start and stop.
void busConsistency(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = plug.component();
  const auto first = Require(plug.ScanBuses());
  const std::vector<vst3::BusInfo>* lists[] = {&first.audioIn, &first.audioOut, &first.eventIn,
                                               &first.eventOut};
  for (size_t k = 0; k < 4; ++k) {
    const auto& list = *lists[k];
    if (list.empty()) continue;
    // An average of 20 queries per bus: a list of 3 gives 60 rounds.
    for (size_t round = 0; round < 20 * list.size(); ++round) {
      // Both bounds are inclusive, hence the size minus one; the empty list was skipped above.
      // Random order shows answers that depend on which bus was asked for before.
      const int32_t i =
          static_cast<int32_t>(env.UniformInt(0, static_cast<int64_t>(list.size()) - 1));
      vst3::BusInfo bi;
      // A different fill each time: a field the plug-in does not write would show.
      std::memset(&bi, static_cast<int>(round & 0xFF), sizeof bi);
      vst3::tresult r =
          Call(c, &vst3::IComponentVtbl::getBusInfo, kKinds[k].type, kKinds[k].dir, i, &bi);
      if (r != vst3::kResultOk)
        Failf("getBusInfo(%s, %s, %d) returned %s on query %zu", mediaName(kKinds[k].type),
              dirName(kKinds[k].dir), i, ResultName(r), round + 1);
      if (!sameBus(bi, list[static_cast<size_t>(i)])) {
        Failf(
            "getBusInfo(%s, %s, %d) changed between queries (\"%s\", %d channels, flags %u vs "
            "\"%s\", %d, %u)",
            mediaName(kKinds[k].type), dirName(kKinds[k].dir), i,
            busName(list[static_cast<size_t>(i)]).c_str(),
            list[static_cast<size_t>(i)].channelCount, list[static_cast<size_t>(i)].flags,
            busName(bi).c_str(), bi.channelCount, bi.flags);
      }
    }
    // Asked again after the queries, since describing a bus must not alter how many there are.
    const int32_t n = Call(c, &vst3::IComponentVtbl::getBusCount, kKinds[k].type, kKinds[k].dir);
    if (n != static_cast<int32_t>(list.size()))
      Failf("getBusCount changed from %zu to %d", list.size(), n);
  }
  // Set-up and activation must not change what the buses say.
  Require(plug.Start(44100, 512));
  Require(plug.Stop());
  const auto after = Require(plug.ScanBuses());
  const std::vector<vst3::BusInfo>* again[] = {&after.audioIn, &after.audioOut, &after.eventIn,
                                               &after.eventOut};
  for (size_t k = 0; k < 4; ++k) {
    // The sizes are compared first because the loop below indexes both lists up to the size of the
    // old one.
    if (again[k]->size() != lists[k]->size()) Failf("the bus count changed after activation");
    for (size_t i = 0; i < lists[k]->size(); ++i) {
      if (!sameBus((*again[k])[i], (*lists[k])[i]))
        Failf("%s %s bus %zu changed after activation", mediaName(kKinds[k].type),
              dirName(kKinds[k].dir), i);
    }
  }
}

// Switches each bus on its own, then processes audio with all audio inputs off, and once more with
// the inputs back in their default state.
void busActivation(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = plug.component();
  const auto buses = Require(plug.ScanBuses());
  const std::vector<vst3::BusInfo>* lists[] = {&buses.audioIn, &buses.audioOut, &buses.eventIn,
                                               &buses.eventOut};
  for (size_t k = 0; k < 4; ++k) {
    for (size_t i = 0; i < lists[k]->size(); ++i) {
      const bool on = ((*lists[k])[i].flags & vst3::kDefaultActive) != 0;
      // The opposite state comes first and the default last, so each bus is left as the plug-in
      // declared it. A bus that is active by default gets false, then true.
      for (bool state : {!on, on}) {
        vst3::tresult r = Call(c, &vst3::IComponentVtbl::activateBus, kKinds[k].type, kKinds[k].dir,
                               static_cast<int32_t>(i), state);
        if (r != vst3::kResultOk)
          Failf("activateBus(%s, %s, %zu, %s) returned %s", mediaName(kKinds[k].type),
                dirName(kKinds[k].dir), i, state ? "true" : "false", ResultName(r));
      }
    }
    const int32_t n = static_cast<int32_t>(lists[k]->size());
    // Both indexes lie outside the list: with 1 bus they are 1 and -1, and activating either must
    // be refused.
    for (int32_t bad : {n, -1}) {
      if (Call(c, &vst3::IComponentVtbl::activateBus, kKinds[k].type, kKinds[k].dir, bad, 1) ==
          vst3::kResultOk) {
        Failf("activateBus(%s, %s, %d) succeeded with %d buses", mediaName(kKinds[k].type),
              dirName(kKinds[k].dir), bad, n);
      }
    }
  }
  // Processing with every input bus switched off: the outputs are still valid audio.
  for (size_t i = 0; i < buses.audioIn.size(); ++i) {
    vst3::tresult r = Call(c, &vst3::IComponentVtbl::activateBus, vst3::kAudio, vst3::kInput,
                           static_cast<int32_t>(i), 0);
    if (r != vst3::kResultOk)
      Failf("activateBus(audio, input, %zu, false) returned %s", i, ResultName(r));
  }
  // The inputs are switched off before Start, and are restored only after Stop, so activation
  // never changes while the plug-in is running.
  Require(plug.Start(48000, 256));
  Audio audio(plug, 256);
  // Several blocks in a row, each with fresh noise and prepared outputs, so that a fault which
  // shows only after the first block is caught too.
  for (int b = 0; b < 4; ++b) {
    audio.Noise(env.rng());
    audio.Canary();
    vst3::tresult r = audio.Run(plug, 256);
    if (r != vst3::kResultOk) Failf("process with the input buses off returned %s", ResultName(r));
    audio.CheckOutputs(256, "inputs switched off");
  }
  Require(plug.Stop());
  for (size_t i = 0; i < buses.audioIn.size(); ++i) {
    // Each input returns to its own default rather than to on, so an aux input that is off by
    // default stays off.
    const bool on = (buses.audioIn[i].flags & vst3::kDefaultActive) != 0;
    Call(c, &vst3::IComponentVtbl::activateBus, vst3::kAudio, vst3::kInput, static_cast<int32_t>(i),
         on);
  }
  Require(plug.Start(48000, 256));
  // The same Audio object serves the second run, which works because the plug-in was started again
  // with the same rate and block size.
  audio.Noise(env.rng());
  audio.Canary();
  if (vst3::tresult r = audio.Run(plug, 256); r != vst3::kResultOk)
    Failf("process after re-activation returned %s", ResultName(r));
  audio.CheckOutputs(256, "inputs switched on again");
}

// Gives a layout that differs from a mono or stereo bus: one channel gets 0x3, which has two bits
// set and so two speakers, and any other count gets 0x80000, a single bit and so one speaker.
uint64_t monoOrStereo(int32_t channels) { return channels == 1 ? 0x3 : 0x80000; }

// Reads the plug-in's own arrangements, sets them unchanged, tries another layout on the first
// buses, restores the first one and then processes a block.
void busArrangements(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = plug.component();
  auto* p = plug.processor();
  const auto buses = Require(plug.ScanBuses());
  auto arrangements = [&](vst3::BusDirection dir, const std::vector<vst3::BusInfo>& list) {
    std::vector<vst3::SpeakerArrangement> out;
    for (size_t i = 0; i < list.size(); ++i) {
      // A start value that is not a likely answer: 0xDEADBEEF has 24 bits set, so if the plug-in
      // leaves it unwritten, the comparison with the channel count fails for any bus without
      // exactly 24 channels.
      vst3::SpeakerArrangement a = 0xDEADBEEF;
      vst3::tresult r =
          Call(p, &vst3::IAudioProcessorVtbl::getBusArrangement, dir, static_cast<int32_t>(i), &a);
      if (r != vst3::kResultOk)
        Failf("getBusArrangement(%s, %zu) returned %s", dirName(dir), i, ResultName(r));
      // An arrangement has one bit per speaker, so the number of set bits must equal the channel
      // count: 0x3 fits 2 channels.
      if (std::popcount(a) != list[i].channelCount) {
        Failf("audio %s bus %zu: arrangement 0x%llX has %d speakers for %d channels", dirName(dir),
              i, static_cast<unsigned long long>(a), std::popcount(a), list[i].channelCount);
      }
      out.push_back(a);
    }
    vst3::SpeakerArrangement a = 0;
    // The list's size is the first index past the end, and for an empty list that is bus 0.
    if (Call(p, &vst3::IAudioProcessorVtbl::getBusArrangement, dir,
             static_cast<int32_t>(list.size()), &a) == vst3::kResultOk) {
      Failf("getBusArrangement(%s, %zu) succeeded with %zu buses", dirName(dir), list.size(),
            list.size());
    }
    return out;
  };
  auto ins = arrangements(vst3::kInput, buses.audioIn);
  auto outs = arrangements(vst3::kOutput, buses.audioOut);
  // What the plug-in reports back must be accepted as it is (JUCE hosts always set it).
  vst3::tresult r = Call(p, &vst3::IAudioProcessorVtbl::setBusArrangements,
                         ins.empty() ? nullptr : ins.data(), static_cast<int32_t>(ins.size()),
                         outs.empty() ? nullptr : outs.data(), static_cast<int32_t>(outs.size()));
  if (r != vst3::kResultTrue)
    Failf("setBusArrangements with the plug-in's own arrangements returned %s", ResultName(r));
  // Another layout on the main buses: accepted and reported back, or refused and unchanged.
  if (!ins.empty() || !outs.empty()) {
    // Works on copies, as ins and outs are needed later to compare with and to restore. Only the
    // first bus on each side changes; the rest are passed as they were.
    auto ins2 = ins, outs2 = outs;
    if (!ins2.empty()) ins2[0] = monoOrStereo(buses.audioIn[0].channelCount);
    if (!outs2.empty()) outs2[0] = monoOrStereo(buses.audioOut[0].channelCount);
    r = Call(p, &vst3::IAudioProcessorVtbl::setBusArrangements,
             ins2.empty() ? nullptr : ins2.data(), static_cast<int32_t>(ins2.size()),
             outs2.empty() ? nullptr : outs2.data(), static_cast<int32_t>(outs2.size()));
    // The buses are scanned again because an accepted layout also changes the channel counts.
    // Against the old scan, a mono bus turned stereo would fail with 2 speakers for 1 channel.
    const auto now = Require(plug.ScanBuses());
    auto nowIns = arrangements(vst3::kInput, now.audioIn);
    auto nowOuts = arrangements(vst3::kOutput, now.audioOut);
    if (r == vst3::kResultTrue) {
      // Acceptance covers the whole request, so each bus must now report exactly what was asked
      // for, including those that were not changed.
      if (nowIns != ins2 || nowOuts != outs2)
        Failf("setBusArrangements was accepted but getBusArrangement reports otherwise");
      env.Note("accepts mono/stereo on its main buses");
    } else if (nowIns != ins || nowOuts != outs) {
      Failf("a refused setBusArrangements changed the arrangements");
    }
    // Runs after a refusal as well as after acceptance, so the block below is processed in the
    // plug-in's own layout either way.
    r = Call(p, &vst3::IAudioProcessorVtbl::setBusArrangements, ins.empty() ? nullptr : ins.data(),
             static_cast<int32_t>(ins.size()), outs.empty() ? nullptr : outs.data(),
             static_cast<int32_t>(outs.size()));
    if (r != vst3::kResultTrue)
      Failf("setBusArrangements back to the original layout returned %s", ResultName(r));
  }
  (void)c;
  // Processing after the arrangements were set, as a JUCE host prepares.
  Require(plug.Start(44100, 128));
  // Created after Start, once the layout is final, and given the same block size and sample rate.
  Audio audio(plug, 128, 44100);
  audio.Noise(env.rng());
  audio.Canary();
  if ((r = audio.Run(plug, 128)) != vst3::kResultOk)
    Failf("process after setBusArrangements returned %s", ResultName(r));
  audio.CheckOutputs(128, "after setBusArrangements");
}

}  // namespace

// All four have class scope, since each one builds its own instance and leaves no changed bus
// state to the next.
void AddBusChecks(std::vector<CheckDef>& out) {
  out.push_back({"bus-scan", Scope::Class, false, busScan});
  out.push_back({"bus-consistency", Scope::Class, false, busConsistency});
  out.push_back({"bus-activation", Scope::Class, false, busActivation});
  out.push_back({"bus-arrangements", Scope::Class, false, busArrangements});
}

}  // namespace arvexo::host::validate
