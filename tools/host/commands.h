// The sub-commands of arvexo-host.
#pragma once

#include <iosfwd>
#include <string>

namespace arvexo::host {

int InfoCommand(const std::string& bundle, std::ostream& out);

}  // namespace arvexo::host
