// The sub-commands of arvexo-host.
#pragma once

#include <iosfwd>
#include <string>

namespace arvexo::host {

int InfoCommand(const std::string& bundle, std::ostream& out);

struct RenderOptions;
int RenderCommand(const RenderOptions& options);

}  // namespace arvexo::host
