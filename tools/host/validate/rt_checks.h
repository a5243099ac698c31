// What every format's rt-process check shares (rt_checks.cpp): whether this program counts
// the plug-in's heap and lock calls at all, and the verdict on the counts of the calls
// made inside process() (or run()) on the audio thread.
#pragma once

#include "check.h"
#include "rt.h"

namespace arvexo::host::validate {

// Skips the check where heap calls are not counted; fails where the plug-in would bind to
// other allocation or lock functions than the counting ones.
void RequireRealtimeCounting();

// Notes the counts and fails when any heap or lock call was counted.
void JudgeRealtime(CheckEnv& env, const rt::Counts& n);

}  // namespace arvexo::host::validate
