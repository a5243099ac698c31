// State through the ABI: the format on the wire, hostile and failing host streams, custom
// chunks, the controller's state methods, editor state, and the latency check.
#include <bit>
#include <cstring>

#include "fixture.h"
#include "handler.h"
#include "streams.h"

namespace arvexo::itest {
namespace {

using Bytes = std::vector<uint8_t>;
using host::HostStream;

// The format's example: parameters 0 (0.25) and 5 (1.0), no custom chunk.
const Bytes kExample = {
    'A',  'R',  'V',  'E',  'X',  'O',  0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x3F, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00,
};

// Writes the lowest byte first, whatever the byte order of the machine: 0x12345678 becomes 78 56
// 34 12. put64 does the same with eight bytes.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Builds the 14 bytes that open a state: six letters, the version at offset 6 and the entry count
// at offset 10. The count is signed so that a test can write a negative one; the caller must
// append the matching entries and the marker.
Bytes header(uint32_t version, int32_t count) {
  Bytes b = {'A', 'R', 'V', 'E', 'X', 'O'};
  put32(b, version);
  put32(b, static_cast<uint32_t>(count));
  return b;
}
// An entry takes 12 bytes: the parameter ID, then the bits of the double unchanged. 0.25 ends in
// D0 3F, as in kExample.
void putEntry(Bytes& b, uint32_t id, double v) {
  put32(b, id);
  put64(b, std::bit_cast<uint64_t>(v));
}

// The helpers call through the function tables as a host does, passing the interface itself as the
// first argument. State goes through the component while values go through the controller, so the
// tests also show that both work on the same parameters.
class StateTest : public BundleTest {
 protected:
  vst3::tresult setState(host::Instance& i, HostStream& s) {
    return i.component()->lpVtbl->setState(i.component(), s.stream());
  }
  vst3::tresult getState(host::Instance& i, HostStream& s) {
    return i.component()->lpVtbl->getState(i.component(), s.stream());
  }
  double value(host::Instance& i, uint32_t id) {
    return i.controller()->lpVtbl->getParamNormalized(i.controller(), id);
  }
  vst3::tresult set(host::Instance& i, uint32_t id, double v) {
    return i.controller()->lpVtbl->setParamNormalized(i.controller(), id, v);
  }
};

// No value is set first, so a new instance of this plug-in must already hold 0.25 and 1.0. The
// load tests therefore have to move the values away before they load kExample.
TEST_F(StateTest, SavesTheExampleExactly) {
  auto inst = Create("Arvexo Test State Plain");
  HostStream s;
  ASSERT_EQ(getState(*inst, s), vst3::kResultOk);
  EXPECT_EQ(s.data, kExample);
  EXPECT_EQ(s.Calls(HostStream::Op::Write), 1) << "all bytes in one write";
  // The plug-in may use the stream during the call but must not keep a reference to it.
  EXPECT_EQ(s.ExtraRefs(), 0);

  // The controller state is a second copy of the component state.
  HostStream c;
  ASSERT_EQ(inst->controller()->lpVtbl->getState(inst->controller(), c.stream()), vst3::kResultOk);
  EXPECT_EQ(c.data, kExample);
  // The controller's getState runs the component's getState, so the two saves leave two component
  // lines and one controller line.
  EXPECT_EQ(TraceLinesWith("observe IComponent.getState").size(), 2u);
  EXPECT_EQ(TraceLinesWith("observe IEditController.getState").size(), 1u);
}

TEST_F(StateTest, LoadRestoresValuesAndReportsTheByteCount) {
  auto inst = Create("Arvexo Test State Plain");
  // The example holds the same values as a new instance. Without these two calls, a load that did
  // nothing would pass.
  ASSERT_EQ(set(*inst, 0, 0.9), vst3::kResultOk);
  ASSERT_EQ(set(*inst, 5, 0.1), vst3::kResultOk);
  HostStream s(kExample);
  ASSERT_EQ(setState(*inst, s), vst3::kResultOk);
  EXPECT_EQ(value(*inst, 0), 0.25);
  EXPECT_EQ(value(*inst, 5), 1.0);
  // The 42 bytes are 14 of header, two entries of 12 and the 4-byte marker.
  EXPECT_EQ(TraceLinesWith("observe IComponent.setState"),
            std::vector<std::string>{"observe IComponent.setState 42"});
  EXPECT_EQ(s.ExtraRefs(), 0);
}

TEST_F(StateTest, VersionsAndMarkers) {
  const struct {
    const char* name;
    Bytes bytes;
    vst3::tresult want;
    double zero;  // parameter 0 afterwards (it starts at 0.9)
  } cases[] = {
      {"version 1",
       [] {
         Bytes b = kExample;
         // Byte 6 is the lowest byte of the version, so changing it alone is enough.
         b[6] = 1;
         return b;
       }(),
       vst3::kResultOk, 0.25},
      {"version 3",
       [] {
         Bytes b = kExample;
         b[6] = 3;
         return b;
       }(),
       vst3::kResultFalse, 0.9},
      {"version 0",
       [] {
         Bytes b = kExample;
         b[6] = 0;
         return b;
       }(),
       vst3::kResultFalse, 0.9},
      {"bad magic",
       [] {
         Bytes b = kExample;
         // Byte 5 is the last of the six opening letters.
         b[5] = 'Q';
         return b;
       }(),
       vst3::kResultFalse, 0.9},
      {"no marker", Bytes(kExample.begin(), kExample.end() - 4), vst3::kResultFalse, 0.9},
      {"empty", Bytes(), vst3::kResultFalse, 0.9},
      // Marker 1, length 5 and five bytes, but the processor reads no custom data: the
      // values are restored and the load still reports failure.
      {"chunk without loader",
       [] {
         // The last four bytes are the marker 0 of the example. They have to go before marker 1
         // and its chunk can take their place.
         Bytes b(kExample.begin(), kExample.end() - 4);
         put32(b, 1);
         put64(b, 5);
         b.insert(b.end(), {1, 2, 3, 4, 5});
         return b;
       }(),
       vst3::kResultFalse, 0.25},
      {"negative count",
       [] {
         Bytes b = header(2, -2);
         put32(b, 0);
         return b;
       }(),
       vst3::kResultFalse, 0.9},
  };
  for (const auto& c : cases) {
    // A new instance for each case keeps the values of one load out of the next.
    auto inst = Create("Arvexo Test State Plain");
    ASSERT_EQ(set(*inst, 0, 0.9), vst3::kResultOk);
    HostStream s(c.bytes);
    EXPECT_EQ(setState(*inst, s), c.want) << c.name;
    EXPECT_EQ(value(*inst, 0), c.zero) << c.name;
  }
}

// The whole state has to be checked before the first value is applied. A cut at 26 holds the
// complete entry of parameter 0, and a cut at 38 lacks only the marker, yet neither may change a
// value.
TEST_F(StateTest, TruncationAtEveryByteChangesNothing) {
  auto inst = Create("Arvexo Test State Plain");
  for (size_t cut = 0; cut < kExample.size(); ++cut) {
    ASSERT_EQ(set(*inst, 0, 0.5), vst3::kResultOk);
    ASSERT_EQ(set(*inst, 5, 0.5), vst3::kResultOk);
    HostStream s(Bytes(kExample.begin(), kExample.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_EQ(setState(*inst, s), vst3::kResultFalse) << cut;
    EXPECT_EQ(value(*inst, 0), 0.5) << cut;
    EXPECT_EQ(value(*inst, 5), 0.5) << cut;
  }
}

TEST_F(StateTest, HostStreamKinds) {
  const struct {
    const char* name;
    // Runs on a new stream that holds kExample, just before the load.
    std::function<void(HostStream&)> setup;
    vst3::tresult want;
  } cases[] = {
      {"not seekable: chunked read", [](HostStream& s) { s.seekable = false; }, vst3::kResultOk},
      {"tell fails: chunked read",
       [](HostStream& s) { s.FailOn(HostStream::Op::Tell, vst3::kInternalError); },
       vst3::kResultOk},
      {"short reads", [](HostStream& s) { s.maxRead = 3; }, vst3::kResultOk},
      {"short reads, not seekable", [](HostStream& s) { s.maxRead = 3, s.seekable = false; },
       vst3::kResultOk},  // the chunked read goes on until a read gives 0 bytes
      {"17-byte pieces, not seekable, error at the end",
       [](HostStream& s) {
         // The reads give 17, 17 and 8 bytes. The fourth, which would have found the end, fails
         // instead, and the load still accepts the 42 bytes it has. The last argument of FailOn is
         // the number of calls that succeed first.
         s.maxRead = 17, s.seekable = false;
         s.FailOn(HostStream::Op::Read, vst3::kResultFalse, 3);  // 42 bytes come in 3 reads
       },
       vst3::kResultOk},
      {"read fails", [](HostStream& s) { s.FailOn(HostStream::Op::Read, vst3::kResultFalse); },
       vst3::kResultFalse},
      {"second read fails",
       [](HostStream& s) { s.maxRead = 10, s.FailOn(HostStream::Op::Read, vst3::kResultFalse, 1); },
       vst3::kResultFalse},
      {"reports more than asked", [](HostStream& s) { s.readCountBias = 1; }, vst3::kResultFalse},
      {"reports a negative count", [](HostStream& s) { s.readCountBias = -100; },
       vst3::kResultFalse},
      {"end beyond 256 MiB", [](HostStream& s) { s.reportedEnd = (int64_t{256} << 20) + 1; },
       vst3::kResultFalse},
      {"end before the start", [](HostStream& s) { s.pos = 10, s.reportedEnd = 3; },
       vst3::kResultFalse},
      {"seek back fails: chunked read from the end",
       [](HostStream& s) { s.FailOn(HostStream::Op::Seek, vst3::kResultFalse, 1); },
       vst3::kResultFalse},
      {"stream starts mid-way",
       [](HostStream& s) {
         // Two foreign bytes come before the state and the position is set behind them. The load
         // has to start at the current position and must not rewind to 0.
         s.data.insert(s.data.begin(), {0xAA, 0xBB});
         s.pos = 2;
       },
       vst3::kResultOk},
  };
  for (const auto& c : cases) {
    auto inst = Create("Arvexo Test State Plain");
    ASSERT_EQ(set(*inst, 0, 0.5), vst3::kResultOk);
    HostStream s(kExample);
    c.setup(s);
    EXPECT_EQ(setState(*inst, s), c.want) << c.name;
    // A failed load must leave the 0.5 set above, whatever part of the stream was read.
    EXPECT_EQ(value(*inst, 0), c.want == vst3::kResultOk ? 0.25 : 0.5) << c.name;
    // The size is refused before any read, so an absurd end position cannot start a huge load.
    if (std::string(c.name) == "end beyond 256 MiB") {
      EXPECT_EQ(s.Calls(HostStream::Op::Read), 0);
    }
  }
}

TEST_F(StateTest, NullStreamsAndFailingWrites) {
  auto inst = Create("Arvexo Test State Plain");
  auto* comp = inst->component();
  // Each state method has to answer a null stream with kResultFalse and not use it.
  EXPECT_EQ(comp->lpVtbl->setState(comp, nullptr), vst3::kResultFalse);
  EXPECT_EQ(comp->lpVtbl->getState(comp, nullptr), vst3::kResultFalse);
  EXPECT_EQ(inst->controller()->lpVtbl->setComponentState(inst->controller(), nullptr),
            vst3::kResultFalse);
  EXPECT_EQ(inst->controller()->lpVtbl->setState(inst->controller(), nullptr), vst3::kResultFalse);
  EXPECT_EQ(inst->controller()->lpVtbl->getState(inst->controller(), nullptr), vst3::kResultFalse);

  HostStream failing;
  failing.FailOn(HostStream::Op::Write, vst3::kResultFalse);
  EXPECT_EQ(getState(*inst, failing), vst3::kResultFalse);
  HostStream shortWrite;
  // One byte less than the 42 of the state. A short write counts as a failure, and the single call
  // counted below shows that the rest is not sent in a second write.
  shortWrite.maxWrite = 41;
  EXPECT_EQ(getState(*inst, shortWrite), vst3::kResultFalse);
  EXPECT_EQ(shortWrite.Calls(HostStream::Op::Write), 1);
}

TEST_F(StateTest, ProcessorWithoutRegistry) {
  auto inst = Create("Arvexo Test State No Registry");
  HostStream out;
  EXPECT_EQ(getState(*inst, out), vst3::kResultFalse);
  // The save is refused before the stream is touched, so the host is not left with part of a
  // state.
  EXPECT_EQ(out.Calls(HostStream::Op::Write), 0);
  // These bytes load well in the plain plug-in, so the refusal comes from the processor and not
  // from the data.
  HostStream in(kExample);
  EXPECT_EQ(setState(*inst, in), vst3::kResultFalse);
}

// A processor without parameters is a legitimate plug-in: its controller answers as for an
// unknown index or ID, and nothing is logged as a fault.
TEST_F(StateTest, ProcessorWithoutRegistryHasNoParameters) {
  auto inst = Create("Arvexo Test State No Registry");
  vst3::IEditController* ec = inst->controller();
  // Capturing starts after the instance exists, so the check at the end covers only the controller
  // calls below.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ec->lpVtbl->getParameterCount(ec), 0);
  vst3::ParameterInfo pi{};
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 0, &pi), vst3::kResultFalse);
  vst3::String128 text{};
  EXPECT_EQ(ec->lpVtbl->getParamStringByValue(ec, 1, 0.5, text), vst3::kResultFalse);
  double value = 7;
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 1, text, &value), vst3::kResultFalse);
  // For an ID it does not know, the controller hands the value back unchanged in both conversions.
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 1, 0.25), 0.25);
  EXPECT_EQ(ec->lpVtbl->plainParamToNormalized(ec, 1, 0.75), 0.75);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 1), 0.0);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 1, 0.5), vst3::kResultFalse);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- custom chunk ----

const uint32_t kGain = 0, kLatency = 7, kMode = 100;
// The Custom list parameter (five options).
double mode(int m) { return ListValue(m, 5); }

TEST_F(StateTest, CustomChunkRoundTrip) {
  auto a = Create("Arvexo Test State Custom");
  ASSERT_EQ(set(*a, kGain, 0.75), vst3::kResultOk);
  HostStream s;
  ASSERT_EQ(getState(*a, s), vst3::kResultOk);
  // The expected bytes are built by hand: three entries in rising order of ID, marker 1, a 64-bit
  // length and the payload. That makes 14 + 36 + 4 + 8 + 5 = 67 bytes.
  Bytes want = header(2, 3);
  putEntry(want, kGain, 0.75);
  putEntry(want, kLatency, 0.0);
  putEntry(want, kMode, 0.0);
  put32(want, 1);
  put64(want, 5);
  want.insert(want.end(), {'k', 'e', 'l', 'v', 'o'});
  EXPECT_EQ(s.data, want);

  auto b = Create("Arvexo Test State Custom");
  // Loading starts at the current position, so the stream has to be rewound after the save.
  s.pos = 0;
  ASSERT_EQ(setState(*b, s), vst3::kResultOk);
  EXPECT_EQ(value(*b, kGain), 0.75);
  // The trace shows the payload in hex: 6b 65 6c 76 6f spells "kelvo".
  EXPECT_EQ(TraceLinesWith("loadCustom"), std::vector<std::string>{"loadCustom 6b656c766f"});
}

// The length is passed apart from the payload, so a test can announce more bytes than it supplies.
// Only kGain is in the state, so it brings no value for kMode, which a test may have set
// beforehand.
Bytes customState(uint64_t length, const Bytes& payload, double gain = 0.125) {
  Bytes b = header(2, 1);
  putEntry(b, kGain, gain);
  put32(b, 1);
  put64(b, length);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST_F(StateTest, CustomChunkLimitsAndPartialReads) {
  {
    auto inst = Create("Arvexo Test State Custom");
    // 67108865 is 64 MiB plus one byte. The length alone has to be refused, although only five
    // bytes follow.
    HostStream s(customState(67108865, {1, 2, 3, 4, 5}));
    EXPECT_EQ(setState(*inst, s), vst3::kResultFalse);
    // A new instance holds 0.5, so 0.125 here would mean that the failed load had applied its
    // value.
    EXPECT_EQ(value(*inst, kGain), 0.5);
    EXPECT_TRUE(TraceLinesWith("loadCustom").empty()) << "the payload is never read";
  }
  {
    auto inst = Create("Arvexo Test State Custom");
    // The mode has to be set before the load, because it decides how the processor reads its
    // chunk.
    ASSERT_EQ(set(*inst, kMode, mode(3)), vst3::kResultOk);  // ReadTwo
    Bytes b = customState(5, {1, 2, 3, 4, 5});
    b.insert(b.end(), {9, 9, 9});  // after the payload: not read
    HostStream s(b);
    EXPECT_EQ(setState(*inst, s), vst3::kResultOk);
    EXPECT_EQ(value(*inst, kGain), 0.125);
    // The processor took two of its five bytes. Leaving the others unread is no error, and the
    // load still applies the gain.
    EXPECT_EQ(TraceLinesWith("loadCustom"), std::vector<std::string>{"loadCustom 0102"});
  }
  {
    auto inst = Create("Arvexo Test State Custom");
    // Five bytes are announced and three are there. The load must fail as a whole and leave the
    // gain alone.
    HostStream s(customState(5, {1, 2, 3}));  // the payload ends early
    EXPECT_EQ(setState(*inst, s), vst3::kResultFalse);
    EXPECT_EQ(value(*inst, kGain), 0.5);
  }
}

// One instance goes through all the failures in turn, so each step also shows that the one before
// did no lasting harm.
TEST_F(StateTest, CustomCallbackFailures) {
  auto inst = Create("Arvexo Test State Custom");
  ASSERT_EQ(set(*inst, kMode, mode(1)), vst3::kResultOk);  // FailSave
  HostStream out;
  EXPECT_EQ(getState(*inst, out), vst3::kResultFalse);
  // The custom chunk comes last in the format, so its failure can only keep the stream empty if
  // the state is complete before the first write.
  EXPECT_EQ(out.Calls(HostStream::Op::Write), 0) << "nothing reaches the host";

  ASSERT_EQ(set(*inst, kMode, mode(2)), vst3::kResultOk);  // FailLoad
  HostStream in(customState(5, {1, 2, 3, 4, 5}));
  EXPECT_EQ(setState(*inst, in), vst3::kResultFalse);
  // The custom data has to be loaded before the values are applied; in the other order the gain
  // would already be 0.125 here.
  EXPECT_EQ(value(*inst, kGain), 0.5) << "a failed custom load applies no value";

  ASSERT_EQ(set(*inst, kMode, mode(4)), vst3::kResultOk);  // Throw in the save
  // An exception in the processor must not cross the ABI. It has to end as kResultFalse with a
  // line on stderr.
  StderrCapture cap;
  HostStream again;
  EXPECT_EQ(getState(*inst, again), vst3::kResultFalse);
  std::string err = cap.Take();
  // rfind from position 0 tests for a prefix, so the message has to come first but more text may
  // follow it.
  EXPECT_EQ(err.rfind("arvexo: panic in GoComponentGetState: test: custom save threw\n", 0), 0u)
      << err;
  ASSERT_EQ(set(*inst, kMode, mode(0)), vst3::kResultOk);
  HostStream fine;
  EXPECT_EQ(getState(*inst, fine), vst3::kResultOk) << "the instance stays usable";
}

// ---- controller state methods ----

TEST_F(StateTest, SetComponentStateRunsTheComponentLoad) {
  auto inst = Create("Arvexo Test State Plain");
  ASSERT_EQ(set(*inst, 0, 0.9), vst3::kResultOk);
  HostStream s(kExample);
  ASSERT_EQ(inst->controller()->lpVtbl->setComponentState(inst->controller(), s.stream()),
            vst3::kResultOk);
  EXPECT_EQ(value(*inst, 0), 0.25);
  // The order counts: the controller call is traced first, then the component load it starts, with
  // the full 42 bytes.
  EXPECT_EQ(TraceLinesWith("observe I"),
            (std::vector<std::string>{"observe IEditController.setComponentState 0",
                                      "observe IComponent.setState 42"}));

  // The first stream has been read to its end, so the second load gets a new one.
  HostStream c(kExample);
  ASSERT_EQ(set(*inst, 0, 0.9), vst3::kResultOk);
  ASSERT_EQ(inst->controller()->lpVtbl->setState(inst->controller(), c.stream()), vst3::kResultOk);
  EXPECT_EQ(value(*inst, 0), 0.25)
      << "without editor state the controller state is the component state";
}

TEST_F(StateTest, EditorStateIsRaw) {
  auto inst = Create("Arvexo Test State Editor");
  auto* ec = inst->controller();
  HostStream out;
  ASSERT_EQ(ec->lpVtbl->getState(ec, out.stream()), vst3::kResultOk);
  // The controller writes the editor's two bytes as they are, with no letters, version or length
  // around them.
  EXPECT_EQ(out.data, (Bytes{0xED, 0x17}));

  HostStream in(Bytes{1, 2, 3});
  // Three arbitrary bytes would fail as a component state. Here they must reach the editor
  // untouched and come back the same from the next save.
  ASSERT_EQ(ec->lpVtbl->setState(ec, in.stream()), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("loadEditor"), std::vector<std::string>{"loadEditor 010203"});
  HostStream back;
  ASSERT_EQ(ec->lpVtbl->getState(ec, back.stream()), vst3::kResultOk);
  EXPECT_EQ(back.data, (Bytes{1, 2, 3}));

  // The component state is separate and framed.
  HostStream comp;
  ASSERT_EQ(getState(*inst, comp), vst3::kResultOk);
  // One entry gives 14 + 12 + 4 = 30 bytes, with nothing of the editor's bytes among them.
  EXPECT_EQ(comp.data.size(), 14u + 12u + 4u);

  // Failures of the capability or the stream.
  HostStream failingRead(Bytes{1});
  failingRead.FailOn(HostStream::Op::Read, vst3::kResultFalse);
  EXPECT_EQ(ec->lpVtbl->setState(ec, failingRead.stream()), vst3::kResultFalse);
  HostStream shortWrite;
  // The editor state is three bytes long by now, so a limit of one makes the write short, and that
  // has to count as a failure.
  shortWrite.maxWrite = 1;
  EXPECT_EQ(ec->lpVtbl->getState(ec, shortWrite.stream()), vst3::kResultFalse);
  // From here on parameter 1 makes the editor's load and save fail, so these checks have to come
  // last.
  ASSERT_EQ(set(*inst, 1, 1.0), vst3::kResultOk);
  HostStream any(Bytes{4});
  EXPECT_EQ(ec->lpVtbl->setState(ec, any.stream()), vst3::kResultFalse);
  HostStream none;
  EXPECT_EQ(ec->lpVtbl->getState(ec, none.stream()), vst3::kResultFalse);
  // A failed editor save must not write anything to the host's stream.
  EXPECT_EQ(none.Calls(HostStream::Op::Write), 0);
}

// ---- latency ----

TEST_F(StateTest, LoadThatChangesTheLatencyTellsTheHost) {
  host::ComponentHandler h;  // outlives the instance
  auto inst = Create("Arvexo Test State Custom");
  ASSERT_EQ(inst->controller()->lpVtbl->setComponentHandler(inst->controller(), h.handler()),
            vst3::kResultOk);

  Bytes lat = header(2, 1);
  putEntry(lat, kLatency, 0.128);  // 128 samples
  put32(lat, 0);
  HostStream s(lat);
  ASSERT_EQ(setState(*inst, s), vst3::kResultOk);
  EXPECT_EQ(inst->processor()->lpVtbl->getLatencySamples(inst->processor()), 128u);
  // In VST 3 the restart flag 8 means that the latency has changed. The host must get it once and
  // with no other flag.
  EXPECT_EQ(h.CallsOf("restartComponent"),
            (std::vector<host::ComponentHandler::Call>{{"restartComponent", 8}}));

  h.ClearCalls();
  // Each load reads from the current position, so the stream is rewound before it is used again.
  s.pos = 0;
  ASSERT_EQ(setState(*inst, s), vst3::kResultOk);  // same latency again
  s.pos = 0;
  ASSERT_EQ(inst->controller()->lpVtbl->setComponentState(inst->controller(), s.stream()),
            vst3::kResultOk);
  // The latency was 128 before both loads and still is, so neither path may ask the host to
  // restart.
  EXPECT_TRUE(h.CallsOf("restartComponent").empty());

  Bytes other = header(2, 1);
  putEntry(other, kLatency, 0.5);
  HostStream cut(other);  // no marker: the load fails and changes nothing
  EXPECT_EQ(setState(*inst, cut), vst3::kResultFalse);
  EXPECT_TRUE(h.CallsOf("restartComponent").empty());

  // Appending marker 0 completes the same bytes that failed above, so the missing marker was the
  // only reason for that failure.
  put32(other, 0);
  HostStream viaController(other);
  ASSERT_EQ(
      inst->controller()->lpVtbl->setComponentState(inst->controller(), viaController.stream()),
      vst3::kResultOk);
  // The controller passes the load on to the component, but the host must still hear of the change
  // only once.
  EXPECT_EQ(h.CallsOf("restartComponent").size(), 1u);

  // The instance is released before the counts are read, because it holds the handler until then.
  // The one reference left belongs to the test.
  inst->Release();
  EXPECT_EQ(h.RefCount(), 1u);
  EXPECT_EQ(h.AddRefs(), h.Releases());
  EXPECT_FALSE(h.OverReleased());
}

}  // namespace
}  // namespace arvexo::itest
