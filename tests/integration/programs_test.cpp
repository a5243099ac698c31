// Factory programs through the ABI: creation rules, the program-change parameter, the
// IUnitInfo face, selection while processing is off, and renamed programs.
#include <cmath>
#include <limits>

#include "fixture.h"
#include "handler.h"
#include "streams.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// Checks that three views of the factory programs agree: the program-change parameter, the
// IUnitInfo face and the processor's own trace. Nothing here switches processing on, so a
// selection takes effect inside setParamNormalized and its apply line can be read straight after
// the call. The last two tests use the class whose Rename parameter swaps program names at run
// time, with a recording component handler to show what the host is told. That handler is declared
// before the instance, since the instance holds it until it is released.
constexpr uint32_t kGain = 0, kRename = 1, kProgram = 1000;
// An ID, not an index: getProgramListInfo takes index 0, while getProgramName takes this value.
constexpr int32_t kListID = 7;

class ProgramsTest : public BundleTest {
 protected:
  host::Ref<vst3::IUnitInfo> unitInfo(host::Instance& i) {
    return i.componentRef().query<vst3::IUnitInfo>(vst3::IID_IUnitInfo);
  }
  vst3::tresult set(host::Instance& i, uint32_t id, double v) {
    return i.controller()->lpVtbl->setParamNormalized(i.controller(), id, v);
  }
  double value(host::Instance& i, uint32_t id) {
    return i.controller()->lpVtbl->getParamNormalized(i.controller(), id);
  }
  // Returns nullopt when the call is refused, so a bad list or index cannot be confused with an
  // empty name.
  std::optional<std::string> programName(vst3::IUnitInfo* u, int32_t list, int32_t index) {
    vst3::String128 name{};
    if (u->lpVtbl->getProgramName(u, list, index, name) != vst3::kResultOk) return std::nullopt;
    return host::fromUTF16(name, 128);
  }
};

TEST_F(ProgramsTest, ProgramChangeParameterComesLast) {
  auto inst = Create("Arvexo Test Programs");
  auto params = inst->Parameters();
  ASSERT_EQ(params.size(), 2u);
  const auto& p = params.back();
  EXPECT_EQ(p.id, kProgram);
  EXPECT_EQ(p.title, "Program");
  // One less than the number of programs. Program i has the normalized value i / 2, so the default
  // B, index 1, is 0.5 and C is 1.0.
  EXPECT_EQ(p.stepCount, 2);
  EXPECT_EQ(p.flags, 0x8009);
  EXPECT_EQ(p.defaultNormalized, 0.5);
  EXPECT_EQ(value(*inst, kProgram), 0.5);
  EXPECT_EQ(inst->ParamText(kProgram, 1.0), "C");
  EXPECT_EQ(inst->ParamValueFromText(kProgram, "b"), 0.5) << "names parse ignoring case";
  EXPECT_FALSE(inst->ParamValueFromText(kProgram, "Z"));
}

TEST_F(ProgramsTest, UnitInfo) {
  auto inst = Create("Arvexo Test Programs");
  auto u = unitInfo(*inst);
  ASSERT_TRUE(u);
  auto* t = u->lpVtbl;
  EXPECT_EQ(t->getUnitCount(u.get()), 1);

  vst3::UnitInfo unit{};
  ASSERT_EQ(t->getUnitInfo(u.get(), 0, &unit), vst3::kResultOk);
  EXPECT_EQ(unit.id, 0);
  // In VST3 the root unit has ID 0, and -1 as parent means that there is none.
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(host::fromUTF16(unit.name, 128), "Factory Presets");
  EXPECT_EQ(unit.programListId, kListID);
  EXPECT_EQ(t->getUnitInfo(u.get(), 1, &unit), vst3::kInvalidArgument);
  EXPECT_EQ(t->getUnitInfo(u.get(), 0, nullptr), vst3::kInvalidArgument);

  EXPECT_EQ(t->getProgramListCount(u.get()), 1);
  vst3::ProgramListInfo list;
  // Filling the record with 0x55 gives the name[127] check its meaning: "Factory Presets" is far
  // shorter than 128 units, so the last one would keep the pattern if only the text were copied
  // in.
  std::memset(&list, 0x55, sizeof list);
  ASSERT_EQ(t->getProgramListInfo(u.get(), 0, &list), vst3::kResultOk);
  EXPECT_EQ(list.id, kListID);
  EXPECT_EQ(host::fromUTF16(list.name, 128), "Factory Presets");
  EXPECT_EQ(list.programCount, 3);
  EXPECT_EQ(list.name[127], 0) << "the record is zeroed before it is filled";
  EXPECT_EQ(t->getProgramListInfo(u.get(), 1, &list), vst3::kInvalidArgument);
  EXPECT_EQ(t->getProgramListInfo(u.get(), 0, nullptr), vst3::kInvalidArgument);

  EXPECT_EQ(programName(u.get(), kListID, 0), "A");
  EXPECT_EQ(programName(u.get(), kListID, 2), "C");
  // The list has indices 0 to 2, so 3 is the first one past the end. Below, a negative index and
  // an unknown list ID are refused in the same way.
  EXPECT_FALSE(programName(u.get(), kListID, 3));
  EXPECT_FALSE(programName(u.get(), kListID, -1));
  EXPECT_FALSE(programName(u.get(), kListID + 1, 0));
  EXPECT_EQ(t->getProgramName(u.get(), kListID, 0, nullptr), vst3::kInvalidArgument);

  vst3::String128 s{};
  // Program attributes and pitch names are answered with kResultFalse, and so is the bus lookup
  // below, whereas setting program data is reported as not implemented.
  EXPECT_EQ(t->getProgramInfo(u.get(), kListID, 0, "name", s), vst3::kResultFalse);
  EXPECT_EQ(t->hasProgramPitchNames(u.get(), kListID, 0), vst3::kResultFalse);
  EXPECT_EQ(t->getProgramPitchName(u.get(), kListID, 0, 60, s), vst3::kResultFalse);
  EXPECT_EQ(t->getSelectedUnit(u.get()), 0);
  EXPECT_EQ(t->selectUnit(u.get(), 0), vst3::kResultOk);
  EXPECT_EQ(t->selectUnit(u.get(), 1), vst3::kInvalidArgument);
  vst3::UnitID byBus = 99;
  EXPECT_EQ(t->getUnitByBus(u.get(), vst3::kAudio, vst3::kInput, 0, 0, &byBus), vst3::kResultFalse);
  EXPECT_EQ(t->setUnitProgramData(u.get(), kListID, 0, nullptr), vst3::kNotImplemented);

  // The face shares the instance's count and leads back to the component.
  void* comp = nullptr;
  ASSERT_EQ(t->queryInterface(u.get(), vst3::tuidPtr(vst3::IID_IComponent), &comp),
            vst3::kResultOk);
  EXPECT_EQ(comp, inst->component());
  // Gives back the reference that queryInterface added. comp is the same pointer, so releasing
  // through the instance balances the count.
  inst->component()->lpVtbl->release(inst->component());
}

TEST_F(ProgramsTest, NoProgramsNoUnitInfo) {
  auto inst = Create("Arvexo Test State Plain");
  // Starts out non-null and is never dereferenced; the null check below then proves that a refused
  // query clears the caller's pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(inst->component()->lpVtbl->queryInterface(inst->component(),
                                                      vst3::tuidPtr(vst3::IID_IUnitInfo), &obj),
            vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(ProgramsTest, InvalidListsFailCreation) {
  // line is the complete stderr output expected for the class. Four rows share one text, so only
  // the class name in the failure message tells them apart. Program numbers in these messages
  // count from 0, and the duplicate row fails because the program-change parameter asks for ID 0,
  // which is already taken.
  const struct {
    const char* cls;
    const char* line;
  } cases[] = {
      {"Arvexo Test Programs Bad Default",
       "arvexo: invalid factory program list: invalid argument\n"},
      {"Arvexo Test Programs Bad ID", "arvexo: invalid factory program list: invalid argument\n"},
      {"Arvexo Test Programs Bad List", "arvexo: invalid factory program list: invalid argument\n"},
      {"Arvexo Test Programs Empty", "arvexo: invalid factory program list: invalid argument\n"},
      {"Arvexo Test Programs Bad Name",
       "arvexo: empty name for factory program 1: invalid argument\n"},
      {"Arvexo Test Programs Duplicate",
       "arvexo: register factory program parameter: parameter ID already registered: 0\n"},
  };
  for (const auto& c : cases) {
    auto cid = ClassID(c.cls);
    auto* f = Bundle().factory();
    void* obj = reinterpret_cast<void*>(1);
    StderrCapture cap;
    // The factory is called directly so that the result code and the cleared pointer can be
    // checked along with the text.
    vst3::tresult r = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()),
                                                vst3::tuidPtr(vst3::IID_IComponent), &obj);
    EXPECT_EQ(cap.Take(), c.line) << c.cls;
    EXPECT_NE(r, vst3::kResultOk) << c.cls;
    EXPECT_EQ(obj, nullptr) << c.cls;
  }
}

TEST_F(ProgramsTest, SelectionWhileNotProcessingAppliesAtOnce) {
  auto inst = Create("Arvexo Test Programs");
  ASSERT_EQ(set(*inst, kProgram, 0.0), vst3::kResultOk);
  ASSERT_EQ(set(*inst, kProgram, 0.5), vst3::kResultOk);
  ASSERT_EQ(set(*inst, kProgram, 0.5), vst3::kResultOk);  // the same program: nothing happens
  ASSERT_EQ(set(*inst, kProgram, 0.6), vst3::kResultOk);  // still program 1
  // Four calls leave two lines: B is the default, so 0.0 changes to A and the first 0.5 back to B,
  // and the rest stay on B. The gain in a line is the one found before the program makes its
  // change, hence 0 for program 1 although the gain reads 0.1 afterwards.
  EXPECT_EQ(TraceLinesWith("apply"),
            (std::vector<std::string>{"apply 0 gain 0", "apply 1 gain 0"}));
  // The parameter reads back the exact value of the selected program, not the 0.6 that was sent.
  EXPECT_EQ(value(*inst, kProgram), 0.5);
  EXPECT_EQ(value(*inst, kGain), 0.1) << "the processor's own change stays";

  ASSERT_EQ(set(*inst, kProgram, 7.0), vst3::kResultOk);  // clamped: the last program
  EXPECT_EQ(value(*inst, kProgram), 1.0);
  // Infinity is refused and not clamped like the finite 7.0 above, and a refused value leaves the
  // selection alone.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(set(*inst, kProgram, bad), vst3::kResultFalse);
  }
  EXPECT_EQ(value(*inst, kProgram), 1.0);
  // The trace was not cleared: two lines from the start of the test and one from the clamped
  // selection of C.
  EXPECT_EQ(TraceLinesWith("apply").size(), 3u);
}

TEST_F(ProgramsTest, SingleProgram) {
  auto inst = Create("Arvexo Test Programs Single");
  auto params = inst->Parameters();
  ASSERT_EQ(params.back().id, kProgram);
  EXPECT_EQ(params.back().stepCount, 0);
  // With one program the step count is 0 and the whole range from 0.0 to 1.0 belongs to index 0.
  for (double v : {0.0, 0.3, 1.0}) ASSERT_EQ(set(*inst, kProgram, v), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty()) << "every value is program 0, already selected";
  EXPECT_EQ(inst->ParamText(kProgram, 0.7), "Only");
}

TEST_F(ProgramsTest, RenamedProgramsReachTheHost) {
  host::ComponentHandler h;  // outlives the instance
  auto inst = Create("Arvexo Test Programs Live");
  ASSERT_EQ(inst->controller()->lpVtbl->setComponentHandler(inst->controller(), h.handler()),
            vst3::kResultOk);
  auto u = unitInfo(*inst);
  ASSERT_TRUE(u);

  // Rename works in thirds: 0 gives the original names, 1/3 the list with D, and 2/3 and 1 give
  // lists that are turned down further below.
  ASSERT_EQ(set(*inst, kRename, 1.0 / 3), vst3::kResultOk);  // B becomes D
  using Call = host::ComponentHandler::Call;
  // One notification covers the whole list: VST3 uses the program index -1 for all programs.
  EXPECT_EQ(h.CallsOf("notifyProgramListChange"),
            (std::vector<Call>{{"notifyProgramListChange", kListID, -1}}));
  EXPECT_TRUE(h.CallsOf("restartComponent").empty());
  // The interface was fetched before the rename and needs no new query. Only the name changes:
  // index 1 keeps its value 0.5, and the old name no longer parses.
  EXPECT_EQ(programName(u.get(), kListID, 1), "D");
  EXPECT_EQ(inst->ParamText(kProgram, 0.5), "D");
  EXPECT_EQ(inst->ParamText(kProgram, 1.0), "C");
  EXPECT_EQ(inst->ParamValueFromText(kProgram, "d"), 0.5);
  EXPECT_FALSE(inst->ParamValueFromText(kProgram, "B"));

  // The same names again, four names, or an empty name: nothing changes, nothing is sent.
  h.ClearCalls();
  ASSERT_EQ(set(*inst, kRename, 1.0 / 3), vst3::kResultOk);
  ASSERT_EQ(set(*inst, kRename, 2.0 / 3), vst3::kResultOk);
  ASSERT_EQ(set(*inst, kRename, 1.0), vst3::kResultOk);
  EXPECT_TRUE(h.Calls().empty());
  // The lists that were turned down leave the last accepted names in place, not the original ones.
  EXPECT_EQ(programName(u.get(), kListID, 1), "D");

  // Back to the original names.
  ASSERT_EQ(set(*inst, kRename, 0.0), vst3::kResultOk);
  EXPECT_EQ(h.CallsOf("notifyProgramListChange").size(), 1u);
  EXPECT_EQ(programName(u.get(), kListID, 1), "B");

  // The unit face shares the instance's reference count, so it must go first for Release to end
  // the instance and let it drop the handler. The count of 1 that remains is the handler's own.
  u.reset();
  inst->Release();
  EXPECT_EQ(h.RefCount(), 1u);
  EXPECT_EQ(h.AddRefs(), h.Releases());
}

TEST_F(ProgramsTest, StateLoadRefreshesTheNames) {
  // A state whose Rename value asks for other names: the load refreshes them.
  auto from = Create("Arvexo Test Programs Live");
  ASSERT_EQ(set(*from, kRename, 1.0 / 3), vst3::kResultOk);
  host::HostStream s;
  ASSERT_EQ(from->component()->lpVtbl->getState(from->component(), s.stream()), vst3::kResultOk);

  host::ComponentHandler h;  // outlives the instance, which releases it when it goes
  auto to = Create("Arvexo Test Programs Live");
  ASSERT_EQ(to->controller()->lpVtbl->setComponentHandler(to->controller(), h.handler()),
            vst3::kResultOk);
  // getState left the position at the end of what it wrote; reading has to begin at the start.
  s.pos = 0;
  ASSERT_EQ(to->component()->lpVtbl->setState(to->component(), s.stream()), vst3::kResultOk);
  // The load itself sends the notification. Rename was never set on this instance, so the D below
  // can only come from the loaded state.
  EXPECT_EQ(h.CallsOf("notifyProgramListChange").size(), 1u);
  auto u = unitInfo(*to);
  EXPECT_EQ(programName(u.get(), kListID, 1), "D");
  // The program-change parameter's value travels with the state; no program is applied.
  EXPECT_TRUE(TraceLinesWith("apply").empty());
}

}  // namespace
}  // namespace arvexo::itest
