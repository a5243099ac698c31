// info for a .lv2 bundle, through lilv as an LV2 host reads it: each plug-in's name, class
// and maintainer, its ports (audio, control with range, default, unit and properties,
// atom), its presets and UIs, and the latency an instance reports after one run.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <string>

#include "commands.h"
#include "lv2host.h"

namespace arvexo::host {

namespace {

// A node made here, freed on every way out.
class OwnedNode {
 public:
  OwnedNode(LilvWorld* w, const char* uri) : n_(lilv_new_uri(w, uri)) {}
  ~OwnedNode() { lilv_node_free(n_); }
  // A copy would hold the same pointer, and the node would be freed twice.
  OwnedNode(const OwnedNode&) = delete;
  OwnedNode& operator=(const OwnedNode&) = delete;
  const LilvNode* get() const { return n_; }

 private:
  LilvNode* n_;
};

// For nodes that lilv keeps: the text is copied and the node is left alone. A null node gives
// empty text. Use take for nodes the caller must free.
std::string text(const LilvNode* n) { return n ? lilv_node_as_string(n) : ""; }

// The text of a value owned by the caller, freed here.
std::string take(LilvNode* n) {
  // The copy comes first, because the characters belong to the node.
  std::string s = text(n);
  lilv_node_free(n);
  return s;
}

// The shortest text that reads back as v.
std::string number(float v) {
  char buf[32];
  // to_chars writes no terminating zero, so the string is built from the range up to end. 0.5
  // gives "0.5" and 64 gives "64".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// The last part of a URI after '#' or '/': "units:degree" reads as "degree".
std::string shortName(const std::string& uri) {
  // The last of either separator counts, so "a/b#c" gives "c". Text with neither is returned
  // whole.
  const auto at = uri.find_last_of("#/");
  return at == std::string::npos ? uri : uri.substr(at + 1);
}

// Prints one line for each port. The kinds are tested in the order audio or CV, atom, control, and
// the first match decides; a port that matches none is still listed. Only control ports go on to
// the range, unit and property code. The nodes compared against are made once for all ports.
void describePorts(LilvWorld* w, const LilvPlugin* p, std::ostream& out) {
  OwnedNode audio(w, LV2_CORE__AudioPort), control(w, LV2_CORE__ControlPort),
      atom(w, LV2_ATOM__AtomPort), cv(w, LV2_CORE__CVPort), input(w, LV2_CORE__InputPort),
      unit(w, LV2_UNITS__unit), designation(w, LV2_CORE__designation),
      sideChain(w, LV2_CORE_PREFIX "isSideChain"), props(w, LV2_CORE__portProperty);
  const uint32_t n = lilv_plugin_get_num_ports(p);
  for (uint32_t i = 0; i < n; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    // Only the input class is tested; a port without it is shown as an output.
    const char* dir = lilv_port_is_a(p, port, input.get()) ? "input" : "output";
    const std::string symbol = text(lilv_port_get_symbol(p, port));
    // lilv returns the name as a new node, which take frees, but keeps the symbol itself, which is
    // why that one goes through text.
    const std::string name = take(lilv_port_get_name(p, port));
    if (lilv_port_is_a(p, port, audio.get()) || lilv_port_is_a(p, port, cv.get())) {
      out << "    Audio port:  " << i << " " << dir << " \"" << name << "\" (" << symbol << ")"
          << (lilv_port_has_property(p, port, sideChain.get()) ? ", side-chain" : "") << "\n";
      continue;
    }
    if (lilv_port_is_a(p, port, atom.get())) {
      out << "    Atom port:   " << i << " " << dir << " \"" << name << "\" (" << symbol << ")\n";
      continue;
    }
    if (!lilv_port_is_a(p, port, control.get())) {
      out << "    Port:        " << i << " " << dir << " \"" << name << "\" (" << symbol
          << "), of a kind this host does not use\n";
      continue;
    }
    // lilv hands back new nodes for the values it finds, and they are freed below after printing.
    // The nulls stand for values the port does not give.
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    // Floats and integers are written in their own form, so an integer 5 stays "5". A missing
    // value or one of another type becomes "?".
    auto value = [](LilvNode* v) {
      return v && lilv_node_is_float(v) ? number(lilv_node_as_float(v))
             : v && lilv_node_is_int(v) ? std::to_string(lilv_node_as_int(v))
                                        : std::string("?");
    };
    out << "    Control:     " << i << " " << dir << " \"" << name << "\" (" << symbol << ")";
    // Only the first unit is shown, even when the port names several.
    if (LilvNodes* units = lilv_port_get_value(p, port, unit.get())) {
      if (lilv_nodes_size(units))
        out << " [" << shortName(text(lilv_nodes_get_first(units))) << "]";
      lilv_nodes_free(units);
    }
    // A missing default drops out of the line, while a missing end of the range shows as "?".
    if (def) out << ", default " << value(def);
    out << " (" << value(min) << " .. " << value(max) << ")";
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    // Gathered here so that properties, designations and scale points follow the range in a fixed
    // order. Each piece brings its own leading comma, so nothing needs trimming when there are
    // none.
    std::string extra;
    if (LilvNodes* ps = lilv_port_get_value(p, port, props.get())) {
      LILV_FOREACH(nodes, k, ps) extra += ", " + shortName(text(lilv_nodes_get(ps, k)));
      lilv_nodes_free(ps);
    }
    if (LilvNodes* ds = lilv_port_get_value(p, port, designation.get())) {
      LILV_FOREACH(nodes, k, ds) extra += ", designation " + shortName(text(lilv_nodes_get(ds, k)));
      lilv_nodes_free(ds);
    }
    if (LilvScalePoints* points = lilv_port_get_scale_points(p, port)) {
      extra += ", " + std::to_string(lilv_scale_points_size(points)) + " scale points";
      lilv_scale_points_free(points);
    }
    out << extra << "\n";
  }
}

// The latency an activated instance reports on its latency port after one run.
std::string latency(lv2host::World& world, const LilvPlugin* p, const std::string& uri) {
  OwnedNode designation(world.get(), LV2_CORE__latency), output(world.get(), LV2_CORE__OutputPort);
  // Found by its designation, not by its symbol, which a plug-in may choose freely. Without such
  // an output port no instance is made.
  const LilvPort* port = lilv_plugin_get_port_by_designation(p, output.get(), designation.get());
  if (!port) return "none reported";
  const std::string symbol = text(lilv_port_get_symbol(p, port));
  try {
    // The port holds a meaningful value only once the plug-in has run, so the order is activate,
    // run, read, deactivate. An exception turns into the text of the latency line, and the rest of
    // the listing still appears.
    lv2host::Instance instance(world, uri, 48000);
    instance.Activate();
    instance.Run(64);
    const float v = instance.Control(symbol);
    instance.Deactivate();
    return number(v) + " samples";
  } catch (const std::exception& e) {
    return std::string("(cannot run an instance: ") + e.what() + ")";
  }
}

}  // namespace

int Lv2InfoCommand(const std::string& path, std::ostream& out) {
  // Declared first and so destroyed last: the plug-in pointers and the nodes made below belong to
  // this world.
  lv2host::World world(path);
  LilvWorld* w = world.get();
  const auto uris = world.PluginURIs();
  out << "Bundle:  " << path << "\n";
  out << "Format:  LV2\n";
  out << "Plug-ins: " << uris.size() << "\n";
  OwnedNode x11(w, LV2_UI__X11UI);
  for (const auto& uri : uris) {
    const LilvPlugin* p = world.Plugin(uri);
    out << "\n  Plug-in \"" << take(lilv_plugin_get_name(p)) << "\"\n";
    out << "    URI:         " << uri << "\n";
    out << "    Class:       " << text(lilv_plugin_class_get_label(lilv_plugin_get_class(p)))
        << "\n";
    out << "    Maintainer:  " << take(lilv_plugin_get_author_name(p)) << "\n";
    // The library is given as a file URI and is turned into a path, which the caller frees. When
    // that gives no path, the line is left out.
    if (char* binary = lilv_file_uri_parse(text(lilv_plugin_get_library_uri(p)).c_str(), nullptr)) {
      out << "    Binary:      " << binary << "\n";
      lilv_free(binary);
    }
    describePorts(w, p, out);
    // lilv gives presets in no fixed order: by URI here, "#preset2" before "#preset10".
    auto presets = world.Presets(uri);
    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
      // Shorter URIs come first, and equal lengths are compared as text. For URIs that differ only
      // in a trailing number this gives numeric order: "#preset9" has 8 characters and "#preset10"
      // has 9, though plain text order would put the second one first.
      return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    out << "    Presets:     "
        << (presets.empty() ? std::string("none") : std::to_string(presets.size())) << "\n";
    for (const auto& [presetUri, label] : presets) out << "      \"" << label << "\"\n";
    out << "    Latency:     " << latency(world, p, uri) << "\n";
    std::string editors;
    if (LilvUIs* uis = lilv_plugin_get_uis(p)) {
      LILV_FOREACH(uis, k, uis) {
        const LilvUI* ui = lilv_uis_get(uis, k);
        // All UIs are listed, whatever their type, and those of the X11 class are marked as such.
        // "no" therefore means that the plug-in declares no UI at all.
        editors += std::string(editors.empty() ? "" : ", ") +
                   (lilv_ui_is_a(ui, x11.get()) ? "X11 UI " : "UI ") + text(lilv_ui_get_uri(ui));
      }
      lilv_uis_free(uis);
    }
    out << "    Editor:      " << (editors.empty() ? "no" : editors) << "\n";
  }
  return 0;
}

}  // namespace arvexo::host
