/*
 * Builds the Turtle text of an LV2 bundle by creating an instance of each registered class and
 * asking it for its ports, parameters and programs. DescribeBundle drives the work: it fills a
 * ClassDescription per class, adds the manifest entries, then has WritePlugin append the plug-in,
 * its project and its UI, and WritePresets append the factory programs. The writers add to shared
 * strings and often leave a statement open for the next piece, so the separators " ;", " ," and "
 * ." depend on the order of the appends. Port indices come from the same PortLayout the plug-in
 * uses, so ports must be written in vector order.
 */
#include "arvexo/formats/lv2/turtle.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "arvexo/core/literal.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/instance.h"
#include "arvexo/engine/programs.h"
#include "arvexo/formats/lv2/names.h"
#include "arvexo/formats/lv2/ports.h"
#include "arvexo/framework/param/parameter.h"

namespace arvexo::lv2 {

namespace {

// All three files start with this block, so a prefix used by any writer below has to be declared
// here or a Turtle parser rejects the file. The LV2 prefix macros are string literals that the
// compiler joins with their neighbours.
constexpr const char* kPrefixes = "@prefix atom: <" LV2_ATOM_PREFIX
                                  "> .\n"
                                  "@prefix bufsz: <" LV2_BUF_SIZE_PREFIX
                                  "> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <" LV2_CORE_PREFIX
                                  "> .\n"
                                  "@prefix midi: <" LV2_MIDI_PREFIX
                                  "> .\n"
                                  "@prefix opts: <" LV2_OPTIONS_PREFIX
                                  "> .\n"
                                  "@prefix pprops: <" LV2_PORT_PROPS_PREFIX
                                  "> .\n"
                                  "@prefix pset: <" LV2_PRESETS_PREFIX
                                  "> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <" LV2_STATE_PREFIX
                                  "> .\n"
                                  "@prefix time: <" LV2_TIME_PREFIX
                                  "> .\n"
                                  "@prefix ui: <" LV2_UI_PREFIX
                                  "> .\n"
                                  "@prefix units: <" LV2_UNITS_PREFIX
                                  "> .\n"
                                  "@prefix urid: <" LV2_URID_PREFIX
                                  "> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// An IRI reference; characters Turtle does not allow inside <> are percent-encoded.
std::string Iri(std::string_view s) {
  // The loop variable is unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F. A
  // space (0x20) becomes "%20": 0x20 >> 4 is 2 and 0x20 & 15 is 0. Bytes of UTF-8 text pass
  // unchanged, and so does '%', which keeps text that is already percent-encoded as it is.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : s) {
    if (c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
        c == '^' || c == '`' || c == '\\') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ">";
}

// A port value as a Turtle decimal or double: the shortest text that reads back to the
// same float, always with a point or an exponent. Non-finite values become 0.0.
std::string Number(double v) {
  // Narrowing first matters: ports hold floats, and the shortest text for the float nearest 0.1 is
  // "0.1", while the same value widened to double would need many more digits.
  const float f = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, ec == std::errc() ? end : buf);
  // 440 prints as "440" and becomes "440.0"; without the point Turtle would read it as an integer.
  // Text with an exponent is left for the next step.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  // "1e+20" is not Turtle; "1.0e+20" is.
  if (auto e = s.find('e'); e != std::string::npos && s.find('.') == std::string::npos)
    s.insert(e, ".0");
  return s;
}

// The units: term for a unit text, or empty.
std::string UnitTerm(std::string_view unit) {
  // The match is exact and case-sensitive. An empty result tells WriteControlPort to describe the
  // unit itself.
  struct Entry {
    std::string_view text, term;
  };
  static constexpr Entry kUnits[] = {
      {"°", "units:degree"},
      {"deg", "units:degree"},
      {"dB", "units:db"},
      {"Hz", "units:hz"},
      {"kHz", "units:khz"},
      {"MHz", "units:mhz"},
      {"ms", "units:ms"},
      {"s", "units:s"},
      {"min", "units:min"},
      {"%", "units:pc"},
      {"bpm", "units:bpm"},
      {"BPM", "units:bpm"},
      {"cents", "units:cent"},
      {"ct", "units:cent"},
      {"semitones", "units:semitone12TET"},
      {"st", "units:semitone12TET"},
      {"oct", "units:oct"},
      {"m", "units:m"},
      {"cm", "units:cm"},
      {"mm", "units:mm"},
      {"km", "units:km"},
      {"bar", "units:bar"},
      {"beats", "units:beat"},
      {"frames", "units:frame"},
      {"samples", "units:frame"},
      {"MIDI note", "units:midiNote"},
  };
  for (const Entry& e : kUnits) {
    if (e.text == unit) return std::string(e.term);
  }
  return {};
}

// Builds the printf-style format for units:render. A '%' in the unit is doubled so that it prints
// literally: the unit "%/s" gives "%f %%/s".
std::string RenderFormat(std::string_view unit) {
  std::string out = "%f ";
  for (char c : unit) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// "1.2.3" -> minor 2, micro 3 (the major version would be part of the URI under LV2).
void VersionNumbers(std::string_view version, long& minor, long& micro) {
  // Parts that are absent or do not start with a number stay 0: "2.1" gives minor 1 and micro 0.
  // Parsing stops at the first character that is not a digit, so "1.2.3-beta" still gives micro 3.
  // Parts after the third are ignored.
  long parts[3] = {0, 0, 0};
  size_t i = 0;
  for (size_t pos = 0; pos <= version.size() && i < 3;) {
    size_t dot = version.find('.', pos);
    if (dot == std::string_view::npos) dot = version.size();
    long v = 0;
    std::from_chars(version.data() + pos, version.data() + dot, v);
    parts[i++] = v < 0 ? 0 : v;
    // After the last part dot equals the size, so pos moves past it and the loop ends.
    pos = dot + 1;
  }
  minor = parts[1];
  micro = parts[2];
}

// Looks for each word anywhere in the category, so the table's order decides when several occur: a
// category holding both "Instrument" and "Reverb" gives lv2:InstrumentPlugin. Without a match the
// result is empty and WritePlugin leaves just lv2:Plugin.
std::string PluginClass(std::string_view category) {
  struct Entry {
    std::string_view word, cls;
  };
  static constexpr Entry kClasses[] = {
      {"Instrument", "lv2:InstrumentPlugin"},
      {"Spatial", "lv2:SpatialPlugin"},
      {"Reverb", "lv2:ReverbPlugin"},
      {"Delay", "lv2:DelayPlugin"},
      {"EQ", "lv2:EQPlugin"},
      {"Dynamics", "lv2:DynamicsPlugin"},
      {"Filter", "lv2:FilterPlugin"},
      {"Distortion", "lv2:DistortionPlugin"},
      {"Modulation", "lv2:ModulatorPlugin"},
      {"Analyzer", "lv2:AnalyserPlugin"},
      {"Generator", "lv2:GeneratorPlugin"},
      {"Pitch Shift", "lv2:PitchPlugin"},
      {"Mixer", "lv2:MixerPlugin"},
  };
  for (const Entry& e : kClasses) {
    if (category.find(e.word) != std::string_view::npos) return std::string(e.cls);
  }
  return {};
}

// What the writers need to know of one class. The layout's ports share their parameters with the
// instance, so after WritePresets selects a program, the port values are read through the layout.
struct ClassDescription {
  std::string uri;
  framework::Info info;
  std::string version;  // as the other formats report it: the framework's when Info has none
  std::unique_ptr<engine::Instance> instance;
  PortLayout layout;
  bool editor = false;
};

void WriteControlPort(std::string& out, const PortInfo& port) {
  const param::Parameter& p = *port.param;
  const uint32_t flags = p.Flags();
  const bool input = port.kind != PortKind::ControlOut;
  // The range in plain units is found by converting the ends of the normalised range, 0 and 1, and
  // the default goes the same way.
  double min = p.Denormalize(0), max = p.Denormalize(1), def = p.Denormalize(p.DefaultValue());
  // The enable port does not use the bypass parameter's own range. A bypass default of 0 becomes a
  // port default of 1, that is, processing.
  if (port.kind == PortKind::Enabled) {
    min = 0;
    max = 1;
    def = PortValue(port, p.DefaultValue());
  }
  out += "\t\ta lv2:" + std::string(input ? "InputPort" : "OutputPort") + " , lv2:ControlPort ;\n";
  out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n";
  out += "\t\tlv2:name " + QuoteLiteral(port.name) + " ;\n";
  // The limit of 16 is compared with the size in bytes, so a name with multi-byte characters
  // reaches it sooner. The enable port has its own fixed name and takes no short name from the
  // parameter.
  if (!p.ShortName().empty() && p.ShortName().size() <= 16 && port.kind != PortKind::Enabled) {
    out += "\t\tlv2:shortName " + QuoteLiteral(p.ShortName()) + " ;\n";
  }
  out += "\t\tlv2:default " + Number(def) + " ;\n";
  out += "\t\tlv2:minimum " + Number(min) + " ;\n";
  out += "\t\tlv2:maximum " + Number(max) + " ;\n";

  // Properties are gathered here and written as one statement at the end, because scale points and
  // units are appended to the text in between.
  std::vector<std::string> props;
  if (port.kind == PortKind::Enabled) {
    out += "\t\tlv2:designation lv2:enabled ;\n";
    props.push_back("lv2:toggled");
  } else {
    const int32_t steps = p.StepCount();
    const bool integral = std::floor(min) == min;
    // A single step between 0 and 1 is a switch; a list with the same range is marked as an
    // enumeration as well, with labels for both positions.
    if (steps == 1 && min == 0 && max == 1) {
      props.push_back("lv2:toggled");
    } else if (steps > 0 && integral) {
      props.push_back("lv2:integer");
    }
    if (steps > 0 && ((flags & param::kIsList) || !integral)) {
      props.push_back("lv2:enumeration");
      // StepCount counts the intervals, so there is one more point than steps: with 3 steps, n is
      // 0, 1/3, 2/3 and 1. The label and the value both come from the same n, which keeps them
      // paired.
      for (int32_t i = 0; i <= steps; ++i) {
        const double n = static_cast<double>(i) / steps;
        out += "\t\tlv2:scalePoint [ rdfs:label " + QuoteLiteral(p.FormatValue(n)) +
               " ; rdf:value " + Number(p.Denormalize(n)) + " ] ;\n";
      }
    }
    if (flags & param::kIsHidden) props.push_back("pprops:notOnGUI");
    // Applies to inputs alone, as a host does not set an output port and so cannot automate it.
    if (input && !(flags & param::kCanAutomate)) props.push_back("pprops:notAutomatic");
    if (!p.Unit().empty()) {
      const std::string term = UnitTerm(p.Unit());
      // A unit LV2 has a term for is referred to by that term; any other text gets an inline unit
      // with its own label, symbol and render format, so hosts can still show it.
      if (!term.empty()) {
        out += "\t\tunits:unit " + term + " ;\n";
      } else {
        out += "\t\tunits:unit [\n\t\t\ta units:Unit ;\n\t\t\trdfs:label " +
               QuoteLiteral(p.Unit()) + " ;\n\t\t\tunits:symbol " + QuoteLiteral(p.Unit()) +
               " ;\n\t\t\tunits:render " + QuoteLiteral(RenderFormat(p.Unit())) + "\n\t\t] ;\n";
      }
    }
  }
  // The first property opens the statement and the others join it with commas, as in
  // "lv2:portProperty lv2:integer , pprops:notOnGUI ;". With no properties nothing is written,
  // since a predicate needs an object.
  for (size_t i = 0; i < props.size(); ++i) {
    out += (i == 0 ? "\t\tlv2:portProperty " : " , ") + props[i];
  }
  if (!props.empty()) out += " ;\n";
}

// Writes one port as a bracketed node, without the comma or full stop after it, which WritePlugin
// adds. The index must be the port's position in the layout, because that is the number the host
// later connects.
void WritePort(std::string& out, const PortInfo& port, uint32_t index, const PortLayout& layout) {
  out += "\t[\n";
  out += "\t\tlv2:index " + std::to_string(index) + " ;\n";
  switch (port.kind) {
    case PortKind::AudioIn:
    case PortKind::AudioOut:
      out +=
          "\t\ta lv2:" + std::string(port.kind == PortKind::AudioIn ? "InputPort" : "OutputPort") +
          " , lv2:AudioPort ;\n";
      out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n";
      out += "\t\tlv2:name " + QuoteLiteral(port.name) + " ;\n";
      if (port.aux) out += "\t\tlv2:portProperty lv2:isSideChain ;\n";
      break;
    case PortKind::ControlIn:
    case PortKind::ControlOut:
    case PortKind::Enabled:
      WriteControlPort(out, port);
      break;
    case PortKind::Latency:
      out += "\t\ta lv2:OutputPort , lv2:ControlPort ;\n";
      out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n\t\tlv2:name " +
             QuoteLiteral(port.name) + " ;\n";
      out += "\t\tlv2:designation lv2:latency ;\n";
      out +=
          "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum " + Number(engine::kMaxSamplesPerBlock) + " ;\n";
      out +=
          "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n\t\tunits:unit units:frame ;\n";
      break;
    case PortKind::EventsIn:
      out += "\t\ta lv2:InputPort , atom:AtomPort ;\n";
      out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n\t\tlv2:name " +
             QuoteLiteral(port.name) + " ;\n";
      out += "\t\tatom:bufferType atom:Sequence ;\n";
      // The host's transport is accepted in any case, so this port exists even for a plug-in
      // without MIDI; MIDI is announced only when there is an event input bus.
      out += std::string("\t\tatom:supports time:Position") +
             (layout.midiIn ? " , midi:MidiEvent" : "") + " ;\n";
      out += "\t\tlv2:designation lv2:control ;\n";
      // Hosts without atom ports (or without the URID map) leave it unconnected.
      out += "\t\tlv2:portProperty lv2:connectionOptional ;\n";
      break;
    case PortKind::EventsOut:
      out += "\t\ta lv2:OutputPort , atom:AtomPort ;\n";
      out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n\t\tlv2:name " +
             QuoteLiteral(port.name) + " ;\n";
      out += "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports midi:MidiEvent ;\n";
      break;
  }
  // Each port ends its own bracket; the last statement needs no ";".
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, ";\n") == 0) out.erase(out.size() - 2, 1);
  out += "\t]";
}

// Used for both the project and the plug-in. The class's own vendor wins over the factory's, while
// the homepage and mail address come from the factory. The text ends in " ;\n", which WritePlugin
// counts on when it closes the project.
void WriteMaintainer(std::string& out, const framework::FactoryInfo& fi,
                     const framework::Info& info) {
  const std::string& vendor = info.Vendor.empty() ? fi.Vendor : info.Vendor;
  out += "\tdoap:maintainer [\n\t\tfoaf:name " + QuoteLiteral(vendor);
  // Each optional property brings the separator in front of it, so leaving one out never leaves a
  // stray ";" behind.
  if (!fi.URL.empty()) out += " ;\n\t\tfoaf:homepage " + Iri(fi.URL);
  if (!fi.Email.empty()) out += " ;\n\t\tfoaf:mbox " + Iri("mailto:" + fi.Email);
  out += "\n\t] ;\n";
}

// Writes up to three subjects in turn: the project, the plug-in with its ports and, when wanted,
// the UI. Each one ends with " ." before the next begins.
void WritePlugin(std::string& out, const ClassDescription& c, const std::string& bundleName,
                 bool withUI) {
  const framework::FactoryInfo fi = engine::GetFactoryInfo();
  long minor = 0, micro = 0;
  VersionNumbers(c.version, minor, micro);

  out += Iri(ProjectURI(c.uri)) + "\n\ta doap:Project ;\n\tdoap:name " + QuoteLiteral(bundleName) +
         " ;\n";
  WriteMaintainer(out, fi, c.info);
  // Removes the ";\n" that WriteMaintainer ended with, so that the full stop added next closes the
  // project statement in its place.
  out.erase(out.size() - 2);
  out += ".\n\n";

  out += Iri(c.uri) + "\n\ta lv2:Plugin";
  if (auto cls = PluginClass(c.info.Category); !cls.empty()) out += " , " + cls;
  // Also a doap:Project, the domain of doap:maintainer, where hosts look for the author.
  out += " , doap:Project ;\n\tdoap:name " + QuoteLiteral(c.info.Name) + " ;\n";
  out += "\tlv2:project " + Iri(ProjectURI(c.uri)) + " ;\n";
  if (!c.info.License.empty()) out += "\tdoap:license " + Iri(c.info.License) + " ;\n";
  WriteMaintainer(out, fi, c.info);
  out += "\tlv2:minorVersion " + std::to_string(minor) + " ;\n\tlv2:microVersion " +
         std::to_string(micro) + " ;\n";
  // MIDI events are typed by URIDs, so with MIDI in either direction the host must offer urid:map.
  // Otherwise the feature goes at the end of the optional list; it stands in exactly one of the
  // two lists.
  const bool midi = c.layout.midiIn || c.layout.midiOut;
  if (midi) out += "\tlv2:requiredFeature urid:map ;\n";
  out += "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength";
  out += midi ? " ;\n" : " , urid:map ;\n";
  out += "\topts:supportedOption bufsz:maxBlockLength ;\n";
  out += "\tlv2:extensionData state:interface ;\n";
  if (c.editor && withUI) out += "\tui:ui " + Iri(UIURI(c.uri)) + " ;\n";
  // All ports are objects of a single lv2:port statement, joined by commas. The layout holds at
  // least the latency and events input ports, so the statement is opened even for a plug-in
  // without audio or parameters.
  for (uint32_t i = 0; i < c.layout.ports.size(); ++i) {
    out += i == 0 ? "\tlv2:port\n" : " ,\n";
    WritePort(out, c.layout.ports[i], i, c.layout);
  }
  out += " .\n\n";

  // The same condition guards the ui:ui reference above and the UI entry DescribeBundle puts in
  // the manifest. The three have to agree, or hosts would find a UI that is named but not
  // described.
  if (c.editor && withUI) {
    out += Iri(UIURI(c.uri)) + "\n\ta ui:X11UI ;\n";
    out += "\tlv2:requiredFeature ui:parent ;\n";
    out +=
        "\tlv2:optionalFeature ui:resize , ui:touch , ui:idleInterface , opts:options , urid:map "
        ";\n";
    // What the UI's extension_data returns; suil drives idle() only when it is listed here.
    out += "\tlv2:extensionData ui:idleInterface , ui:resize ;\n";
    out += "\topts:supportedOption ui:scaleFactor";
    // Asks the host to report the value of every parameter port to the UI, read-only ones
    // included; audio, latency and events ports are skipped. The previous statement was left open,
    // so each entry starts with the ";" that ends the one before it.
    for (const PortInfo& port : c.layout.ports) {
      if (port.kind != PortKind::ControlIn && port.kind != PortKind::Enabled &&
          port.kind != PortKind::ControlOut)
        continue;
      out += " ;\n\tui:portNotification [\n\t\tui:plugin " + Iri(c.uri) + " ;\n\t\tlv2:symbol " +
             QuoteLiteral(port.symbol) + " ;\n\t\tui:protocol ui:floatProtocol\n\t]";
    }
    out += " .\n\n";
  }
}

// The presets of one class: each factory program applied to a fresh instance, its port
// values and its state.
Error WritePresets(std::string& out, std::string& manifest, ClassDescription& c) {
  // A class without factory programs adds no presets, which is not an error.
  engine::FactoryPrograms* programs = c.instance->Programs();
  if (!programs) return Error();
  const int32_t count = static_cast<int32_t>(programs->list.Names.size());
  for (int32_t i = 0; i < count; ++i) {
    const std::string uri = PresetURI(c.uri, i);
    // Program i lies i plain units above the parameter's minimum. With a linear range of 0 to 4,
    // program 2 has the plain value 2 and the normalised value 0.5.
    const double value = programs->parameter->Normalize(programs->parameter->Denormalize(0) + i);
    // The selection has to come before the state and the port values are read, since both are
    // taken from the instance as it then stands. A failure ends the description of the whole
    // bundle.
    if (auto err = programs->SelectFromController(*c.instance, value); err) {
      return Errorf("lv2: preset %d of %s: %w", i, c.info.Name.c_str(), err);
    }
    auto state = c.instance->GetState();
    if (state.err) return Errorf("lv2: preset %d of %s: %w", i, c.info.Name.c_str(), state.err);
    // The manifest gets just enough for a host to find the preset and points to presets.ttl for
    // the rest.
    manifest += Iri(uri) + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + Iri(c.uri) +
                " ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    out += Iri(uri) + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + Iri(c.uri) + " ;\n";
    out += "\trdfs:label " + QuoteLiteral(programs->ProgramName(i)) + " ;\n";
    bool first = true;
    for (const PortInfo& port : c.layout.ports) {
      // A preset sets inputs, so read-only parameters are left out, as are ports without a
      // parameter, which keeps the access to port.param below valid.
      if (port.kind != PortKind::ControlIn && port.kind != PortKind::Enabled) continue;
      out += first ? "\tlv2:port [\n" : " , [\n";
      first = false;
      // GetNormalized returns what the selection left in the parameter, and PortValue turns it
      // into port units, inverting it for the enable port.
      out += "\t\tlv2:symbol " + QuoteLiteral(port.symbol) + " ;\n\t\tpset:value " +
             Number(PortValue(port, port.param->GetNormalized())) + "\n\t]";
    }
    // Closes the lv2:port statement if one was opened; a plug-in without parameter inputs goes
    // straight on to the state.
    if (!first) out += " ;\n";
    // The state also covers what the port values cannot, such as parameters that have no port.
    out += "\tstate:state [\n\t\t" + Iri(kStateURI) + " " +
           QuoteLiteral(Base64(state.value.data(), state.value.size())) +
           "^^xsd:base64Binary\n\t] .\n\n";
  }
  return Error();
}

}  // namespace

// Encodes three bytes at a time into four digits, padding the last group with '='. The single byte
// 0x4D gives n = 0x4D0000, whose first two groups of six bits are 19 and 16, so the result is
// "TQ==". Empty input gives an empty string.
std::string Base64(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    // Bytes past the end count as zero bits; the size checks also keep the reads inside the data.
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

// Returns all three texts or an error: a class whose layout or presets fail stops the whole
// bundle, while one that gives no working instance is passed over.
Result<BundleFiles> DescribeBundle(const std::string& bundleName, bool withUI) {
  const auto* classes = engine::LoadFactoryClasses();
  if (!classes || classes->empty())
    return NewError("lv2: the library registers no plug-in classes");
  BundleFiles files;
  files.manifest = kPrefixes;
  files.plugins = kPrefixes;
  files.presets = kPrefixes;
  // Our state property, described so that validators know it; hosts only store it.
  files.presets +=
      Iri(kStateURI) +
      "\n\ta rdf:Property ;\n\trdfs:label \"Arvexo state\" ;\n\trdfs:comment \"The instance's "
      "state in the framework's format: the bytes of the VST 3 component state.\" ;\n\trdfs:range "
      "atom:Chunk .\n\n";
  for (const engine::RegisteredClass& cls : *classes) {
    ClassDescription c;
    c.info = cls.plugin->GetInfo();
    c.version = cls.version;
    c.uri = PluginURI(c.info.ID);
    c.instance = engine::CreateInstance(cls);
    // A class that gives no instance cannot be offered to an LV2 host: it is left out.
    if (!c.instance || c.instance->Initialize(nullptr)) continue;
    // Comes after Initialize has succeeded, and before anything is appended for this class, so a
    // class that is passed over leaves no trace in the files.
    auto layout = BuildPortLayout(*c.instance);
    if (layout.err) return layout.err;
    c.layout = std::move(layout.value);
    // The processor has an editor if it also implements EditorProvider; no editor is opened to
    // find out. A null processor gives a null cast and so counts as having none.
    c.editor = dynamic_cast<framework::EditorProvider*>(c.instance->GetProcessor()) != nullptr;

    // A relative reference, which a host resolves against the bundle's own directory, so the
    // bundle can be installed anywhere.
    const std::string plugins = "<" + bundleName + ".ttl>";
    files.manifest += Iri(c.uri) + "\n\ta lv2:Plugin ;\n\tlv2:binary <" +
                      PluginBinaryName(bundleName) + "> ;\n\trdfs:seeAlso " + plugins + " .\n\n";
    if (c.editor && withUI) {
      files.manifest += Iri(UIURI(c.uri)) + "\n\ta ui:X11UI ;\n\tui:binary <" +
                        UIBinaryName(bundleName) + "> ;\n\trdfs:seeAlso " + plugins + " .\n\n";
    }
    WritePlugin(files.plugins, c, bundleName, withUI);
    // Has to run before Terminate, since it selects programs on the live instance and reads its
    // state.
    if (auto err = WritePresets(files.presets, files.manifest, c); err) return err;
    (void)c.instance->Terminate();
  }
  return files;
}

}  // namespace arvexo::lv2
