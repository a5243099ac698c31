// arvexo-host: a small VST 3 host for inspecting and exercising plug-in bundles.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "render.h"
#include "screenshot.h"  // screenshot
#include "validate.h"  // validate

// Declares the subcommands, parses the arguments into the option structures, finishes the values
// the parser cannot convert itself, and then runs the chosen command. The exit code is the
// command's own result, 1 when it throws, or 2 for a malformed render setting. Parse errors and
// help requests leave earlier, in CLI11_PARSE, with the code CLI11 picks.
int main(int argc, char** argv) {
  CLI::App app{"arvexo-host: load a VST 3 bundle and exercise it as a host does"};
  // Exactly one subcommand must be given, so the dispatch at the end can test them in any order.
  app.require_subcommand(1);

  // The parser keeps references to the variables bound here and below and fills them during
  // parsing, so they must stay in scope until then.
  std::string bundle;
  auto* info = app.add_subcommand("info", "Print the factory, its classes, buses and parameters");
  info->add_option("bundle", bundle, "Path to a .vst3 bundle or its shared object")->required();

  arvexo::host::RenderOptions render;
  // These collect the raw texts of repeatable options; they are split into name and value only
  // after parsing.
  std::vector<std::string> sets, values, automations;
  auto* rend = app.add_subcommand("render", "Render an audio file through a plug-in");
  rend->add_option("bundle", render.bundle, "Path to a .vst3 bundle")->required();
  // The input must exist at parse time, so a mistyped path is reported before any plug-in is
  // loaded.
  rend->add_option("in", render.input, "Audio file to read")->required()->check(CLI::ExistingFile);
  rend->add_option("out", render.output, "Audio file to write (in the input's format)")->required();
  // The block size may run from 1 to 1 << 20, that is 1048576 samples; 0 is refused by the parser.
  rend->add_option("--block", render.block, "Samples per process call")->default_val(512)->check(CLI::Range(1, 1 << 20));
  rend->add_option("--class", render.className, "Plug-in class name (default: the first)");
  rend->add_option("--set", sets, "NAME=TEXT: set a parameter from its text (e.g. Angle=90)");
  rend->add_option("--set-value", values, "NAME=VALUE: set a parameter's normalised value (0..1)");
  rend->add_option("--automate", automations,
                   "NAME@TIME=TEXT: a sample-accurate change at TIME (1.5s, or a sample number)");

  // edit
  arvexo::host::EditOptions edit;
  auto* editCmd = app.add_subcommand("edit", "Open a plug-in's editor in an X11 window and run the host loop");
  editCmd->add_option("bundle", edit.bundle, "Path to a .vst3 bundle")->required();
  editCmd->add_option("--class", edit.className, "Plug-in class name (default: the first)");
  editCmd->add_option("--seconds", edit.seconds, "Close the editor after this time (default: when the window closes)")
      ->check(CLI::NonNegativeNumber);
  // end edit

  // screenshot
  arvexo::host::ScreenshotOptions shot;
  // Held apart from the options because 0 is a valid angle: the value alone cannot tell whether
  // --angle was given.
  int shotAngle = 0;
  auto* shotCmd = app.add_subcommand("screenshot", "Open a plug-in's editor on the current display and save what the X server shows as PNG");
  shotCmd->add_option("bundle", shot.bundle, "Path to a .vst3 bundle")->required();
  shotCmd->add_option("out", shot.output, "PNG file to write")->required();
  shotCmd->add_option("--scale", shot.scale, "Content scale factor, set before the view is attached")
      ->check(CLI::PositiveNumber);
  shotCmd->add_option("--class", shot.className, "Plug-in class name (default: the first)");
  // The option pointer is kept so that its presence can be tested after parsing.
  auto* shotAngleOpt = shotCmd->add_option("--angle", shotAngle,
                                           "Kelvo-Swivet: turn the dial to DEG (0..359) with a pointer gesture first")
                           ->check(CLI::Range(0, 359));
  // end screenshot

  // validate
  arvexo::host::ValidateOptions validate;
  // As with the angle, 0 is a usable seed, so the options receive one only if --seed was on the
  // command line.
  uint64_t validateSeed = 0;
  auto* validateCmd = app.add_subcommand("validate", "Check a bundle as hosts and validators do, each check in a child process");
  validateCmd->add_option("bundle", validate.bundle, "Path to a .vst3 bundle")->required();
  validateCmd->add_option("--only", validate.only, "Run only the checks whose name matches this regular expression");
  auto* seedOpt = validateCmd->add_option("--seed", validateSeed, "Seed of the random inputs (default: a new one, printed)");
  validateCmd->add_option("--timeout", validate.timeoutSeconds, "Time limit of one check in seconds")
      ->default_val(60)->check(CLI::PositiveNumber);
  // At least one job is required, and more than 64 are refused.
  validateCmd->add_option("-j,--jobs", validate.jobs, "Checks run at the same time")->default_val(1)->check(CLI::Range(1, 64));
  validateCmd->add_flag("-v,--verbose", validate.verbose, "Show what passing checks found and the whole log of failing ones");
  validateCmd->add_flag("--list", validate.list, "List the checks and exit");
  // end validate

  CLI11_PARSE(app, argc, argv);
  // A subcommand or option converts to true when it appeared on the command line. Without --seed,
  // validate.seed keeps its initial state.
  if (*validateCmd && *seedOpt) validate.seed = validateSeed;  // validate
  if (*shotCmd && *shotAngleOpt) shot.angle = shotAngle;  // screenshot
  if (*rend) {
    // Settings from --set are all added before those from --set-value, whatever their order on the
    // command line. Within one option the order is kept.
    for (const auto& s : sets) {
      // The flag tells the two forms apart: true takes the part after the name as parameter text,
      // false as a normalised value.
      auto p = arvexo::host::ParseSetting(s, true);
      if (!p) {
        std::cerr << "arvexo-host: --set wants NAME=TEXT, got \"" << s << "\"\n";
        // The first malformed entry ends the program before the plug-in is loaded or the output is
        // touched.
        return 2;
      }
      render.settings.push_back(*p);
    }
    for (const auto& s : values) {
      auto p = arvexo::host::ParseSetting(s, false);
      if (!p) {
        std::cerr << "arvexo-host: --set-value wants NAME=VALUE, got \"" << s << "\"\n";
        return 2;
      }
      render.settings.push_back(*p);
    }
    // Automation goes into its own list, as each entry carries a time besides the name and text.
    for (const auto& s : automations) {
      auto p = arvexo::host::ParseAutomation(s);
      if (!p) {
        std::cerr << "arvexo-host: --automate wants NAME@TIME=TEXT (TIME like 1.5s or 48000), got \"" << s
                  << "\"\n";
        return 2;
      }
      render.automation.push_back(*p);
    }
  }
  // Commands report fatal problems by throwing, for example a missing plug-in binary; the message
  // goes to standard error so that standard output holds just the command's own text.
  try {
    if (*info) return arvexo::host::InfoCommand(bundle, std::cout);
    if (*validateCmd) return arvexo::host::ValidateCommand(validate, std::cout);  // validate
    if (*editCmd) return arvexo::host::EditCommand(edit, std::cout);  // edit
    if (*shotCmd) return arvexo::host::ScreenshotCommand(shot, std::cout);  // screenshot
    if (*rend) return arvexo::host::RenderCommand(render);
  } catch (const std::exception& e) {
    std::cerr << "arvexo-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
