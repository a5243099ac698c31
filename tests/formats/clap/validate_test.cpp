// The validator's CLAP checks on the built files: every check passes on Kelvo-Swivet and on
// every test class that gives an instance, and a file that is no plug-in fails the scan.
#include "validate.h"

#include <set>

#include "fixture.h"

namespace arvexo::claptest {
namespace {

void ExpectAllPassed(const std::vector<Finding>& findings, size_t atLeast) {
  EXPECT_GE(findings.size(), atLeast);
  for (const Finding& f : findings) {
    EXPECT_TRUE(f.passed) << f.plugin << " " << f.check << ": " << f.detail;
  }
}

TEST(ClapValidate, KelvoPassesEveryCheck) {
  auto findings = Validate(ARVEXO_KELVO_CLAP_PATH);
  ExpectAllPassed(findings, 15);
  std::set<std::string> checks;
  for (const Finding& f : findings) checks.insert(f.check);
  for (const char* c :
       {"scan-rtld-now", "descriptor-consistency", "param-conversions",
        "state-reproducibility-buffered", "process-random-block-sizes", "events-out-of-order"}) {
    EXPECT_TRUE(checks.count(c)) << c;
  }
}

TEST(ClapValidate, TestClassesPassOrAreRefusedAtCreate) {
  // A slower scan limit: the test library describes dozens of classes.
  ValidateOptions options;
  options.scanLimitMs = 1000;
  for (const char* id :
       {"dev.arvexo.test.pass", "dev.arvexo.test.recorder.multi", "dev.arvexo.test.programs",
        "dev.arvexo.test.state.plain", "dev.arvexo.test.midimap"}) {
    options.only = id;
    ExpectAllPassed(Validate(ARVEXO_TEST_CLAP_PATH, options), 10);
  }
  options.only = "dev.arvexo.test.null";
  auto refused = Validate(ARVEXO_TEST_CLAP_PATH, options);
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.back().check, "create-plugin");
  EXPECT_FALSE(refused.back().passed);
}

TEST(ClapValidate, NotAPluginFailsTheScan) {
  auto findings = Validate("/nonexistent/none.clap");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].check, "scan-rtld-now");
  EXPECT_FALSE(findings[0].passed);
}

}  // namespace
}  // namespace arvexo::claptest
