// info for a .clap file: the entry's version, then each plug-in's descriptor, ports,
// parameters, latency, tail and editor, read through an initialised instance.
#include <iostream>
#include <string>

#include "commands.h"
#include "host.h"
#include "library.h"
#include "plugin.h"

namespace arvexo::host {

namespace {

using namespace arvexo::clap;

// The separator goes in front of each item but the first, so "a" and "b" give "a, b". An empty
// list gives "none", which the flag and dialect texts below rely on.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out.empty() ? "none" : out;
}

// Unknown bits are left out. Stepped is not in the table because describeInstance prints it
// separately.
std::string paramFlagNames(clap_param_info_flags flags) {
  static constexpr std::pair<clap_param_info_flags, const char*> kNames[] = {
      {CLAP_PARAM_IS_AUTOMATABLE, "automatable"},
      {CLAP_PARAM_IS_MODULATABLE, "modulatable"},
      {CLAP_PARAM_IS_READONLY, "read-only"},
      {CLAP_PARAM_IS_PERIODIC, "periodic"},
      {CLAP_PARAM_IS_ENUM, "list"},
      {CLAP_PARAM_IS_HIDDEN, "hidden"},
      {CLAP_PARAM_IS_BYPASS, "bypass"}};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kNames) {
    if (flags & bit) names.emplace_back(name);
  }
  return join(names);
}

std::string dialects(uint32_t bits) {
  std::vector<std::string> names;
  if (bits & CLAP_NOTE_DIALECT_CLAP) names.emplace_back("CLAP");
  if (bits & CLAP_NOTE_DIALECT_MIDI) names.emplace_back("MIDI");
  if (bits & CLAP_NOTE_DIALECT_MIDI_MPE) names.emplace_back("MIDI MPE");
  if (bits & CLAP_NOTE_DIALECT_MIDI2) names.emplace_back("MIDI 2");
  return join(names);
}

// Prints the part of a plug-in's block that needs an instance. Exceptions pass through to
// ClapInfoCommand, which reports them; a refused init is reported here and ends the block.
void describeInstance(const claphost::Library& lib, const claphost::Descriptor& d,
                      std::ostream& out) {
  // Declared before the plug-in, which is built with it, so that it is destroyed after it.
  claphost::Host host;
  claphost::Plugin plugin(lib, host, d.id);
  if (!plugin.Init()) {
    out << "    (cannot initialize an instance: init failed)\n";
    return;
  }
  // Two passes, so the inputs are listed before the outputs; the note ports follow the same order.
  for (bool input : {true, false}) {
    for (const auto& p : plugin.AudioPorts(input)) {
      out << "    Audio port:  " << (input ? "input" : "output") << " \"" << p.name << "\", "
          << p.channels << " channels, " << ((p.flags & CLAP_AUDIO_PORT_IS_MAIN) ? "main" : "aux")
          << "\n";
    }
  }
  for (bool input : {true, false}) {
    for (const auto& p : plugin.NotePorts(input)) {
      out << "    Note port:   " << (input ? "input" : "output") << " \"" << p.name
          << "\", dialects " << dialects(p.supported) << "\n";
    }
  }
  for (const auto& p : plugin.Params()) {
    // CLAP parameters carry plain values rather than normalized ones, so the ends of the range are
    // min and max, not 0 and 1. The plug-in words each value, with "?" when it gives no text.
    auto text = [&](double v) { return plugin.ValueToText(p.id, v).value_or("?"); };
    out << "    Parameter:   " << p.id << " \"" << p.name << "\"";
    if (!p.module.empty()) out << " in \"" << p.module << "\"";
    out << ", default " << text(p.defaultValue) << " (" << text(p.min) << " .. " << text(p.max)
        << ")";
    if (p.flags & CLAP_PARAM_IS_STEPPED) out << ", stepped";
    out << ", " << paramFlagNames(p.flags) << "\n";
  }
  out << "    Latency:     " << plugin.Latency() << " samples\n";
  // The tail is an optional extension. A plug-in without it gets no line at all, which keeps it
  // apart from one that reports 0 samples.
  if (plugin.Extension<clap_plugin_tail>(CLAP_EXT_TAIL)) {
    const uint32_t tail = plugin.Tail();
    out << "    Tail:        "
        << (tail == UINT32_MAX ? std::string("infinite") : std::to_string(tail) + " samples")
        << "\n";
  }
  const auto* gui = plugin.Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  // The last argument asks about an embedded window, not a floating one. The result has three
  // cases: X11 embedding works, there is a GUI but not for X11 embedding, or there is no GUI
  // extension.
  const bool x11 = gui && gui->is_api_supported(plugin.get(), CLAP_WINDOW_API_X11, false);
  out << "    Editor:      "
      << (x11   ? "yes (X11, embedded)"
          : gui ? "not embeddable in X11"
                : "no")
      << "\n";
}

}  // namespace

int ClapInfoCommand(const std::string& path, std::ostream& out) {
  auto lib = claphost::Library::Load(path);
  // A reference into the loaded library's entry, so lib has to stay alive while it is used.
  const auto& v = lib->entry()->clap_version;
  const auto descriptors = lib->Describe();
  out << "File:    " << lib->path() << "\n";
  out << "Format:  CLAP " << v.major << "." << v.minor << "." << v.revision << "\n";
  out << "Plug-ins: " << descriptors.size() << "\n";
  for (const auto& d : descriptors) {
    out << "\n  Plug-in \"" << d.name << "\"\n";
    out << "    ID:          " << d.id << "\n";
    out << "    Vendor:      " << d.vendor << "\n";
    out << "    Version:     " << d.versionText << "\n";
    out << "    URL:         " << d.url << "\n";
    if (!d.description.empty()) out << "    Description: " << d.description << "\n";
    out << "    Features:    " << join(d.features) << "\n";
    // The descriptor lines above need no instance and are already printed when this fails. The
    // failure becomes a line of the listing, the loop goes on to the next plug-in, and the command
    // still returns 0.
    try {
      describeInstance(*lib, d, out);
    } catch (const std::exception& e) {
      out << "    (cannot create an instance: " << e.what() << ")\n";
    }
  }
  return 0;
}

}  // namespace arvexo::host
