// State checks: save, load into a fresh instance, save again gives the same bytes; broken,
// foreign and oversized states are refused and change nothing; states read in small
// pieces from streams that cannot seek; the same state applied three times; streams whose
// state does not start at position 0.
#include <cmath>
#include <cstring>

#include "check.h"
#include "harness.h"
#include "streams.h"

namespace arvexo::host::validate {

namespace {

// Sets parameters through the controller only, and does nothing when there is none. Read-only
// parameters are passed over because a host may not set them. The draws come from env, which the
// runner seeds from the run's seed and the check's printed name, so the same seed and class give
// the same values again.
void randomizeParams(CheckEnv& env, Instance& plug) {
  auto* c = plug.controller();
  if (!c) return;
  for (const auto& p : Require(plug.ScanParameters())) {
    if (!(p.flags & vst3::kIsReadOnly))
      Call(c, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
  }
}

// Describes a mismatch for a failure message. When one buffer is the beginning of the other, the
// reported index is the shorter length: 10 bytes against the same 10 plus two more gives "byte
// 10".
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return Textf("%zu and %zu bytes, first difference at byte %zu", a.size(), b.size(), i);
}

// a holds the expected values and b the ones under test; swapping them would turn the message
// around. Values are matched by index, not by parameter ID, so both instances must list their
// parameters in the same order, and pa supplies the ID and title for that index.
void compareValues(const Instance& a, const Instance& b, const char* what) {
  const auto pa = Require(a.ScanParameters());
  const auto va = a.ParamValues(), vb = b.ParamValues();
  if (va.size() != vb.size()) Failf("%s: %zu parameters against %zu", what, va.size(), vb.size());
  for (size_t i = 0; i < va.size(); ++i) {
    // Written as a negated <= so that a NaN on either side fails; a plain > would let it pass.
    if (!(std::fabs(va[i] - vb[i]) <= 1e-12)) {
      Failf("%s: parameter %u (\"%s\") is %.17g, expected %.17g", what, pa[i].id,
            pa[i].title.c_str(), vb[i], va[i]);
    }
  }
}

// Renders 4 blocks of 512 samples from a generator started at the given seed, so two instances
// given the same seed hear identical input and their outputs can be compared sample by sample.
std::vector<float> processNoise(Instance& plug, uint64_t seed) {
  // The caller may hand in an instance that ran before or one that was never started, so Stop has
  // to succeed on both.
  Require(plug.Stop());
  Require(plug.Start(48000, 512));
  Audio audio(plug, 512);
  std::mt19937_64 rng(seed);
  std::vector<float> out;
  for (int b = 0; b < 4; ++b) {
    audio.Noise(rng);
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 512); r != vst3::kResultOk)
      Failf("process returned %s", ResultName(r));
    auto o = audio.Outputs(512);
    out.insert(out.end(), o.begin(), o.end());
  }
  Require(plug.Stop());
  return out;
}

// Instance a is given a state worth saving, and b is loaded from its bytes. Saved bytes and
// parameter values are compared before any audio runs through b, because processing could change
// what a plug-in keeps in its state.
void stateRoundTrip(CheckEnv& env) {
  Instance a = NewInstance(env);
  randomizeParams(env, a);
  // Automation moves values too, and what the processor keeps of its own.
  Require(a.Start(48000, 256));
  Audio audio(a, 256);
  // Each point lies at offset 100, inside the 256-sample block, so the single Run below is enough
  // to deliver it.
  for (const auto& p : Require(a.AutomatableParameters()))
    audio.block.changes.AddPoint(p.id, 100, env.Uniform(0, 1));
  audio.Noise(env.rng());
  if (vst3::tresult r = audio.Run(a, 256); r != vst3::kResultOk)
    Failf("process returned %s", ResultName(r));
  Require(a.Stop());
  const auto s1 = Require(a.SaveState());
  // Saving must be repeatable before anything else is judged: if two saves of an untouched
  // instance differed, the byte comparison after loading could not tell a bad load from an
  // unstable save.
  if (Require(a.SaveState()) != s1)
    Failf("two saves in a row differ (%s)", firstDifference(s1, Require(a.SaveState())).c_str());
  const auto c1 = RequireController(a) ? Require(a.SaveControllerState()) : std::vector<uint8_t>{};

  Instance b = NewInstance(env);
  vst3::tresult r = b.LoadState(s1);
  if (r != vst3::kResultOk)
    Failf("IComponent::setState of a saved state returned %s", ResultName(r));
  // With a separate controller the load has two more steps, in this order: the component's bytes
  // through setComponentState, then the controller's own bytes. Each call gets its own stream, so
  // neither starts where the other stopped reading.
  if (!b.single()) {
    HostStream cs(s1);
    r = Call(b.controller(), &vst3::IEditControllerVtbl::setComponentState, cs.stream());
    if (r != vst3::kResultOk)
      Failf("setComponentState of a saved state returned %s", ResultName(r));
    HostStream ss(c1);
    r = Call(b.controller(), &vst3::IEditControllerVtbl::setState, ss.stream());
    if (r != vst3::kResultOk)
      Failf("IEditController::setState of a saved state returned %s", ResultName(r));
  }
  const auto s2 = Require(b.SaveState());
  if (s2 != s1)
    Failf("the state saved after loading differs from the state loaded (%s)",
          firstDifference(s1, s2).c_str());
  compareValues(a, b, "after loading into a fresh instance");
  if (Require(b.SaveControllerState()) != c1)
    Failf("the controller state saved after loading differs");
  // The restored instance sounds like the original.
  const uint64_t seed = env.rng()();
  // Both calls take the same seed; different noise would make the outputs differ even after a
  // perfect restore.
  const auto oa = processNoise(a, seed), ob = processNoise(b, seed);
  for (size_t i = 0; i < oa.size(); ++i) {
    // The tolerance grows with the signal: 1e-6 around silence, 2e-6 at an expected sample of 1.0.
    // As in compareValues, the negated form makes a NaN fail.
    if (!(std::fabs(oa[i] - ob[i]) <= 1e-6 * (1 + std::fabs(oa[i])))) {
      Failf("after the state was restored, output sample %zu is %.9g, the original gives %.9g", i,
            ob[i], oa[i]);
    }
  }
  env.Note(Textf("state of %zu bytes, controller state of %zu bytes", s1.size(), c1.size()));
}

// One input that must be refused; what is worded to fit into the failure messages.
struct BadState {
  std::string what;
  std::vector<uint8_t> bytes;
  // Copied onto the stream for each load. Only the 1 TiB case sets it, which makes the reported
  // length disagree with the 4096 bytes really there.
  int64_t reportedEnd = -1;
};

std::vector<uint8_t> randomBytes(CheckEnv& env, size_t n) {
  std::vector<uint8_t> v(n);
  // Each draw fills 8 bytes and the last copy is cut to what remains: n = 17 takes three draws,
  // the third giving one byte.
  for (size_t i = 0; i < n; i += 8) {
    uint64_t x = env.rng()();
    std::memcpy(v.data() + i, &x, std::min<size_t>(8, n - i));
  }
  return v;
}

// One instance takes every bad load in turn and is compared with the same three snapshots after
// each, so a failure names the load that caused the change.
void stateInvalid(CheckEnv& env) {
  Instance plug = NewInstance(env);
  randomizeParams(env, plug);
  const auto good = Require(plug.SaveState());
  const auto ctrlGood =
      plug.controller() ? Require(plug.SaveControllerState()) : std::vector<uint8_t>{};
  const auto values = plug.ParamValues();

  std::vector<BadState> bad;
  bad.push_back({"an empty stream", {}});
  // Every truncation of the plug-in's own state (sampled when the state is long).
  const size_t step = good.size() <= 600 ? 1 : good.size() / 300;
  // Starts at 1 because the empty stream is already listed. Up to 600 bytes every length is tried;
  // a 6000-byte state has step 20 and gives the 300 cuts 1, 21, ... 5981.
  for (size_t n = 1; n < good.size(); n += step) {
    bad.push_back({Textf("the state cut to %zu of %zu bytes", n, good.size()),
                   {good.begin(), good.begin() + n}});
  }
  // The repeated 1 MiB entries are not duplicates, since every pass draws new bytes.
  for (size_t n : {1, 3, 17, 64, 1024, 65536, 1 << 20, 1 << 20, 1 << 20}) {
    bad.push_back({Textf("%zu random bytes", n), randomBytes(env, n)});
  }
  // The state's own beginning followed by noise reaches deeper into the reader.
  for (size_t keep : {good.size() / 4, good.size() / 2, good.size() * 3 / 4}) {
    for (int i = 0; i < 3; ++i) {
      // At least 64 bytes of noise follow the kept part, so the buffer is long enough for the copy
      // below even when the extra length is 0.
      auto v = randomBytes(env, keep + 64 + static_cast<size_t>(env.UniformInt(0, 4096)));
      std::copy(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep), v.begin());
      bad.push_back({Textf("%zu bytes of the state, then noise", keep), v});
    }
  }
  bad.push_back({"16 MiB of random bytes", randomBytes(env, 16u << 20)});
  // A stream that claims to be a terabyte long (a plug-in must not try to hold it).
  bad.push_back({"a stream that reports 1 TiB", randomBytes(env, 4096), int64_t{1} << 40});

  auto* c = plug.controller();
  int refused = 0;
  for (const auto& b : bad) {
    // Without a controller only the component's setState can be tried; with one, each bad state
    // goes through all three entry points, each time on a fresh stream.
    for (int face = 0; face < (c ? 3 : 1); ++face) {
      HostStream s(b.bytes);
      s.reportedEnd = b.reportedEnd;
      vst3::tresult r;
      const char* method;
      if (face == 0) {
        r = Call(plug.component(), &vst3::IComponentVtbl::setState, s.stream());
        method = "IComponent::setState";
      } else if (face == 1) {
        r = Call(c, &vst3::IEditControllerVtbl::setComponentState, s.stream());
        method = "IEditController::setComponentState";
      } else {
        r = Call(c, &vst3::IEditControllerVtbl::setState, s.stream());
        method = "IEditController::setState";
      }
      // Any result other than kResultOk counts as a refusal; the check does not ask for a
      // particular error code.
      if (r == vst3::kResultOk) Failf("%s accepted %s", method, b.what.c_str());
      // The stream is a local of this pass, so a reference kept by the plug-in would outlive it.
      if (s.ExtraRefs() != 0)
        Failf("%s kept a reference on the stream of %s", method, b.what.c_str());
      // Compared exactly, without the tolerance of compareValues: a refused load has no reason to
      // touch a value at all.
      if (plug.ParamValues() != values)
        Failf("%s of %s was refused but changed parameter values", method, b.what.c_str());
      if (Require(plug.SaveState()) != good)
        Failf("%s of %s was refused but changed the state", method, b.what.c_str());
      if (c && Require(plug.SaveControllerState()) != ctrlGood)
        Failf("%s of %s changed the controller state", method, b.what.c_str());
      // Counts loads rather than states, so with a controller each bad state adds three.
      ++refused;
    }
  }
  env.Note(Textf("%d refused loads", refused));
}

void stateChunkedRead(CheckEnv& env) {
  Instance a = NewInstance(env);
  randomizeParams(env, a);
  const auto good = Require(a.SaveState());
  for (bool seekable : {false, true}) {
    // A reader has to loop until it has everything: a 100-byte state at 17 bytes per read needs at
    // least six reads.
    for (int32_t piece : {17, 1, 4096}) {
      // A fresh instance for each combination, so a state restored by an earlier pass cannot hide
      // a load that did nothing.
      Instance b = NewInstance(env);
      HostStream s(good, seekable);
      s.maxRead = piece;
      vst3::tresult r = Call(b.component(), &vst3::IComponentVtbl::setState, s.stream());
      if (r != vst3::kResultOk) {
        Failf("setState from a %s stream delivering %d bytes per read returned %s",
              seekable ? "seekable" : "non-seekable", piece, ResultName(r));
      }
      if (Require(b.SaveState()) != good)
        Failf("the state read in %d-byte pieces differs when saved again", piece);
      compareValues(a, b, "after a read in pieces");
    }
  }
  // A stream whose tell fails but which otherwise works.
  Instance b = NewInstance(env);
  HostStream s(good);
  // Only tell fails here; the bytes are complete and reads are not limited, so a failure points at
  // the reader's dependence on tell.
  s.FailOn(HostStream::Op::Tell, vst3::kNotImplemented);
  if (vst3::tresult r = Call(b.component(), &vst3::IComponentVtbl::setState, s.stream());
      r != vst3::kResultOk) {
    Failf("setState from a stream whose tell fails returned %s", ResultName(r));
  }
  if (Require(b.SaveState()) != good) Failf("the state read without tell differs when saved again");
}

// Hosts apply the component state through setState and setComponentState and then the
// controller state, and may do so again; the result must be the same each time.
void stateLoadThrice(CheckEnv& env) {
  Instance a = NewInstance(env);
  randomizeParams(env, a);
  const auto good = Require(a.SaveState());
  const auto ctrlGood =
      RequireController(a) ? Require(a.SaveControllerState()) : std::vector<uint8_t>{};
  Instance b = NewInstance(env);
  auto* c = RequireController(b);
  for (int round = 0; round < 3; ++round) {
    // New streams every round, because the previous round left its own at the position where
    // reading stopped.
    HostStream s1(good), s2(good), s3(ctrlGood);
    vst3::tresult r = Call(b.component(), &vst3::IComponentVtbl::setState, s1.stream());
    if (r != vst3::kResultOk)
      Failf("round %d: IComponent::setState returned %s", round + 1, ResultName(r));
    r = Call(c, &vst3::IEditControllerVtbl::setComponentState, s2.stream());
    if (r != vst3::kResultOk)
      Failf("round %d: setComponentState returned %s", round + 1, ResultName(r));
    r = Call(c, &vst3::IEditControllerVtbl::setState, s3.stream());
    if (r != vst3::kResultOk)
      Failf("round %d: IEditController::setState returned %s", round + 1, ResultName(r));
    if (Require(b.SaveState()) != good)
      Failf("round %d: the state differs after loading", round + 1);
    compareValues(a, b, "after loading again");
  }
  // The same bytes loaded into a modified instance bring it back.
  randomizeParams(env, b);
  // Unlike the rounds above, nothing is compared between these loads; only the component state
  // after the last one counts.
  for (int i = 0; i < 3; ++i) {
    if (vst3::tresult r = b.LoadState(good); r != vst3::kResultOk)
      Failf("load %d in a row returned %s", i + 1, ResultName(r));
  }
  if (Require(b.SaveState()) != good) Failf("three loads in a row did not restore the state");
}

// The state inside a larger host stream: it is read from the current position and written
// at the current position, leaving the bytes before it alone.
void stateStreamOffsets(CheckEnv& env) {
  Instance a = NewInstance(env);
  randomizeParams(env, a);
  const auto good = Require(a.SaveState());
  // The 100 leading bytes are random, so a write that strays into them shows up, and a reader that
  // starts at 0 instead of 100 meets noise rather than the state.
  HostStream out(randomBytes(env, 100));
  out.pos = 100;
  // Copied before getState runs, since the call changes out.data.
  const auto header = out.data;
  if (vst3::tresult r = Call(a.component(), &vst3::IComponentVtbl::getState, out.stream());
      r != vst3::kResultOk) {
    Failf("getState into a stream at position 100 returned %s", ResultName(r));
  }
  if (!std::equal(header.begin(), header.end(), out.data.begin()))
    Failf("getState wrote over the bytes before the stream's position");
  // Takes everything from position 100 to the end, so surplus bytes after the state also count as
  // a difference.
  std::vector<uint8_t> written(out.data.begin() + 100, out.data.end());
  if (written != good)
    Failf("getState at position 100 wrote other bytes than at position 0 (%s)",
          firstDifference(good, written).c_str());
  Instance b = NewInstance(env);
  HostStream in(out.data);
  in.pos = 100;
  if (vst3::tresult r = Call(b.component(), &vst3::IComponentVtbl::setState, in.stream());
      r != vst3::kResultOk) {
    Failf("setState from a stream at position 100 returned %s", ResultName(r));
  }
  if (Require(b.SaveState()) != good)
    Failf("the state read from position 100 differs when saved again");
}

}  // namespace

// The order here is the order in which results are printed. The names are matched by --only and
// also feed each check's random seed, so renaming a check changes the values it draws for a given
// run seed.
void AddStateChecks(std::vector<CheckDef>& out) {
  out.push_back({"state-roundtrip", Scope::Class, false, stateRoundTrip});
  out.push_back({"state-invalid", Scope::Class, false, stateInvalid});
  out.push_back({"state-chunked-read", Scope::Class, false, stateChunkedRead});
  out.push_back({"state-load-thrice", Scope::Class, false, stateLoadThrice});
  out.push_back({"state-stream-offsets", Scope::Class, false, stateStreamOffsets});
}

}  // namespace arvexo::host::validate
