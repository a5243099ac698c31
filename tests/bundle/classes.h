// Each group of test classes adds its plug-ins to the bundle's class list.
#pragma once

#include <vector>

#include "arvexo/framework/plugin/info.h"

namespace arvexo::testbundle {

void AddLifecycleClasses(std::vector<framework::Plugin*>& out);
void AddEditorClasses(std::vector<framework::Plugin*>& out);
void AddStateClasses(std::vector<framework::Plugin*>& out);
void AddProgramClasses(std::vector<framework::Plugin*>& out);
void AddProcessClasses(std::vector<framework::Plugin*>& out);

}  // namespace arvexo::testbundle
