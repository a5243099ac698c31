/*
 * Checks an in-memory IBStream and the wrapper that turns raw stream calls into values and errors.
 * The first group calls the stream mostly through its function table and compares the results with
 * its size, capacity, position and reference count. The second group puts a scripted host between
 * the wrapper and such a stream: a test sets the failures or limits it wants, the table functions
 * apply them and count the calls, and the rest is passed on to the memory stream. The position
 * carries over from call to call, so tests set it back where they need to read again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "arvexo/core/codes.h"
#include "arvexo/formats/vst3/memory_stream.h"
#include "arvexo/formats/vst3/stream_wrapper.h"

namespace arvexo::vst3 {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- MemoryStream ----

struct StreamRef {
  // Owns the one reference the stream is created with; the destructor gives it back.
  MemoryStream* s = NewMemoryStream(true);
  explicit StreamRef(bool seekable = true) {
    if (!seekable) s->seekable = 0;
  }
  ~StreamRef() {
    if (s) MemoryStreamRelease(s);
  }
  IBStream* io() const { return AsIBStream(s); }
  tresult write(const Bytes& b, int32_t* n = nullptr) const {
    return io()->lpVtbl->write(io(), const_cast<uint8_t*>(b.data()), static_cast<int32_t>(b.size()),
                               n);
  }
  tresult seek(int64_t pos, int32_t mode, int64_t* result = nullptr) const {
    return io()->lpVtbl->seek(io(), pos, mode, result);
  }
  // Reads from position 0 whatever the position was and leaves it at the end, so a caller that
  // goes on writing has to seek first. Starting n at -1 shows that the call really stored a count.
  Bytes readAll() const {
    Bytes out(static_cast<size_t>(s->size));
    int32_t n = -1;
    EXPECT_EQ(seek(0, kIBSeekSet), kResultOk);
    EXPECT_EQ(io()->lpVtbl->read(io(), out.data(), static_cast<int32_t>(out.size()), &n),
              kResultOk);
    EXPECT_EQ(n, static_cast<int32_t>(out.size()));
    return out;
  }
};

TEST(MemoryStream, GrowthKeepsGapsZero) {
  StreamRef m;
  EXPECT_EQ(m.s->refCount, 1u);
  EXPECT_EQ(m.s->capacity, 0);
  int32_t n = -1;
  ASSERT_EQ(m.write(Bytes(10, 0xAA), &n), kResultOk);
  EXPECT_EQ(n, 10);
  // Capacity starts at 64 and doubles: 10 bytes fit in 64, an end at 101 needs 128, and an end at
  // 1001 goes through 256 and 512 to 1024.
  EXPECT_EQ(m.s->capacity, 64);
  EXPECT_EQ(m.s->size, 10);

  int64_t at = -1;
  // Seeking beyond the end moves only the position. The following write makes the stream longer
  // and has to leave bytes 10 to 99 zero, or old buffer contents would show up in the gap.
  ASSERT_EQ(m.seek(100, kIBSeekSet, &at), kResultOk);
  EXPECT_EQ(at, 100);
  ASSERT_EQ(m.write(Bytes{0xBB}), kResultOk);
  EXPECT_EQ(m.s->capacity, 128);
  EXPECT_EQ(m.s->size, 101);
  EXPECT_EQ(m.s->pos, 101);
  Bytes all = m.readAll();
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(all[i], 0xAA);
  for (size_t i = 10; i < 100; ++i) ASSERT_EQ(all[i], 0) << i;
  EXPECT_EQ(all[100], 0xBB);

  // Doubling until it fits.
  ASSERT_EQ(m.seek(1000, kIBSeekSet), kResultOk);
  ASSERT_EQ(m.write(Bytes{1}), kResultOk);
  EXPECT_EQ(m.s->capacity, 1024);
  // Overwriting inside the data changes neither size nor capacity.
  ASSERT_EQ(m.seek(0, kIBSeekSet), kResultOk);
  ASSERT_EQ(m.write(Bytes(5, 7)), kResultOk);
  EXPECT_EQ(m.s->size, 1001);
  EXPECT_EQ(m.s->capacity, 1024);
}

TEST(MemoryStream, ZeroWriteAllocatesNothing) {
  StreamRef m;
  // The null buffer is allowed because the length is 0; a null buffer with a length of 1 is
  // refused in ReadArgumentsAndEnd.
  int32_t n = -1;
  EXPECT_EQ(m.io()->lpVtbl->write(m.io(), nullptr, 0, &n), kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m.s->capacity, 0);
  EXPECT_EQ(m.s->data, nullptr);
}

TEST(MemoryStream, WritesBeyondTheGrowthLimitFailAndChangeNothing) {
  StreamRef m;
  ASSERT_EQ(m.write(Bytes{1, 2, 3}), kResultOk);
  const struct {
    int64_t pos;
    int32_t bytes;
  } cases[] = {
      {int64_t{1} << 41, 1},                         // would need 2^42 bytes
      {std::numeric_limits<int64_t>::max() - 1, 4},  // end position overflows
      {std::numeric_limits<int64_t>::max(), 1},
  };
  for (const auto& c : cases) {
    // The seek itself succeeds at these huge positions; the write is what must fail, also where
    // position plus length leaves the 64-bit range, as max - 1 + 4 does. The caller's count, the
    // data and the position all stay as they were.
    ASSERT_EQ(m.seek(c.pos, kIBSeekSet), kResultOk);
    int32_t n = -1;
    Bytes b(static_cast<size_t>(c.bytes), 9);
    EXPECT_EQ(m.write(b, &n), kOutOfMemory) << c.pos;
    EXPECT_EQ(n, -1);
    EXPECT_EQ(m.s->size, 3);
    EXPECT_EQ(m.s->capacity, 64);
    EXPECT_EQ(m.s->pos, c.pos);
  }
  EXPECT_EQ(m.readAll(), (Bytes{1, 2, 3}));
}

TEST(MemoryStream, ReadArgumentsAndEnd) {
  StreamRef m;
  ASSERT_EQ(m.write(Bytes{1, 2, 3, 4}), kResultOk);
  IBStream* io = m.io();
  uint8_t buf[8] = {};
  int32_t n = -1;
  EXPECT_EQ(io->lpVtbl->read(io, buf, -1, &n), kInvalidArgument);
  EXPECT_EQ(io->lpVtbl->read(io, nullptr, 1, &n), kInvalidArgument);
  EXPECT_EQ(io->lpVtbl->read(nullptr, buf, 1, &n), kInvalidArgument);
  EXPECT_EQ(io->lpVtbl->read(io, nullptr, 0, &n), kResultOk);
  EXPECT_EQ(n, 0);

  ASSERT_EQ(m.seek(2, kIBSeekSet), kResultOk);
  // Position 2 of 4 leaves two bytes, so a request for 8 succeeds with a count of 2 rather than
  // failing.
  EXPECT_EQ(io->lpVtbl->read(io, buf, 8, &n), kResultOk);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[1], 4);
  EXPECT_EQ(io->lpVtbl->read(io, buf, 8, nullptr), kResultOk);  // at the end: 0 bytes
  ASSERT_EQ(m.seek(50, kIBSeekSet), kResultOk);
  // Reset so that the 0 below must come from this call and not from an earlier one.
  n = -1;
  EXPECT_EQ(io->lpVtbl->read(io, buf, 8, &n), kResultOk);  // beyond the end
  EXPECT_EQ(n, 0);
  // A read beyond the end does not pull the position back to the size.
  EXPECT_EQ(m.s->pos, 50);

  EXPECT_EQ(io->lpVtbl->write(io, buf, -1, &n), kInvalidArgument);
  EXPECT_EQ(io->lpVtbl->write(io, nullptr, 1, &n), kInvalidArgument);
  EXPECT_EQ(MemoryStreamWrite(nullptr, buf, 1, &n), kInvalidArgument);
}

TEST(MemoryStream, Seek) {
  StreamRef m;
  ASSERT_EQ(m.write(Bytes(10, 0)), kResultOk);
  const int64_t big = std::numeric_limits<int64_t>::max();
  // The stream holds 10 bytes; a case goes to start and then seeks by pos. From the end, -3 gives
  // 7 and 5 gives 15, as positions beyond the data are legal, while -11 would give -1 and is
  // refused. With big, 4 + max overflows, and that is refused too. A mode outside the three
  // constants is an invalid argument.
  const struct {
    int64_t start;
    int64_t pos;
    int32_t mode;
    tresult want;
    int64_t at;  // position afterwards
  } cases[] = {
      {0, 5, kIBSeekSet, kResultOk, 5},
      {0, -1, kIBSeekSet, kInvalidArgument, 0},
      {4, 3, kIBSeekCur, kResultOk, 7},
      {4, -4, kIBSeekCur, kResultOk, 0},
      {4, -5, kIBSeekCur, kInvalidArgument, 4},
      {4, big, kIBSeekCur, kInvalidArgument, 4},
      {0, -3, kIBSeekEnd, kResultOk, 7},
      {0, 5, kIBSeekEnd, kResultOk, 15},
      {0, -11, kIBSeekEnd, kInvalidArgument, 0},
      {0, big, kIBSeekEnd, kInvalidArgument, 0},
      {0, 0, 3, kInvalidArgument, 0},
      {0, 0, -1, kInvalidArgument, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.seek(c.start, kIBSeekSet), kResultOk);
    // The marker -99 shows that a refused seek leaves the result untouched.
    int64_t result = -99;
    EXPECT_EQ(m.seek(c.pos, c.mode, &result), c.want) << c.pos << " mode " << c.mode;
    EXPECT_EQ(m.s->pos, c.at) << c.pos << " mode " << c.mode;
    if (c.want == kResultOk)
      EXPECT_EQ(result, c.at);
    else
      EXPECT_EQ(result, -99);
  }
  int64_t p = -1;
  EXPECT_EQ(m.io()->lpVtbl->tell(m.io(), &p), kResultOk);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(m.io()->lpVtbl->tell(m.io(), nullptr), kInvalidArgument);
  EXPECT_EQ(m.io()->lpVtbl->seek(nullptr, 0, kIBSeekSet, nullptr), kInvalidArgument);
}

TEST(MemoryStream, NotSeekable) {
  StreamRef m(false);
  int64_t p = -1;
  EXPECT_EQ(m.io()->lpVtbl->tell(m.io(), &p), kNotImplemented);
  EXPECT_EQ(p, -1);
  // Without seek there is no way back through the interface, so the bytes written next cannot be
  // read again; the read still succeeds with 0 bytes.
  EXPECT_EQ(m.seek(0, kIBSeekSet), kNotImplemented);
  ASSERT_EQ(m.write(Bytes{1, 2}), kResultOk);
  uint8_t b[2];
  int32_t n = 0;
  EXPECT_EQ(m.io()->lpVtbl->read(m.io(), b, 2, &n), kResultOk);
  EXPECT_EQ(n, 0);  // the position is at the end after the write
}

TEST(MemoryStream, InterfacesAndReferences) {
  // References go from 1 on creation to 3 after two successful queries and 4 after addRef, then
  // down one by one. MemoryStreamRelease and the table's release lower the same count.
  MemoryStream* s = NewMemoryStream(true);
  IBStream* io = AsIBStream(s);
  void* obj = nullptr;
  EXPECT_EQ(io->lpVtbl->queryInterface(io, tuidPtr(IID_IBStream), &obj), kResultOk);
  EXPECT_EQ(obj, io);
  EXPECT_EQ(io->lpVtbl->queryInterface(io, tuidPtr(IID_FUnknown), &obj), kResultOk);
  EXPECT_EQ(s->refCount, 3u);
  // Set to a non-null value so that the check shows the failed query clearing it.
  obj = io;
  EXPECT_EQ(io->lpVtbl->queryInterface(io, tuidPtr(IID_ISizeableStream), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(io->lpVtbl->queryInterface(io, tuidPtr(IID_IBStream), nullptr), kInvalidArgument);
  EXPECT_EQ(io->lpVtbl->queryInterface(nullptr, tuidPtr(IID_IBStream), &obj), kInvalidArgument);
  EXPECT_EQ(s->refCount, 3u);
  EXPECT_EQ(io->lpVtbl->addRef(io), 4u);
  EXPECT_EQ(io->lpVtbl->addRef(nullptr), 0u);
  EXPECT_EQ(io->lpVtbl->release(nullptr), 0u);
  ASSERT_EQ(MemoryStreamWrite(s, "abc", 3, nullptr), kResultOk);
  EXPECT_EQ(io->lpVtbl->release(io), 3u);
  EXPECT_EQ(io->lpVtbl->release(io), 2u);
  EXPECT_EQ(MemoryStreamRelease(s), 1u);
  EXPECT_EQ(io->lpVtbl->release(io), 0u);  // frees buffer and stream (the leak check sees it)
}

// ---- StreamWrapper over a scripted host stream ----

// A host stream backed by a MemoryStream whose calls can be made to fail or misbehave.
struct ScriptedStream {
  // The wrapper sees just this member; of() gets from its address back to the whole object, which
  // is why it has to come first.
  IBStream face{&table};
  MemoryStream* data = NewMemoryStream(true);
  // A value other than kResultOk is returned by that call at once, after counting it and before
  // the data is touched.
  tresult failRead = kResultOk, failWrite = kResultOk, failSeek = kResultOk, failTell = kResultOk;
  tresult failSeekEnd = kResultOk;                        // only seeks from the end
  int32_t maxRead = std::numeric_limits<int32_t>::max();  // a short-reading host
  int32_t readExtra = 0;                                  // added to the reported read count (lies)
  int32_t writeLimit = std::numeric_limits<int32_t>::max();
  int64_t fakeEnd = -1;    // >= 0: seek from the end reports this position
  bool endless = false;    // every read fills the whole request
  bool failAtEnd = false;  // a read at the end answers kResultFalse instead of 0 bytes
  int reads = 0, writes = 0, seeks = 0, tells = 0;

  static ScriptedStream* of(IBStream* s) { return reinterpret_cast<ScriptedStream*>(s); }
  static const IBStreamVtbl table;

  ScriptedStream() = default;
  explicit ScriptedStream(const Bytes& content) {
    MemoryStreamWrite(data, content.data(), static_cast<int32_t>(content.size()), nullptr);
    // The write leaves the position behind the content; going back to 0 lets a reader start at the
    // first byte.
    data->pos = 0;
  }
  ~ScriptedStream() { MemoryStreamRelease(data); }
  IBStream* io() { return &face; }
  Bytes content() const { return Bytes(data->data, data->data + data->size); }
};
// The cast in of() would yield a wrong address if another member came before face.
static_assert(offsetof(ScriptedStream, face) == 0);

// The object lives on a test's stack, so addRef and release answer a fixed 1 and free nothing.
const IBStreamVtbl ScriptedStream::table = {
    .queryInterface = [](IBStream*, const char*, void**) noexcept -> tresult {
      return kNoInterface;
    },
    .addRef = [](IBStream*) noexcept -> uint32 { return 1; },
    .release = [](IBStream*) noexcept -> uint32 { return 1; },
    .read = [](IBStream* s, void* buf, int32 n, int32* got) noexcept -> tresult {
      auto* f = of(s);
      ++f->reads;
      if (f->failRead != kResultOk) return f->failRead;
      if (f->failAtEnd && f->data->pos >= f->data->size) return kResultFalse;
      // Neither the content nor the position is involved here, so such a host has no end.
      if (f->endless) {
        std::memset(buf, 0x5A, static_cast<size_t>(n));
        *got = n;
        return kResultOk;
      }
      // maxRead shortens the request itself, so the count stays honest; readExtra changes just the
      // reported number after the right bytes have been copied.
      tresult r = memoryStreamVtbl.read(AsIBStream(f->data), buf, std::min(n, f->maxRead), got);
      *got += f->readExtra;
      return r;
    },
    .write = [](IBStream* s, void* buf, int32 n, int32* got) noexcept -> tresult {
      auto* f = of(s);
      ++f->writes;
      if (f->failWrite != kResultOk) return f->failWrite;
      return MemoryStreamWrite(f->data, buf, std::min(n, f->writeLimit), got);
    },
    .seek = [](IBStream* s, int64 pos, int32 mode, int64* result) noexcept -> tresult {
      auto* f = of(s);
      ++f->seeks;
      if (f->failSeek != kResultOk) return f->failSeek;
      if (mode == kIBSeekEnd && f->failSeekEnd != kResultOk) return f->failSeekEnd;
      // Reports a made-up end without moving the real position.
      if (mode == kIBSeekEnd && f->fakeEnd >= 0) {
        *result = f->fakeEnd;
        return kResultOk;
      }
      return memoryStreamVtbl.seek(AsIBStream(f->data), pos, mode, result);
    },
    .tell = [](IBStream* s, int64* pos) noexcept -> tresult {
      auto* f = of(s);
      ++f->tells;
      if (f->failTell != kResultOk) return f->failTell;
      return memoryStreamVtbl.tell(AsIBStream(f->data), pos);
    },
};

Bytes sequence(size_t n) {
  Bytes b(n);
  // The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, the pattern repeats only after 256
  // bytes, so a piece shifted by less than that shows up in a comparison.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(StreamWrapper, NilStream) {
  StreamWrapper w(nullptr);
  uint8_t b[1];
  EXPECT_EQ(w.Read(b).err, ErrNilStream);
  EXPECT_EQ(w.Write(b).err, ErrNilStream);
  EXPECT_EQ(w.Seek(0, kIBSeekSet).err, ErrNilStream);
  EXPECT_EQ(w.Tell().err, ErrNilStream);
  EXPECT_EQ(w.ReadAll().err, ErrNilStream);
  // A stream whose function table is null counts as no stream as well, since there is nothing to
  // call.
  IBStream noTable{nullptr};
  EXPECT_EQ(StreamWrapper(&noTable).ReadAll().err, ErrNilStream);
}

TEST(StreamWrapper, StreamErrorTextAndIdentity) {
  // The code is printed as eight unsigned hex digits, so the negative kNoInterface reads FFFFFFFF.
  const struct {
    tresult code;
    const char* text;
  } cases[] = {
      {kResultFalse, "vst3: stream read failed with tresult 0x00000001"},
      {kNoInterface, "vst3: stream read failed with tresult 0xFFFFFFFF"},
      {static_cast<tresult>(0x8000ABCD), "vst3: stream read failed with tresult 0x8000ABCD"},
  };
  for (const auto& c : cases) {
    ScriptedStream s(Bytes{1});
    s.failRead = c.code;
    uint8_t b[1];
    auto r = StreamWrapper(s.io()).Read(b);
    EXPECT_EQ(r.err.Message(), c.text);
    EXPECT_TRUE(Is(r.err, ErrStreamFailure));
    // Wrapping the error once more must not hide it: From still finds the operation and the code
    // underneath.
    auto se = StreamError::From(Errorf("outer: %w", r.err));
    ASSERT_TRUE(se);
    EXPECT_EQ(se->Op, "read");
    EXPECT_EQ(se->Code, c.code);
  }
  // The bare marker error carries no operation or code, and equal text alone does not make an
  // error a StreamError.
  EXPECT_FALSE(StreamError::From(ErrStreamFailure));
  EXPECT_FALSE(StreamError::From(NewError("vst3: stream read failed with tresult 0x00000001")));
}

TEST(StreamWrapper, EachOperationNamesItsFailure) {
  ScriptedStream s(Bytes{1, 2});
  s.failWrite = kResultFalse;
  s.failSeek = kInternalError;
  s.failTell = kNotImplemented;
  StreamWrapper w(s.io());
  uint8_t b[1] = {0};
  EXPECT_EQ(w.Write(b).err.Message(), "vst3: stream write failed with tresult 0x00000001");
  EXPECT_EQ(w.Seek(0, kIBSeekSet).err.Message(),
            "vst3: stream seek failed with tresult 0x00000004");
  EXPECT_EQ(w.Tell().err.Message(), "vst3: stream tell failed with tresult 0x00000003");
}

TEST(StreamWrapper, EmptyBuffersDoNotCallTheHost) {
  ScriptedStream s(Bytes{1});
  StreamWrapper w(s.io());
  // With nothing to transfer, success and a count of 0 are known without asking the host.
  auto r = w.Read({});
  auto wr = w.Write({});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 0);
  EXPECT_FALSE(wr.err);
  EXPECT_EQ(s.reads + s.writes, 0);
}

TEST(StreamWrapper, BadReadCountsAreInvalidLengths) {
  // For the 3-byte buffer the host then reports -2, 4 and 1003. A negative count or one above the
  // request must not be used as a length, as it would reach outside the buffer.
  for (int32_t extra : {-5, 1, 1000}) {
    ScriptedStream s(Bytes{1, 2, 3});
    s.readExtra = extra;
    uint8_t b[3];
    EXPECT_EQ(StreamWrapper(s.io()).Read(b).err, ErrInvalidLength) << extra;
    // The first read has consumed the content in spite of its false count.
    s.data->pos = 0;
    EXPECT_EQ(StreamWrapper(s.io()).ReadAll().err, ErrInvalidLength) << extra;
  }
}

TEST(StreamWrapper, ShortWriteCarriesTheCount) {
  ScriptedStream s;
  s.writeLimit = 3;
  // The host takes 3 of 10 bytes and still answers success, so the wrapper has to compare the
  // counts itself to notice.
  auto r = StreamWrapper(s.io()).Write(sequence(10));
  EXPECT_EQ(r.err, ErrShortWrite);
  EXPECT_EQ(r.value, 3);
  ScriptedStream ok;
  auto full = StreamWrapper(ok.io()).Write(sequence(10));
  EXPECT_FALSE(full.err);
  EXPECT_EQ(full.value, 10);
  EXPECT_EQ(ok.content(), sequence(10));
}

TEST(StreamWrapper, ReadAllSeekableFromThePosition) {
  ScriptedStream s(sequence(100));
  // Starting at 30, the result is the last 70 bytes, and the position is asked for just once.
  s.data->pos = 30;
  auto r = StreamWrapper(s.io()).ReadAll();
  ASSERT_FALSE(r.err) << r.err.Message();
  const Bytes all = sequence(100);
  Bytes want(all.begin() + 30, all.end());
  EXPECT_EQ(r.value, want);
  EXPECT_EQ(s.tells, 1);
}

TEST(StreamWrapper, ReadAllShortReadingHost) {
  ScriptedStream s(sequence(10000));
  // At 7 bytes per read it takes 1429 reads to collect 10000 bytes, so a short count must not be
  // taken for the end.
  s.maxRead = 7;
  auto r = StreamWrapper(s.io()).ReadAll();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, sequence(10000));
}

TEST(StreamWrapper, ReadAllEndBeforeStartGivesNothingAndRestoresThePosition) {
  ScriptedStream s(sequence(20));
  s.data->pos = 20;
  auto r = StreamWrapper(s.io()).ReadAll();
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(s.data->pos, 20);

  ScriptedStream lying(sequence(20));
  lying.data->pos = 5;
  // An end at 2 with a start at 5 gives a length of -3, which is treated as empty and not as an
  // error.
  lying.fakeEnd = 2;
  r = StreamWrapper(lying.io()).ReadAll();
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(lying.data->pos, 5);
}

TEST(StreamWrapper, ReadAllStreamLongerThanTheLimit) {
  ScriptedStream s(sequence(10));
  // One byte over the limit is refused on the reported length alone, before the first read.
  s.fakeEnd = kMaxStreamLength + 1;
  EXPECT_EQ(StreamWrapper(s.io()).ReadAll().err, ErrInvalidLength);
  EXPECT_EQ(s.reads, 0);
  s.fakeEnd = std::numeric_limits<int64_t>::max();
  s.data->pos = 0;
  EXPECT_EQ(StreamWrapper(s.io()).ReadAll().err, ErrInvalidLength);

  // Exactly the limit is allowed; the host then delivers only what it has.
  ScriptedStream atLimit(sequence(10));
  atLimit.fakeEnd = kMaxStreamLength;
  auto r = StreamWrapper(atLimit.io()).ReadAll();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, sequence(10));
}

TEST(StreamWrapper, ReadAllFallsBackToChunks) {
  const struct {
    const char* name;
    bool failTell, failSeekEnd, failSeekAll;
  } cases[] = {
      {"tell fails", true, false, false},
      {"seek to the end fails", false, true, false},
      {"seek fails", false, false, true},
  };
  for (const auto& c : cases) {
    ScriptedStream s(sequence(9000));
    // None of the three failures moves the position, so the chunked read also begins at byte 1 and
    // yields 8999 bytes.
    s.data->pos = 1;
    if (c.failTell) s.failTell = kNotImplemented;
    if (c.failSeekEnd) s.failSeekEnd = kResultFalse;
    if (c.failSeekAll) s.failSeek = kResultFalse;
    auto r = StreamWrapper(s.io()).ReadAll();
    ASSERT_FALSE(r.err) << c.name;
    const Bytes all = sequence(9000);
    EXPECT_EQ(r.value, Bytes(all.begin() + 1, all.end())) << c.name;
    // 4096 + 4096 + 807 bytes, then a read of 0 bytes ends the loop.
    EXPECT_EQ(s.reads, 4) << c.name;
  }
}

TEST(StreamWrapper, ChunkedReadGoesOnAfterShortReads) {
  // A host that cannot seek and hands the state over in small pieces is read whole, also
  // when it signals the end with an error instead of 0 bytes.
  for (bool failAtEnd : {false, true}) {
    ScriptedStream s(sequence(9000));
    s.failTell = kNotImplemented;
    // 529 reads of 17 bytes leave 7 for the 530th. These reads are shorter than a chunk, so an
    // error that follows them can count as the end of the data.
    s.maxRead = 17;
    s.failAtEnd = failAtEnd;
    auto r = StreamWrapper(s.io()).ReadAll();
    ASSERT_FALSE(r.err) << failAtEnd;
    EXPECT_EQ(r.value, sequence(9000)) << failAtEnd;
  }
  // An error after a full chunk is a failure, not an end.
  ScriptedStream full(sequence(4096));
  full.failTell = kNotImplemented;
  // The first read fills the chunk of 4096 completely, so nothing hints at an end when the second
  // one answers kResultFalse.
  full.failAtEnd = true;
  EXPECT_TRUE(Is(StreamWrapper(full.io()).ReadAll().err, ErrStreamFailure));
}

TEST(StreamWrapper, ChunkedReadErrorsAndLimit) {
  ScriptedStream failing(sequence(10));
  failing.failTell = kNotImplemented;
  // No short read comes before this error, so it is not taken for the end either.
  failing.failRead = kInternalError;
  auto r = StreamWrapper(failing.io()).ReadAll();
  EXPECT_TRUE(Is(r.err, ErrStreamFailure));

  ScriptedStream endless;
  endless.failTell = kNotImplemented;
  endless.endless = true;
  r = StreamWrapper(endless.io()).ReadAll();
  EXPECT_EQ(r.err, ErrInvalidLength);
  // The chunks up to the limit are accepted, and the one that goes over it stops the loop, hence
  // the extra read.
  EXPECT_EQ(endless.reads, static_cast<int>(kMaxStreamLength / kReadChunk) + 1);
}

TEST(StreamWrapper, ChunkedReadOfALyingHostIsBounded) {
  // The host reports one byte more than it copies, so a read at the end reports 1, not 0.
  ScriptedStream liar(sequence(3));
  liar.failTell = kNotImplemented;
  // The first read reports 4 and the later ones 1 each, so the sum grows too slowly to meet the
  // length limit first; the limit on the number of reads ends the loop.
  liar.readExtra = 1;
  auto r = StreamWrapper(liar.io()).ReadAll();
  EXPECT_EQ(r.err, ErrInvalidLength);
  EXPECT_EQ(liar.reads, static_cast<int>(kMaxChunkedReads));
}

TEST(StreamWrapper, SeekAndTellPassThePositions) {
  ScriptedStream s(sequence(50));
  StreamWrapper w(s.io());
  auto p = w.Seek(-10, kIBSeekEnd);
  ASSERT_FALSE(p.err);
  EXPECT_EQ(p.value, 40);
  auto t = w.Tell();
  ASSERT_FALSE(t.err);
  EXPECT_EQ(t.value, 40);
  // From 40, a step of -100 would end at -60. The memory stream refuses that, and the wrapper
  // passes it on as a stream failure.
  EXPECT_TRUE(Is(w.Seek(-100, kIBSeekCur).err, ErrStreamFailure));
}

}  // namespace
}  // namespace arvexo::vst3
