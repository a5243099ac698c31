// Parameter checks: the scan (IDs, titles, defaults, steps, flag combinations), values right
// after creation, plain/normalised conversions, text round trips, setting and reading
// values, and changes for IDs the plug-in does not have.
#include <cmath>
#include <set>

#include "check.h"
#include "harness.h"
#include "text.h"

namespace arvexo::host::validate {

namespace {

// Flag bits that paramScan accepts. A bit outside this mask fails the scan, so a further flag has
// to be added here before plug-ins may use it.
constexpr int32_t kKnownFlags = vst3::kCanAutomate | vst3::kIsReadOnly | vst3::kIsWrapAround |
                                vst3::kIsList | vst3::kIsHidden | vst3::kIsProgramChange |
                                vst3::kIsBypass;

// Asks the component for IUnitInfo first and the controller second, if there is one; either answer
// is enough. A result of kResultOk with a null pointer counts as a refusal.
bool hasUnitInfo(const Instance& plug) {
  void* obj = nullptr;
  if (Call(plug.component(), &vst3::IComponentVtbl::queryInterface,
           vst3::tuidPtr(vst3::IID_IUnitInfo), &obj) != vst3::kResultOk ||
      !obj) {
    if (!plug.controller() ||
        Call(plug.controller(), &vst3::IEditControllerVtbl::queryInterface,
             vst3::tuidPtr(vst3::IID_IUnitInfo), &obj) != vst3::kResultOk ||
        !obj) {
      return false;
    }
  }
  auto* units = static_cast<vst3::IUnitInfo*>(obj);
  // A successful queryInterface hands over a reference. Only the existence of the interface
  // matters here, so the reference is given back at once; keeping it would leak the object.
  Call(units, &vst3::IUnitInfoVtbl::release);
  return true;
}

// Walks every index once and stops at the first broken rule. Rules about one parameter are tested
// inside the loop; those that need the whole list, such as the number of bypasses, come after it.
void paramScan(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  const int32_t n = Call(c, &vst3::IEditControllerVtbl::getParameterCount);
  if (n < 0) Failf("getParameterCount is %d", n);
  const bool units = hasUnitInfo(plug);
  std::set<uint32_t> ids;
  int bypasses = 0;
  for (int32_t i = 0; i < n; ++i) {
    vst3::ParameterInfo pi;
    // Cleared for each index, so a field the plug-in leaves unwritten reads as zero and not as
    // whatever the stack held.
    std::memset(&pi, 0, sizeof pi);
    vst3::tresult r = Call(c, &vst3::IEditControllerVtbl::getParameterInfo, i, &pi);
    if (r != vst3::kResultOk) Failf("getParameterInfo(%d) returned %s", i, ResultName(r));
    const std::string title = fromUTF16(pi.title, 128);
    const std::string where = Textf("parameter %d (ID %u, \"%s\")", i, pi.id, title.c_str());
    if (pi.id > vst3::kMaxParamId)
      Failf("%s: the ID is above 2^31 - 1, which hosts reserve", where.c_str());
    // insert reports false in second when the ID is already in the set, so the failure names the
    // later of the two parameters.
    if (!ids.insert(pi.id).second) Failf("%s: the ID is used twice", where.c_str());
    bool terminated = false;
    // Looks for a zero anywhere in the fixed array, because a title that fills every element
    // leaves no room for one.
    for (char16_t u : pi.title) terminated = terminated || u == 0;
    if (!terminated) Failf("%s: the title is not terminated", where.c_str());
    if (title.empty()) Failf("parameter %d (ID %u) has an empty title", i, pi.id);
    // The isfinite test is needed for NaN, which compares false with both bounds and would pass
    // the range tests alone.
    if (!std::isfinite(pi.defaultNormalizedValue) || pi.defaultNormalizedValue < 0 ||
        pi.defaultNormalizedValue > 1) {
      Failf("%s: default %g is not in [0, 1]", where.c_str(), pi.defaultNormalizedValue);
    }
    if (pi.stepCount < 0) Failf("%s: step count %d", where.c_str(), pi.stepCount);
    if (pi.flags & ~kKnownFlags)
      Failf("%s: unknown flag bits 0x%X", where.c_str(),
            static_cast<unsigned>(pi.flags & ~kKnownFlags));
    if ((pi.flags & vst3::kCanAutomate) && (pi.flags & vst3::kIsReadOnly))
      Failf("%s: automatable and read-only", where.c_str());
    if ((pi.flags & vst3::kIsProgramChange) && (pi.flags & vst3::kIsReadOnly))
      Failf("%s: a read-only program change", where.c_str());
    if (pi.flags & vst3::kIsBypass) {
      ++bypasses;
      // Of the known flags only kCanAutomate may accompany the bypass; kIsList or kIsHidden beside
      // it fails, for example.
      if (pi.flags & ~(vst3::kIsBypass | vst3::kCanAutomate))
        Failf("%s: the bypass carries other flags (0x%X)", where.c_str(),
              static_cast<unsigned>(pi.flags));
    }
    // kNoParentUnitId itself passes this line, but as it is not the root unit it still needs
    // IUnitInfo on the next one.
    if (pi.unitId < vst3::kNoParentUnitId) Failf("%s: unit %d", where.c_str(), pi.unitId);
    if (pi.unitId != vst3::kRootUnitId && !units)
      Failf("%s: unit %d without IUnitInfo", where.c_str(), pi.unitId);
    env.Note(Textf("%s: steps %d, default %g, flags 0x%X, units \"%s\"", where.c_str(),
                   pi.stepCount, pi.defaultNormalizedValue, static_cast<unsigned>(pi.flags),
                   fromUTF16(pi.units, 128).c_str()));
  }
  if (bypasses > 1) Failf("%d parameters are flagged as bypass", bypasses);
  if (bypasses == 0) env.Note("no bypass parameter");
  // The two indices just outside the valid range 0 to n - 1. With no parameters n is 0, so index 0
  // must be refused as well.
  for (int32_t bad : {n, -1}) {
    vst3::ParameterInfo pi{};
    if (Call(c, &vst3::IEditControllerVtbl::getParameterInfo, bad, &pi) == vst3::kResultOk)
      Failf("getParameterInfo(%d) succeeded with %d parameters", bad, n);
  }
  if (Call(c, &vst3::IEditControllerVtbl::getParameterCount) != n)
    Failf("getParameterCount changed between calls");
}

void paramDefaults(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  for (const auto& p : Require(plug.ScanParameters())) {
    const double v = Call(c, &vst3::IEditControllerVtbl::getParamNormalized, p.id);
    // Written as a negated <= so that NaN fails too. With a default of 0.5, a reading of 0.50005
    // passes and 0.5002 does not.
    if (!(std::fabs(v - p.defaultNormalized) <= 1e-4)) {
      Failf("parameter %u (\"%s\") is %g after creation, its default is %g", p.id, p.title.c_str(),
            v, p.defaultNormalized);
    }
  }
}

// The values a check walks through: the ends, the default, fixed points and random ones,
// every step of a parameter with few steps.
std::vector<double> probeValues(CheckEnv& env, const ParameterDescription& p, int randoms) {
  std::vector<double> v;
  // A step count of k means k + 1 positions: 4 steps give 0, 0.25, 0.5, 0.75 and 1. On this path
  // the randoms argument is ignored and nothing is drawn from env.
  if (p.stepCount > 0 && p.stepCount <= 64) {
    for (int32_t k = 0; k <= p.stepCount; ++k) v.push_back(static_cast<double>(k) / p.stepCount);
    return v;
  }
  v = {0.0, 1.0, p.defaultNormalized, 0.25, 0.5, 0.75, 1e-9, 1 - 1e-9};
  for (int i = 0; i < randoms; ++i) v.push_back(env.Uniform(0, 1));
  // Above 64 steps the samples are moved to the nearest exact step, since values between steps
  // need not survive a round trip. With 127 steps, 0.5 becomes 63.5, rounds to 64 and is probed as
  // 64/127. Duplicates this creates are kept.
  if (p.stepCount > 0) {
    for (auto& x : v) x = std::round(x * p.stepCount) / p.stepCount;
  }
  return v;
}

// Nearest step index, not clamped: with 4 steps, 0.26 gives 1.04 and so step 1. Call it only when
// stepCount is above 0; with 0 every finite value lands on step 0 and comparisons would prove
// nothing.
double stepOf(const ParameterDescription& p, double v) { return std::round(v * p.stepCount); }

void paramConversions(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  for (const auto& p : Require(plug.ScanParameters())) {
    for (double v : probeValues(env, p, 8)) {
      const double plain = Call(c, &vst3::IEditControllerVtbl::normalizedParamToPlain, p.id, v);
      if (!std::isfinite(plain))
        Failf("parameter %u (\"%s\"): plain value of %g is %g", p.id, p.title.c_str(), v, plain);
      const double back = Call(c, &vst3::IEditControllerVtbl::plainParamToNormalized, p.id, plain);
      // Stepped parameters only have to return to the same step, continuous ones to within 1e-9. A
      // NaN in back fails either way, as it neither equals a step nor satisfies <=.
      const bool ok =
          p.stepCount > 0 ? stepOf(p, back) == stepOf(p, v) : std::fabs(back - v) <= 1e-9;
      if (!ok) {
        Failf("parameter %u (\"%s\"): normalised %.17g gives plain %.17g, which gives back %.17g",
              p.id, p.title.c_str(), v, plain, back);
      }
    }
  }
}

// Returns nullopt when the plug-in refuses the value, leaving the caller to judge that; a missing
// terminator fails the check right here.
std::optional<std::string> textOf(vst3::IEditController* c, uint32_t id, double v) {
  vst3::String128 s;
  // Filled with non-zero units so that a terminator found below must have been written by the
  // plug-in. A zeroed buffer would hide a missing one.
  std::fill(std::begin(s), std::end(s), u'\xFFFF');
  if (Call(c, &vst3::IEditControllerVtbl::getParamStringByValue, id, v, s) != vst3::kResultOk)
    return std::nullopt;
  bool terminated = false;
  for (char16_t u : s) terminated = terminated || u == 0;
  if (!terminated) Failf("getParamStringByValue(%u, %g) wrote no terminator", id, v);
  return fromUTF16(s, 128);
}

std::optional<double> valueOf(vst3::IEditController* c, uint32_t id, const std::string& text) {
  vst3::String128 s{};
  toUTF16(s, 128, text);
  // A start value outside [0, 1], so a plug-in that reports success without writing a result is
  // caught by the callers' range tests.
  double v = -12345;
  if (Call(c, &vst3::IEditControllerVtbl::getParamValueByString, id, s, &v) != vst3::kResultOk)
    return std::nullopt;
  return v;
}

void paramTextRoundTrip(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  int checked = 0;
  for (const auto& p : Require(plug.ScanParameters())) {
    for (double v : probeValues(env, p, 16)) {
      auto text = textOf(c, p.id, v);
      if (!text)
        Failf("parameter %u (\"%s\"): getParamStringByValue(%.17g) failed", p.id, p.title.c_str(),
              v);
      if (text->empty())
        Failf("parameter %u (\"%s\"): the text of %.17g is empty", p.id, p.title.c_str(), v);
      auto back = valueOf(c, p.id, *text);
      if (!back)
        Failf(
            "parameter %u (\"%s\"): its own text \"%s\" (of %.17g) is not accepted by "
            "getParamValueByString",
            p.id, p.title.c_str(), text->c_str(), v);
      // Comes before the step and text comparisons, so those only ever work on a finite value in
      // range.
      if (!std::isfinite(*back) || *back < 0 || *back > 1) {
        Failf("parameter %u (\"%s\"): \"%s\" gives %g, outside [0, 1]", p.id, p.title.c_str(),
              text->c_str(), *back);
      }
      if (p.stepCount > 0) {
        if (stepOf(p, *back) != stepOf(p, v)) {
          Failf(
              "parameter %u (\"%s\"): step %.0f is shown as \"%s\", which reads back as step %.0f",
              p.id, p.title.c_str(), stepOf(p, v), text->c_str(), stepOf(p, *back));
        }
      } else {
        // A continuous value comes back within what its text resolves: the value read back
        // shows the same text.
        auto again = textOf(c, p.id, *back);
        // Example: 0.12345 shown as "12.3 %" may read back as 0.123, because that is shown as
        // "12.3 %" again.
        if (!again || *again != *text) {
          Failf(
              "parameter %u (\"%s\"): %.17g is shown as \"%s\", reads back as %.17g, which is "
              "shown as \"%s\"",
              p.id, p.title.c_str(), v, text->c_str(), *back, again ? again->c_str() : "(failed)");
        }
        // Matching texts alone would let a display that shows one text for everything pass, hence
        // the cap of 0.01. Wrap-around parameters are exempt because both ends may share a text: 1
        // may then read back as 0.
        if (!(p.flags & vst3::kIsWrapAround) && std::fabs(*back - v) > 0.01) {
          Failf("parameter %u (\"%s\"): %.17g is shown as \"%s\", which reads back as %.17g", p.id,
                p.title.c_str(), v, text->c_str(), *back);
        }
      }
      ++checked;
    }
    // Texts that are no value at all are refused or give a value in range, nothing worse.
    for (const char* junk :
         {"", " ", "not a value", "1e999", "-1e999", "nan", "\xE2\x82\xAC\xE2\x82\xAC"}) {
      // A refusal arrives as nullopt and passes; the value is judged only when the plug-in claims
      // to have understood the text.
      if (auto v = valueOf(c, p.id, junk); v && (!std::isfinite(*v) || *v < 0 || *v > 1)) {
        Failf("parameter %u (\"%s\"): the text \"%s\" gives %g", p.id, p.title.c_str(), junk, *v);
      }
    }
  }
  env.Note(Textf("%d value-text-value round trips", checked));
}

void paramSetGet(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  for (const auto& p : Require(plug.ScanParameters())) {
    // Leaves out the out-of-range values below as well as the normal ones.
    if (p.flags & vst3::kIsReadOnly) continue;
    for (double v : probeValues(env, p, 8)) {
      vst3::tresult r = Call(c, &vst3::IEditControllerVtbl::setParamNormalized, p.id, v);
      if (r != vst3::kResultOk)
        Failf("setParamNormalized(%u, %.17g) returned %s", p.id, v, ResultName(r));
      const double got = Call(c, &vst3::IEditControllerVtbl::getParamNormalized, p.id);
      // The 1e-7 leaves room for plug-ins that store a float: rounding a value in [0, 1] to float
      // moves it by at most about 3e-8.
      const bool ok = p.stepCount > 0 ? stepOf(p, got) == stepOf(p, v) : std::fabs(got - v) <= 1e-7;
      if (!ok)
        Failf("parameter %u (\"%s\"): set to %.17g, reads %.17g", p.id, p.title.c_str(), v, got);
    }
    // Values outside the range and non-numbers must not get in.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // The result code is ignored on purpose: refusing the value and clamping it are both fine, as
    // long as what reads back is finite and in range.
    for (double v : {1.5, -0.5, nan, inf, -inf}) {
      Call(c, &vst3::IEditControllerVtbl::setParamNormalized, p.id, v);
      const double got = Call(c, &vst3::IEditControllerVtbl::getParamNormalized, p.id);
      if (!std::isfinite(got) || got < 0 || got > 1) {
        Failf("parameter %u (\"%s\"): after setParamNormalized(%g) it reads %g", p.id,
              p.title.c_str(), v, got);
      }
    }
  }
}

// Changes for an ID the plug-in does not have leave every parameter as it was.
void paramUnknownID(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto* c = RequireController(plug);
  const auto params = Require(plug.ScanParameters());
  // Starts below the 2^31 - 1 limit for IDs and counts down past those in use, so the ID stays
  // legal and is merely unknown to this plug-in.
  uint32_t unknown = 0x7FFFFFF0;
  std::set<uint32_t> ids;
  for (const auto& p : params) ids.insert(p.id);
  while (ids.count(unknown)) --unknown;
  // Taken once and compared after both routes, the direct controller call and the process call, so
  // starting the plug-in must not move a parameter either.
  const auto before = plug.ParamValues();
  Call(c, &vst3::IEditControllerVtbl::setParamNormalized, unknown, 0.5);
  if (plug.ParamValues() != before)
    Failf("setParamNormalized for unknown ID %u changed a parameter", unknown);
  Require(plug.Start(48000, 128));
  Audio audio(plug, 128);
  // Two points at offsets 0 and 64, both inside the 128-sample block, so the unknown ID arrives at
  // the start and in mid-block.
  audio.block.changes.AddPoint(unknown, 0, 0.25).AddPoint(64, 0.75);
  audio.Noise(env.rng());
  vst3::tresult r = audio.Run(plug, 128);
  if (r != vst3::kResultOk)
    Failf("process with a change for unknown ID %u returned %s", unknown, ResultName(r));
  audio.CheckOutputs(128, "changes for an unknown ID");
  if (plug.ParamValues() != before)
    Failf("a process-call change for unknown ID %u changed a parameter", unknown);
}

}  // namespace

// Each check makes its own instance, so none depends on another having run or on the values it
// left behind.
void AddParameterChecks(std::vector<CheckDef>& out) {
  out.push_back({"param-scan", Scope::Class, false, paramScan});
  out.push_back({"param-defaults", Scope::Class, false, paramDefaults});
  out.push_back({"param-conversions", Scope::Class, false, paramConversions});
  out.push_back({"param-text-roundtrip", Scope::Class, false, paramTextRoundTrip});
  out.push_back({"param-set-get", Scope::Class, false, paramSetGet});
  out.push_back({"param-unknown-id", Scope::Class, false, paramUnknownID});
}

}  // namespace arvexo::host::validate
