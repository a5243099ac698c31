// The test bundle's report channel: each line goes to the file named by ARVEXO_TEST_TRACE
// (appended with one write), so tests observe the processors only through what a host sees.
#pragma once

#include <string>
#include <string_view>

namespace arvexo::testbundle {

void Trace(std::string_view line);
std::string Fmt(double v);

}  // namespace arvexo::testbundle
