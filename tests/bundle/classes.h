// Each group of test classes adds its plug-ins to the bundle's class list; Product holds
// them all.
#pragma once

#include <vector>

#include "arvexo/framework/plugin/info.h"
#include "arvexo/product/product.h"

namespace arvexo::testbundle {

// The bundle's product function, which its start-up registers.
const product::Product& Product();

void AddLifecycleClasses(std::vector<framework::Plugin*>& out);
void AddEditorClasses(std::vector<framework::Plugin*>& out);
void AddStateClasses(std::vector<framework::Plugin*>& out);
void AddProgramClasses(std::vector<framework::Plugin*>& out);
void AddProcessClasses(std::vector<framework::Plugin*>& out);

}  // namespace arvexo::testbundle
