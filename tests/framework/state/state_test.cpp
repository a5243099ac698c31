/*
 * Pins down the byte format that Manager writes and how it behaves when saving or loading fails.
 * Small helpers build streams by hand, so the expected bytes do not depend on the code under test.
 * A state is a 14-byte header, 12 bytes per parameter, a 4-byte marker and, in version 2, an
 * optional chunk with a 64-bit length. Load has to read and check the whole stream before it
 * touches a parameter, which is why the failure tests start from 0.5 and expect 0.5 afterwards.
 * Fake readers and writers inject errors at chosen byte offsets.
 */
#include "arvexo/framework/state/state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arvexo/core/codes.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::state {
namespace {

using Bytes = std::vector<uint8_t>;

// A registry with the given IDs, each set to the given normalised value.
struct Params {
  param::Registry reg;
  // The value is set before the parameter is added. Add returns an error, so false means that it
  // succeeded.
  Params(std::initializer_list<std::pair<uint32_t, double>> values) {
    for (auto [id, v] : values) {
      auto p = param::New(id, "p" + std::to_string(id)).Build();
      p->SetNormalized(v);
      EXPECT_FALSE(reg.Add(p));
    }
  }
  double value(uint32_t id) const { return reg.GetNormalized(id).first; }
};

// Writes the lowest byte first whatever the machine's byte order: 2 becomes 02 00 00 00.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the bits of the double and not a rounded text: 0.25 is 0x3FD0000000000000, so its bytes
// end in D0 3F.
void putEntry(Bytes& b, uint32_t id, double v) {
  put32(b, id);
  put64(b, std::bit_cast<uint64_t>(v));
}
// The count is signed so that a test can write a negative one; -1 goes out as four FF bytes.
Bytes header(uint32_t version, int32_t count) {
  Bytes b = {'A', 'R', 'V', 'E', 'X', 'O'};
  put32(b, version);
  put32(b, static_cast<uint32_t>(count));
  return b;
}

Error load(const Manager& m, const Bytes& b) {
  SpanReader r(b);
  return m.Load(r);
}

// Without errOut a failed save fails the test. The bytes are returned in both cases, so a test can
// see what had been written before the error.
Bytes save(const Manager& m, Error* errOut = nullptr) {
  Bytes out;
  VectorWriter w(out);
  Error err = m.Save(w);
  if (errOut)
    *errOut = err;
  else
    EXPECT_FALSE(err) << err.Message();
  return out;
}

// The example of the format's documentation: parameters 0 (0.25) and 5 (1.0), no chunk.
const Bytes kExample = {
    'A',  'R',  'V',  'E',  'X',  'O',               // magic
    0x02, 0x00, 0x00, 0x00,                          // version 2
    0x02, 0x00, 0x00, 0x00,                          // two entries
    0x00, 0x00, 0x00, 0x00,                          // ID 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x3F,  // 0.25
    0x05, 0x00, 0x00, 0x00,                          // ID 5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
    0x00, 0x00, 0x00, 0x00,                          // no custom chunk
};

TEST(StateSave, ExampleIsExactly42Bytes) {
  Params p{{0, 0.25}, {5, 1.0}};
  Bytes got = save(NewManager(&p.reg));
  ASSERT_EQ(got.size(), 42u);
  EXPECT_EQ(got, kExample);
}

TEST(StateSave, StoredDoubleIsWrittenBitForBit) {
  Params p{{7, 0.0}};
  // The neighbour of 1/3 differs from it only in the last bit, so any detour through float or
  // short decimal text would lose it.
  const double v = std::nextafter(1.0 / 3.0, 1.0);
  p.reg.Get(7)->SetNormalized(v);
  Bytes got = save(NewManager(&p.reg));
  uint64_t bits = 0;
  // 18 is the 14-byte header plus the 4-byte ID, where the first value starts.
  std::memcpy(&bits, got.data() + 18, 8);
  EXPECT_EQ(std::bit_cast<double>(bits), v);
}

TEST(StateSave, CustomChunkIsFramedWithMarkerAndLength) {
  Params p{{1, 0.5}};
  Manager m(&p.reg);
  m.SetCustomSaveFunc([](Writer& w) {
    const uint8_t payload[] = {9, 8, 7};
    return w.Write(payload).err;
  });
  Bytes got = save(m);
  Bytes want = header(2, 1);
  putEntry(want, 1, 0.5);
  // Marker 1 announces the chunk, and its length follows as 64 bits before the payload.
  put32(want, 1);
  put64(want, 3);
  want.insert(want.end(), {9, 8, 7});
  EXPECT_EQ(got, want);
}

TEST(StateSave, FailingCustomSaveLeavesNoMarker) {
  Params p{{1, 0.5}};
  Manager m(&p.reg);
  const Error boom = NewError("boom");
  // The callback writes two bytes before it fails. None of them may reach the output, so Save must
  // collect the chunk before it writes the marker; otherwise a reader would find a marker with a
  // broken chunk behind it.
  m.SetCustomSaveFunc([&](Writer& w) {
    const uint8_t partial[] = {1, 2};
    w.Write(partial);
    return boom;
  });
  Error err;
  Bytes got = save(m, &err);
  EXPECT_EQ(err.Message(), "save custom state: boom");
  EXPECT_TRUE(Is(err, boom));
  EXPECT_EQ(got.size(), 14u + 12u);  // header and the one entry, nothing after
}

TEST(StateSave, CustomChunkAboveTheLoadLimitIsRefused) {
  Params p{{1, 0.5}};
  Manager m(&p.reg);
  m.SetCustomSaveFunc([](Writer& w) {
    // One byte more than Load accepts. Save must refuse it too, or it would produce a state that
    // can never be loaded again.
    Bytes big(kMaxCustomLength + 1, 0xAB);
    return w.Write(big).err;
  });
  Error err;
  save(m, &err);
  EXPECT_TRUE(Is(err, ErrInvalidFormat));
  EXPECT_EQ(err.Message(),
            "invalid state format: custom state length 67108865 exceeds limit 67108864");
}

TEST(StateSave, NilRegistry) {
  Manager m(nullptr);
  Bytes out;
  VectorWriter w(out);
  EXPECT_EQ(m.Save(w), ErrNilRegistry);
  SpanReader r(kExample);
  EXPECT_EQ(m.Load(r), ErrNilRegistry);
}

// A sink that accepts `budget` bytes and then fails every write.
class FailingWriter final : public Writer {
 public:
  explicit FailingWriter(size_t budget) : budget_(budget) {}
  // A write that does not fit takes nothing and leaves the budget as it was, so the failure falls
  // exactly on the first field that crosses the limit.
  IOResult Write(std::span<const uint8_t> src) override {
    if (src.size() > budget_) return {0, err};
    budget_ -= src.size();
    return {src.size(), Error()};
  }
  const Error err = NewError("disk full");

 private:
  size_t budget_;
};

TEST(StateSave, EachWriteStepNamesItself) {
  Params p{{3, 0.5}};
  Manager m(&p.reg);
  m.SetCustomSaveFunc([](Writer& w) {
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    return w.Write(payload).err;
  });
  // Each budget is the offset at which a field starts: 6 after the magic, 10 after the version, 14
  // after the count, 18 after the ID, 26 after the value, 30 after the marker and 38 after the
  // length. The write of that field is then the first to fail.
  const struct {
    size_t budget;
    std::string want;
  } cases[] = {
      {0, "write state header: disk full"},         {6, "write state version: disk full"},
      {10, "write parameter count: disk full"},     {14, "write parameter 3 id: disk full"},
      {18, "write parameter 3 value: disk full"},   {26, "write custom state marker: disk full"},
      {30, "write custom state length: disk full"}, {38, "write custom state: disk full"},
  };
  for (const auto& c : cases) {
    FailingWriter w(c.budget);
    Error err = m.Save(w);
    EXPECT_EQ(err.Message(), c.want) << "budget " << c.budget;
    EXPECT_TRUE(Is(err, w.err));
  }
  // 43 is the whole state: 14 + 12 + 4 + 8 + 5 bytes.
  FailingWriter enough(43);
  EXPECT_FALSE(m.Save(enough));
}

TEST(StateSave, WriterThatTakesFewerBytesIsAShortWrite) {
  struct HalfWriter final : Writer {
    // Takes 3 of the 6 magic bytes and reports no error, so Save has to compare the count itself.
    IOResult Write(std::span<const uint8_t> src) override { return {src.size() / 2, Error()}; }
  } w;
  Params p{{1, 0.5}};
  Error err = NewManager(&p.reg).Save(w);
  EXPECT_TRUE(Is(err, arvexo::ErrShortWrite));
  EXPECT_EQ(err.Message(), "write state header: short write");
}

TEST(StateLoad, ExampleIntoRegistryWithOnlyParameterFive) {
  Params p{{5, 0.0}};
  // The stream's entry for ID 0 has no parameter here. It is skipped without an error and does not
  // create one.
  EXPECT_FALSE(load(NewManager(&p.reg), kExample));
  EXPECT_EQ(p.value(5), 1.0);
  EXPECT_FALSE(p.reg.Get(0));
}

TEST(StateLoad, RoundTrip) {
  Params a{{0, 0.25}, {5, 1.0}, {9, 0.125}};
  Bytes b = save(NewManager(&a.reg));
  Params c{{0, 0.0}, {5, 0.0}, {9, 0.0}, {11, 0.75}};
  EXPECT_FALSE(load(NewManager(&c.reg), b));
  EXPECT_EQ(c.value(0), 0.25);
  EXPECT_EQ(c.value(5), 1.0);
  EXPECT_EQ(c.value(9), 0.125);
  EXPECT_EQ(c.value(11), 0.75);  // not in the stream: left as it was
}

TEST(StateLoad, Versions) {
  const struct {
    uint32_t version;
    std::string err;  // empty: accepted
  } cases[] = {
      {0, "unsupported state version: 0 (supported: 1..2)"},
      {1, ""},
      {2, ""},
      {3, "unsupported state version: 3 (supported: 1..2)"},
      {0xFFFFFFFF, "unsupported state version: 4294967295 (supported: 1..2)"},
  };
  for (const auto& c : cases) {
    // The example has no chunk, so its bytes are valid under version 1 as well, and only the four
    // version bytes at offset 6 need to change.
    Bytes b = kExample;
    b[6] = static_cast<uint8_t>(c.version);
    b[7] = static_cast<uint8_t>(c.version >> 8);
    b[8] = static_cast<uint8_t>(c.version >> 16);
    b[9] = static_cast<uint8_t>(c.version >> 24);
    Params p{{0, 0.5}, {5, 0.5}};
    Error err = load(NewManager(&p.reg), b);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(p.value(0), 0.25);
    } else {
      EXPECT_TRUE(Is(err, ErrUnsupportedVersion));
      EXPECT_EQ(err.Message(), c.err);
      EXPECT_EQ(p.value(0), 0.5);
      EXPECT_EQ(p.value(5), 0.5);
    }
  }
}

TEST(StateLoad, BadMagicAndNegativeCount) {
  Params p{{0, 0.5}};
  Bytes b = kExample;
  // The magic is compared exactly; a lower-case letter is enough to reject the stream.
  b[0] = 'a';
  Error err = load(NewManager(&p.reg), b);
  EXPECT_TRUE(Is(err, ErrInvalidFormat));
  EXPECT_EQ(err.Message(), "invalid state format: bad magic header");

  b = header(2, -1);
  // The marker completes the stream, so the count is the only thing wrong with it.
  put32(b, 0);
  err = load(NewManager(&p.reg), b);
  EXPECT_TRUE(Is(err, ErrInvalidFormat));
  EXPECT_EQ(err.Message(), "invalid state format: negative parameter count -1");
}

TEST(StateLoad, HugeCountOnAShortStreamFailsWithoutReservingIt) {
  Params p{{0, 0.5}};
  // 2147483647 entries of 12 bytes would be about 26 GB. The count cannot be trusted for sizing
  // memory; reading must simply stop when the bytes run out.
  Bytes b = header(2, std::numeric_limits<int32_t>::max());
  putEntry(b, 0, 1.0);
  Error err = load(NewManager(&p.reg), b);
  EXPECT_EQ(err.Message(), "read parameter id: EOF");
  EXPECT_TRUE(Is(err, ErrEOF));
  // The one complete entry held 1.0, which was read but must not have been applied.
  EXPECT_EQ(p.value(0), 0.5);
}

TEST(StateLoad, CutRightAfterTheLastEntryFailsAtTheMarker) {
  Params p{{0, 0.5}, {5, 0.5}};
  // Removes the four marker bytes. A state without a chunk still needs its zero marker, so this
  // counts as truncated.
  Bytes b(kExample.begin(), kExample.end() - 4);
  Error err = load(NewManager(&p.reg), b);
  EXPECT_EQ(err.Message(), "read custom state marker: EOF");
  EXPECT_EQ(p.value(0), 0.5);
  EXPECT_EQ(p.value(5), 0.5);
}

// A version 2 state of parameters 0 and 5 with a five-byte chunk {1, 2, 3, 4, 5}.
Bytes withChunk(uint64_t length = 5) {
  // The marker starts at offset 38, the length at 42 and the payload at 50; the total is 55 bytes.
  // The cut positions in the tests below rely on this.
  Bytes b = header(2, 2);
  putEntry(b, 0, 0.25);
  putEntry(b, 5, 1.0);
  put32(b, 1);
  // A caller may pass a length that disagrees with the five payload bytes, to test how Load treats
  // a wrong one.
  put64(b, length);
  b.insert(b.end(), {1, 2, 3, 4, 5});
  return b;
}

TEST(StateLoad, TruncationAtEveryByteChangesNothing) {
  const Bytes full = withChunk();
  for (size_t cut = 0; cut < full.size(); ++cut) {
    Params p{{0, 0.5}, {5, 0.5}};
    Manager m(&p.reg);
    Bytes seen;
    // This loader reports success even when the payload ends early, so Load itself must notice the
    // missing bytes.
    m.SetCustomLoadFunc([&](Reader& r) {
      uint8_t buf[16];
      for (;;) {
        IOResult res = r.Read(buf);
        seen.insert(seen.end(), buf, buf + res.n);
        if (res.err || res.n == 0) return Error();
      }
    });
    Bytes b(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut));
    Error err = load(m, b);
    EXPECT_TRUE(err) << "cut at " << cut;
    // A cut on a field boundary gives EOF, a cut inside a field gives unexpected EOF.
    EXPECT_TRUE(Is(err, ErrEOF) || Is(err, ErrUnexpectedEOF)) << err.Message();
    EXPECT_EQ(p.value(0), 0.5) << "cut at " << cut;
    EXPECT_EQ(p.value(5), 0.5) << "cut at " << cut;
  }
}

TEST(StateLoad, TruncationMessagesNameTheStep) {
  const Bytes full = withChunk();
  // Cut 3 falls inside the magic, 12 inside the count, 20 inside the first value and 45 inside the
  // length. At 52 two payload bytes are left, and with no loader set the step that fails is the
  // skipping.
  const struct {
    size_t cut;
    std::string want;
  } cases[] = {
      {0, "read state header: EOF"},
      {3, "read state header: unexpected EOF"},
      {6, "read state version: EOF"},
      {12, "read parameter count: unexpected EOF"},
      {14, "read parameter id: EOF"},
      {20, "read parameter 0 value: unexpected EOF"},
      {38, "read custom state marker: EOF"},
      {42, "read custom state length: EOF"},
      {45, "read custom state length: unexpected EOF"},
      {52, "skip custom state: unexpected EOF"},
  };
  for (const auto& c : cases) {
    Params p{{0, 0.5}, {5, 0.5}};
    Bytes b(full.begin(), full.begin() + static_cast<ptrdiff_t>(c.cut));
    EXPECT_EQ(load(NewManager(&p.reg), b).Message(), c.want) << "cut at " << c.cut;
  }
}

TEST(StateLoad, ChunkWithoutLoaderRestoresParametersAndReportsIt) {
  Params p{{0, 0.5}, {5, 0.5}};
  Error err = load(NewManager(&p.reg), withChunk());
  // Here an error does not mean that nothing changed: the parameters are restored, and the error
  // only tells the caller that the chunk was passed over.
  EXPECT_EQ(err, ErrNoCustomLoader);
  EXPECT_EQ(p.value(0), 0.25);
  EXPECT_EQ(p.value(5), 1.0);
}

TEST(StateLoad, ChunkLengthAboveLimitFailsBeforeThePayload) {
  for (bool withLoader : {false, true}) {
    Params p{{0, 0.5}, {5, 0.5}};
    Manager m(&p.reg);
    bool called = false;
    if (withLoader) {
      m.SetCustomLoadFunc([&](Reader&) {
        called = true;
        return Error();
      });
    }
    // Only five payload bytes follow. Had Load tried to read them before checking the length, the
    // error would be an EOF instead.
    Error err = load(m, withChunk(kMaxCustomLength + 1));
    EXPECT_TRUE(Is(err, ErrInvalidFormat));
    EXPECT_EQ(err.Message(),
              "invalid state format: custom state length 67108865 exceeds limit 67108864");
    EXPECT_FALSE(called);
    EXPECT_EQ(p.value(0), 0.5);
    EXPECT_EQ(p.value(5), 0.5);
  }
  // The largest length a state may declare is accepted; this one ends early.
  Params p{{0, 0.5}};
  EXPECT_EQ(load(NewManager(&p.reg), withChunk(kMaxCustomLength)).Message(),
            "skip custom state: unexpected EOF");
  Params q{{0, 0.5}};
  // The largest 64-bit value would be -1 as a signed number and slip under the limit, so the
  // comparison has to be unsigned.
  EXPECT_TRUE(Is(load(NewManager(&q.reg), withChunk(~uint64_t{0})), ErrInvalidFormat));
}

// A source that counts how many bytes were taken from it.
class CountingReader final : public Reader {
 public:
  explicit CountingReader(const Bytes& b) : r_(b) {}
  IOResult Read(std::span<uint8_t> dst) override {
    IOResult res = r_.Read(dst);
    // Adds what was really delivered, not what was asked for, so a short read is counted
    // correctly.
    taken += res.n;
    return res;
  }
  size_t taken = 0;

 private:
  SpanReader r_;
};

TEST(StateLoad, LoaderThatReadsPartOfTheChunkLeavesTheRestSkipped) {
  Params p{{0, 0.5}, {5, 0.5}};
  Manager m(&p.reg);
  Bytes seen;
  m.SetCustomLoadFunc([&](Reader& r) {
    uint8_t two[2];
    IOResult res = ReadFull(r, two);
    seen.assign(two, two + res.n);
    return res.err;
  });
  Bytes b = withChunk();
  b.insert(b.end(), {0xEE, 0xEE, 0xEE});  // after the payload: never read
  CountingReader r(b);
  EXPECT_FALSE(m.Load(r));
  EXPECT_EQ(seen, (Bytes{1, 2}));
  // The loader took two bytes and Load must consume the other three, but nothing beyond. The
  // stream then stands right behind the state, at byte 55 of 58.
  EXPECT_EQ(r.taken, b.size() - 3);
  EXPECT_EQ(p.value(0), 0.25);
}

TEST(StateLoad, LoaderSeesOnlyThePayload) {
  Params p{{0, 0.5}};
  Manager m(&p.reg);
  Bytes seen;
  m.SetCustomLoadFunc([&](Reader& r) {
    // The buffer is larger than the payload, so the 0xEE bytes would show up in seen if the reader
    // did not end at the declared length.
    uint8_t buf[64];
    for (;;) {
      IOResult res = r.Read(buf);
      seen.insert(seen.end(), buf, buf + res.n);
      if (res.err == ErrEOF) return Error();
      if (res.err) return res.err;
    }
  });
  Bytes b = withChunk();
  b.insert(b.end(), {0xEE, 0xEE});
  EXPECT_FALSE(load(m, b));
  EXPECT_EQ(seen, (Bytes{1, 2, 3, 4, 5}));
}

TEST(StateLoad, FailingLoaderChangesNoParameter) {
  Params p{{0, 0.5}, {5, 0.5}};
  Manager m(&p.reg);
  const Error bad = NewError("bad chunk");
  // The loader has to run before any value is applied; its failure could not leave the parameters
  // untouched otherwise.
  m.SetCustomLoadFunc([&](Reader&) { return bad; });
  Error err = load(m, withChunk());
  EXPECT_EQ(err.Message(), "load custom state: bad chunk");
  EXPECT_TRUE(Is(err, bad));
  EXPECT_EQ(p.value(0), 0.5);
  EXPECT_EQ(p.value(5), 0.5);
}

TEST(StateLoad, VersionOneChunkRunsToTheEnd) {
  Bytes b = header(1, 1);
  putEntry(b, 5, 0.75);
  put32(b, 7);  // any non-zero marker
  // Version 1 has no length field, so these bytes follow the marker directly.
  b.insert(b.end(), {4, 3, 2, 1});

  Params p{{5, 0.0}};
  Manager m(&p.reg);
  Bytes seen;
  m.SetCustomLoadFunc([&](Reader& r) {
    uint8_t buf[64];
    // Four bytes cannot fill the buffer of 64, so the loader ignores the error of ReadFull and
    // keeps the res.n bytes that came.
    IOResult res = ReadFull(r, buf);
    seen.assign(buf, buf + res.n);
    return Error();
  });
  EXPECT_FALSE(load(m, b));
  EXPECT_EQ(seen, (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(p.value(5), 0.75);

  Params q{{5, 0.0}};
  EXPECT_EQ(load(NewManager(&q.reg), b), ErrNoCustomLoader);
  EXPECT_EQ(q.value(5), 0.75);
}

TEST(StateLoad, ValuesAreAppliedInStreamOrderWithTheParameterRules) {
  Bytes b = header(2, 4);
  putEntry(b, 1, 0.2);
  putEntry(b, 1, 0.3);  // the later entry wins
  putEntry(b, 2, std::numeric_limits<double>::quiet_NaN());
  putEntry(b, 3, 7.0);
  put32(b, 0);
  Params p{{1, 0.0}, {2, 0.6}, {3, 0.0}};
  // Values that are out of range or not a number do not make the load fail; the parameter deals
  // with them.
  EXPECT_FALSE(load(NewManager(&p.reg), b));
  EXPECT_EQ(p.value(1), 0.3);
  EXPECT_EQ(p.value(2), 0.6);  // NaN ignored
  EXPECT_EQ(p.value(3), 1.0);  // clamped
}

// A source whose Read fails with its own error after `budget` bytes.
class BrokenReader final : public Reader {
 public:
  BrokenReader(const Bytes& b, size_t budget) : data_(b), budget_(budget) {}
  IOResult Read(std::span<uint8_t> dst) override {
    // Bytes up to the budget are still delivered, so the error can strike in the middle of a
    // field. Callers keep the budget below the data size; past the end of the data this would
    // return zero bytes without an error.
    if (pos_ >= budget_) return {0, err};
    size_t n = std::min({dst.size(), budget_ - pos_, data_.size() - pos_});
    std::memcpy(dst.data(), data_.data() + pos_, n);
    pos_ += n;
    return {n, Error()};
  }
  const Error err = NewError("device gone");

 private:
  // Holds a reference, so the bytes must outlive the reader.
  const Bytes& data_;
  size_t budget_;
  size_t pos_ = 0;
};

TEST(StateLoad, SourceErrorsAreWrappedAndChangeNothing) {
  const Bytes full = withChunk();
  for (size_t budget = 0; budget < full.size(); ++budget) {
    Params p{{0, 0.5}, {5, 0.5}};
    BrokenReader r(full, budget);
    Error err = NewManager(&p.reg).Load(r);
    // The source's own error must come through at each offset and not be turned into an EOF.
    // Budgets from 50 on fail while the payload is being skipped, and there too it wins over the
    // missing loader.
    EXPECT_TRUE(Is(err, r.err)) << budget << ": " << err.Message();
    EXPECT_EQ(p.value(0), 0.5);
  }
}

}  // namespace
}  // namespace arvexo::state
