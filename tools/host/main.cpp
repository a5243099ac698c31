// arvexo-host: a small VST 3 host for inspecting and exercising plug-in bundles.
#include <CLI/CLI.hpp>

#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"arvexo-host: load a VST 3 bundle and exercise it as a host does"};
  app.require_subcommand(1);

  std::string bundle;
  auto* info = app.add_subcommand("info", "Print the factory, its classes, buses and parameters");
  info->add_option("bundle", bundle, "Path to a .vst3 bundle or its shared object")->required();

  CLI11_PARSE(app, argc, argv);
  try {
    if (*info) return arvexo::host::InfoCommand(bundle, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "arvexo-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
