#include <iostream>

#include "application.h"
#include "commands.h"
#include "instance.h"
#include "module.h"

namespace arvexo::host {

namespace {
const char* mediaName(int32_t t) {
  return t == vst3::kAudio ? "audio" : t == vst3::kEvent ? "event" : "?";
}
const char* dirName(int32_t d) {
  return d == vst3::kInput ? "input" : d == vst3::kOutput ? "output" : "?";
}
}  // namespace

int InfoCommand(const std::string& bundle, std::ostream& out) {
  auto module = Module::Load(bundle);
  auto d = module->Describe();
  out << "Bundle:  " << module->path() << "\n";
  out << "Vendor:  " << d.vendor << "\n";
  out << "URL:     " << d.url << "\n";
  out << "E-mail:  " << d.email << "\n";
  out << "Flags:   " << d.flags << "\n";
  out << "Classes: " << d.classes.size() << "\n";
  for (const auto& c : d.classes) {
    out << "\n  Class \"" << c.name << "\"\n";
    out << "    CID:         " << FormatCID(c.cid) << "\n";
    out << "    Category:    " << c.category << "\n";
    out << "    Cardinality: " << c.cardinality << "\n";
    try {
      Instance inst(*module, c.cid);
      if (auto err = inst.Initialize(HostApplication())) {
        out << "    (cannot initialize an instance: " << err.Message() << ")\n";
        continue;
      }
      for (const auto& b : inst.Buses()) {
        out << "    Bus:         " << mediaName(b.mediaType) << " " << dirName(b.direction) << " \""
            << b.name << "\", " << b.channelCount << " channels, "
            << (b.busType == vst3::kMain ? "main" : "aux")
            << ((b.flags & vst3::kDefaultActive) ? ", active by default" : "") << "\n";
      }
      for (const auto& p : inst.Parameters()) {
        out << "    Parameter:   " << p.id << " \"" << p.title << "\"";
        if (!p.units.empty()) out << " [" << p.units << "]";
        out << ", default " << inst.ParamText(p.id, p.defaultNormalized).value_or("?");
        out << " (" << inst.ParamText(p.id, 0.0).value_or("?") << " .. "
            << inst.ParamText(p.id, 1.0).value_or("?") << ")";
        if (p.stepCount > 0) out << ", " << p.stepCount << " steps";
        out << ", flags 0x" << std::hex << p.flags << std::dec << "\n";
      }
    } catch (const std::exception& e) {
      out << "    (cannot create an instance: " << e.what() << ")\n";
    }
  }
  return 0;
}

}  // namespace arvexo::host
