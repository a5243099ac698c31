// arvexo-host: a small plug-in host for inspecting and exercising VST 3 bundles, CLAP files
// and LV2 bundles.
//
// Exit codes: 0 success, 1 a failure (of the plug-in, a file, a check), 2 a usage error.
// Every error goes to standard error, prefixed "arvexo-host:".
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "render.h"
#include "validate_command.h"

namespace {

constexpr int kUsage = 2;

// Printing and returning the exit code in one call lets main write return usage(...) wherever an
// argument turns out to be wrong.
int usage(const std::string& message) {
  std::cerr << "arvexo-host: " << message << "\nRun with --help for more information.\n";
  return kUsage;
}

}  // namespace

// Options are bound to the fields of one options struct per subcommand, so the parse fills them in
// directly. Arguments with a small syntax of their own are collected as strings and converted
// afterwards, and a command runs only once all of them have converted.
int main(int argc, char** argv) {
  namespace host = arvexo::host;
  CLI::App app{
      "arvexo-host: load a VST 3 bundle, a CLAP file or an LV2 bundle and exercise it as a host "
      "does"};
  // Makes exactly one subcommand mandatory; the chain of tests at the end of main relies on this
  // to pick one command.
  app.require_subcommand(1);
  app.set_version_flag("--version", "arvexo-host " ARVEXO_VERSION);

  std::string bundle;
  auto* info = app.add_subcommand("info", "Print the factory, its classes, buses and parameters");
  info->add_option("bundle", bundle,
                   "Path to a .vst3 bundle (or its shared object), a .clap file or a .lv2 bundle")
      ->required();

  host::RenderOptions render;
  // These stay raw text during the parse. The host's own parsers turn them into entries of
  // render.settings and render.automation once it is over.
  std::vector<std::string> sets, values, automations;
  auto* rend = app.add_subcommand("render", "Render an audio file through a plug-in");
  rend->add_option("bundle", render.bundle, "Path to a .vst3 bundle, a .clap file or a .lv2 bundle")
      ->required();
  rend->add_option("in", render.input, "Audio file to read")->required();
  rend->add_option("out", render.output,
                   "Audio file to write: its format follows the extension (wav, flac, ogg, aiff, "
                   "...), else the "
                   "input's; a device, a FIFO or - (standard output) is written as a stream")
      ->required();
  rend->add_option("--block", render.block, "Samples per process call")
      ->default_val(512)
      ->check(CLI::Range(1, 1 << 20));
  rend->add_option("--class", render.className,
                   "Plug-in class name (CLAP: or ID, LV2: or URI; default: the first)");
  rend->add_option("--set", sets, "NAME=TEXT: set a parameter from its text (e.g. Angle=90)");
  rend->add_option("--set-value", values, "NAME=VALUE: set a parameter's normalised value (0..1)");
  rend->add_option("--automate", automations,
                   "NAME@TIME=TEXT: a sample-accurate change at TIME (1.5s, or a sample number)");
  rend->add_option("--format", render.format,
                   "Output format by name (wav, flac, ogg, aiff, au, ...)");
  rend->add_option("--bits", render.bits, "Output samples: 8, 16, 24, 32, float or double");

  host::EditOptions edit;
  auto* editCmd =
      app.add_subcommand("edit", "Open a plug-in's editor in an X11 window and run the host loop");
  editCmd->add_option("bundle", edit.bundle, "Path to a .vst3 bundle")->required();
  editCmd->add_option("--class", edit.className, "Plug-in class name (default: the first)");
  // Zero passes this check, whereas --scale and --timeout below must be greater than zero.
  editCmd
      ->add_option("--seconds", edit.seconds,
                   "Close the editor after this time (default: when the window closes)")
      ->check(CLI::NonNegativeNumber);

  host::ScreenshotOptions shot;
  std::vector<std::string> drags;
  auto* shotCmd = app.add_subcommand(
      "screenshot",
      "Open a plug-in's editor on the current display and save what the X server shows as PNG");
  shotCmd->add_option("bundle", shot.bundle, "Path to a .vst3 bundle")->required();
  shotCmd->add_option("out", shot.output, "PNG file to write")->required();
  shotCmd
      ->add_option("--scale", shot.scale, "Content scale factor, set before the view is attached")
      ->check(CLI::PositiveNumber);
  shotCmd->add_option("--class", shot.className, "Plug-in class name (default: the first)");
  shotCmd->add_option("--drag", drags,
                      "X0,Y0:X1,Y1: press the left button at X0,Y0 of the editor's window, move to "
                      "X1,Y1 and release "
                      "there, before the picture is taken (repeatable)");

  host::ValidateOptions validate;
  // The seed is parsed into a local of its own so that validate.seed is assigned only when --seed
  // was given. An explicit --seed 0 therefore still counts as a given seed.
  uint64_t validateSeed = 0;
  auto* validateCmd = app.add_subcommand(
      "validate", "Check a bundle as hosts and validators do, each check in a child process");
  validateCmd
      ->add_option("bundle", validate.bundle,
                   "Path to a .vst3 bundle, a .clap file or a .lv2 bundle")
      ->required();
  validateCmd->add_option("--only", validate.only,
                          "Run only the checks whose name matches this regular expression");
  auto* seedOpt = validateCmd->add_option(
      "--seed", validateSeed, "Seed of the random inputs (default: a new one, printed)");
  validateCmd
      ->add_option("--timeout", validate.timeoutSeconds, "Time limit of one check in seconds")
      ->default_val(60)
      ->check(CLI::PositiveNumber);
  validateCmd->add_option("-j,--jobs", validate.jobs, "Checks run at the same time")
      ->default_val(1)
      ->check(CLI::Range(1, 64));
  validateCmd->add_flag("-v,--verbose", validate.verbose,
                        "Show what passing checks found and the whole log of failing ones");
  validateCmd->add_flag("--list", validate.list, "List the checks and exit");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI::Success derives from CLI::ParseError, so its handler has to come first; the other way
    // round, --help would be reported as a usage error with code 2. app.exit prints the requested
    // text and returns 0.
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // Does not go through app.exit, so CLI11's own error codes are replaced by 2 and the message
    // gets the usual prefix.
    return usage(e.what());
  }
  if (*validateCmd && *seedOpt) validate.seed = validateSeed;
  // Entries from --set are stored before those from --set-value, whatever their order on the
  // command line, and Render applies them in list order. With --set-value Gain=0.2 --set Gain=90,
  // the value 0.2 is therefore applied last.
  for (const auto& s : sets) {
    auto p = host::ParseSetting(s, true);
    if (!p) return usage("--set wants NAME=TEXT, got \"" + s + "\"");
    render.settings.push_back(*p);
  }
  for (const auto& s : values) {
    auto p = host::ParseSetting(s, false);
    if (!p)
      return usage("--set-value wants NAME=VALUE with VALUE a number (0..1), got \"" + s + "\"");
    render.settings.push_back(*p);
  }
  for (const auto& s : automations) {
    auto p = host::ParseAutomation(s);
    if (!p)
      return usage("--automate wants NAME@TIME=TEXT (TIME like 1.5s or 48000), got \"" + s + "\"");
    render.automation.push_back(*p);
  }
  for (const auto& s : drags) {
    // A malformed drag ends the program before the editor is opened, so no picture is taken with
    // just some of the drags done.
    auto d = host::ParseDrag(s);
    if (!d)
      return usage("--drag wants X0,Y0:X1,Y1 (integers from -32768 to 32767), got \"" + s + "\"");
    shot.drags.push_back(*d);
  }
  try {
    // A subcommand converts to true when it is the one that was parsed. RenderCommand gets no
    // stream, because it has to choose one itself: the audio may occupy standard output.
    if (*info) return host::InfoCommand(bundle, std::cout);
    if (*validateCmd) return host::ValidateCommand(validate, std::cout);
    if (*editCmd) return host::EditCommand(edit, std::cout);
    if (*shotCmd) return host::ScreenshotCommand(shot, std::cout);
    if (*rend) return host::RenderCommand(render);
  } catch (const host::UsageError& e) {
    // Arguments that parse but that a command then refuses still end with code 2. This handler
    // stands before the general one so that they are not reported as plain failures with code 1.
    return usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "arvexo-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
