/*
 * Checks that faults inside Contain and ContainVoid turn into a fallback result plus a log block
 * on stderr, and that HandleTable hands out objects safely typed by number. The fault tests create
 * a StderrCapture first, run the guarded call, then call Restore to get the logged text. The
 * capture redirects descriptor 2 of the whole process, so it must be undone before later output
 * can appear on the real stderr.
 */
#include "arvexo/core/fault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "arvexo/core/handles.h"

namespace arvexo {
namespace {

// Captures what is written to fd 2 while it lives.
class StderrCapture {
 public:
  // Flushing first sends text already buffered to the real stderr instead of into the capture.
  StderrCapture() {
    fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  // Restores only if the test has not done so; Restore marks that by setting saved_ to -1.
  ~StderrCapture() {
    if (saved_ >= 0) Restore();
    std::fclose(file_);
  }
  // Call at most once per capture, since it closes the saved descriptor. The flush must come
  // before the switch back, or buffered text would miss the file.
  std::string Restore() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    std::string out;
    // The duplicated descriptor shares its offset with file_, which stands at the end after the
    // writes; without the rewind nothing would be read.
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  FILE* file_;
  int saved_;
};

TEST(Contain, PassesResultsThroughWithoutLogging) {
  StderrCapture cap;
  int r = Contain("GoX", -1, [] { return 7; });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(cap.Restore(), "");
}

TEST(Contain, FaultsAreLoggedOnceWithLabelTextAndTrace) {
  struct Case {
    const char* name;
    void (*thrower)();
    const char* text;
  };
  const Case cases[] = {
      {"fault", [] { Panic("index out of range [3] with length 2"); },
       "index out of range [3] with length 2"},
      {"std", [] { throw std::runtime_error("boom"); }, "boom"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
      {"other", [] { throw 42; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    StderrCapture cap;
    // The body would return 0 and the fallback is 1, so a result of 1 shows that the fault path
    // was taken.
    int r = Contain("GoComponentSetActive", 1, [&] {
      c.thrower();
      return 0;
    });
    std::string out = cap.Restore();
    EXPECT_EQ(r, 1) << c.name;
    std::string head = std::string("arvexo: panic in GoComponentSetActive: ") + c.text + "\n";
    ASSERT_EQ(out.substr(0, head.size()), head) << c.name << ": " << out;
    EXPECT_EQ(out.back(), '\n');
    // One log line block per fault: the head appears exactly once.
    EXPECT_EQ(out.find("arvexo: panic", 1), std::string::npos) << c.name;
    // The head already ends in a newline, so more than one further character means that trace text
    // follows.
    EXPECT_GT(out.size(), head.size() + 1) << "trace missing for " << c.name;
  }
}

TEST(Contain, NullCheckRaisesFault) {
  StderrCapture cap;
  bool ok = ContainVoid("GoComponentGetBusInfo", [] {
    int* p = nullptr;
    MustNotBeNull(p, "bus");
  });
  EXPECT_FALSE(ok);
  EXPECT_NE(cap.Restore().find("nil pointer dereference: bus"), std::string::npos);
}

TEST(HandleTable, NumbersAreNonZeroTypedAndNeverReused) {
  HandleTable t;
  auto a = t.Insert(std::make_shared<int>(1));
  auto b = t.Insert(std::make_shared<std::string>("x"));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(*t.Get<int>(a), 1);
  // The failed lookup leaves the entry in place, as the successful Delete below shows.
  EXPECT_EQ(t.Get<std::string>(a), nullptr) << "type mismatch must not be handed out";
  EXPECT_EQ(t.Get<int>(0), nullptr);
  EXPECT_TRUE(t.Delete(a));
  EXPECT_FALSE(t.Delete(a));
  EXPECT_EQ(t.Get<int>(a), nullptr);
  auto c = t.Insert(std::make_shared<int>(2));
  EXPECT_NE(c, a);
  EXPECT_GT(c, b);
  // The entries behind b and c remain; a is gone.
  EXPECT_EQ(t.Size(), 2u);
}

}  // namespace
}  // namespace arvexo
