/*
 * Prints a plain-text listing of what a plug-in bundle offers. CLAP and LV2 paths are handed to
 * their own commands; for VST3 the factory's data comes first, then one block for each class. A
 * block begins with the facts the factory gives and goes on with those only a live instance can
 * tell, such as buses, parameters, latency and the editor. The instance lasts for one pass of the
 * loop, and everything obtained from it is released before it goes.
 */
#include <iostream>

#include "application.h"
#include "commands.h"
#include "format.h"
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
// The parameter flags by name, joined with commas; "none" when none is set.
std::string flagNames(int32_t flags) {
  // The names come out in the order of this table. With kCanAutomate and kIsBypass set the text is
  // "automatable, bypass"; a bit that is not in the table is left out.
  static constexpr std::pair<int32_t, const char*> kNames[] = {
      {vst3::kCanAutomate, "automatable"},  {vst3::kIsReadOnly, "read-only"},
      {vst3::kIsWrapAround, "wrap-around"}, {vst3::kIsList, "list"},
      {vst3::kIsHidden, "hidden"},          {vst3::kIsProgramChange, "program change"},
      {vst3::kIsBypass, "bypass"}};
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (!(flags & bit)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "none" : out;
}
}  // namespace

int InfoCommand(const std::string& bundle, std::ostream& out) {
  switch (FormatOf(bundle)) {
    case PluginFormat::Clap:
      return ClapInfoCommand(bundle, out);
    case PluginFormat::Lv2:
      return Lv2InfoCommand(bundle, out);
    case PluginFormat::Vst3:
      break;
  }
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
    // These four lines depend on the sub-categories alone: a class without them shows no vendor,
    // version or SDK version either. With them, a missing value prints as empty text.
    if (c.subCategories) {
      out << "    Sub-categories: " << *c.subCategories << "\n";
      out << "    Vendor:      " << c.vendor.value_or("") << "\n";
      out << "    Version:     " << c.version.value_or("") << "\n";
      out << "    SDK version: " << c.sdkVersion.value_or("") << "\n";
    }
    // One try for each class, so a class that cannot be created or initialised gets a line in the
    // listing and the next class still follows. The exit code stays 0.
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
        // The plug-in turns the values into text itself. Parameters are normalized, so 0.0 and 1.0
        // give the two ends of the range, and "?" stands in where there is no text.
        out << ", default " << inst.ParamText(p.id, p.defaultNormalized).value_or("?");
        out << " (" << inst.ParamText(p.id, 0.0).value_or("?") << " .. "
            << inst.ParamText(p.id, 1.0).value_or("?") << ")";
        if (p.stepCount > 0) out << ", " << p.stepCount << " steps";
        out << ", " << flagNames(p.flags) << "\n";
      }
      using AP = vst3::IAudioProcessorVtbl;
      out << "    Latency:     " << Call(inst.processor(), &AP::getLatencySamples) << " samples\n";
      const uint32_t tail = Call(inst.processor(), &AP::getTailSamples);
      out << "    Tail:        "
          << (tail == vst3::kInfiniteTail ? std::string("infinite")
                                          : std::to_string(tail) + " samples")
          << "\n";
      void* units = nullptr;
      int32_t lists = 0;
      // A successful queryInterface hands over a reference, which is released once the count is
      // read. Without the interface lists stays 0 and the line reads "none".
      if (Call(inst.component(), &vst3::IComponentVtbl::queryInterface,
               vst3::tuidPtr(vst3::IID_IUnitInfo), &units) == vst3::kResultOk &&
          units) {
        auto* unitInfo = static_cast<vst3::IUnitInfo*>(units);
        lists = Call(unitInfo, &vst3::IUnitInfoVtbl::getProgramListCount);
        Call(unitInfo, &vst3::IUnitInfoVtbl::release);
      }
      out << "    Programs:    "
          << (lists > 0 ? std::to_string(lists) + " program list(s)" : std::string("none")) << "\n";
      // Made only to learn whether there is an editor. It is never attached, and it must be
      // released here, while the instance still exists.
      vst3::IPlugView* view =
          Call(inst.controller(), &vst3::IEditControllerVtbl::createView, vst3::ViewType::kEditor);
      out << "    Editor:      " << (view ? "yes" : "no") << "\n";
      if (view) Call(view, &vst3::IPlugViewVtbl::release);
    } catch (const std::exception& e) {
      out << "    (cannot create an instance: " << e.what() << ")\n";
    }
  }
  return 0;
}

}  // namespace arvexo::host
