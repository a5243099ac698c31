// Hosts call plug-ins from exit handlers, after the library's static destructors ran. An
// exit handler registered before the library is loaded runs after them: it processes,
// saves, tears the instance down and reads the factory. Any fault kills the process, and
// the last line ("clap exit handler: ok") is what the test waits for.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host.h"
#include "library.h"
#include "plugin.h"

using namespace arvexo::claphost;

namespace {

struct Held {
  Library* lib = nullptr;
  Host* host = nullptr;
  const clap_plugin* plugin = nullptr;
  ProcessCall* call = nullptr;
};
Held gHeld;

void AtExit() {
  const clap_plugin* p = gHeld.plugin;
  Host::AudioThreadScope audio;
  const clap_process_status status = p->process(p, gHeld.call->Record(256));
  p->stop_processing(p);
  p->deactivate(p);
  const auto* state = static_cast<const clap_plugin_state*>(p->get_extension(p, CLAP_EXT_STATE));
  OStream saved(17);
  const bool ok = state && state->save(p, saved.get());
  // A host stream that fails: the error path must not reach destroyed objects either.
  IStream failing(saved.data, 3);
  failing.failAt = 1;
  const bool refused = state && !state->load(p, failing.get());
  p->destroy(p);
  const clap_plugin_factory* f = gHeld.lib->factory();
  const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
  const bool described = d && d->id && d->name && d->features && f->get_plugin_count(f) == 1;
  gHeld.lib->entry()->deinit();
  gHeld.lib->entry()->deinit();  // a surplus deinit
  std::printf("process %d, state %s (%zu bytes), descriptor %s\n", status, ok ? "saved" : "failed",
              saved.data.size(), described ? d->id : "missing");
  if (status == CLAP_PROCESS_CONTINUE && ok && refused && described)
    std::printf("clap exit handler: ok\n");
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Registered before the library is loaded, so it runs after the library's destructors.
  std::atexit(AtExit);
  gHeld.lib = Library::Load(ARVEXO_KELVO_CLAP_PATH).release();
  gHeld.lib->Leak();
  gHeld.host = new Host;
  const clap_plugin_factory* f = gHeld.lib->factory();
  gHeld.plugin = f->create_plugin(f, gHeld.host->get(), "example.quillfen.kelvo-swivet");
  const clap_plugin* p = gHeld.plugin;
  if (!p || !p->init(p) || !p->activate(p, 48000, 1, 256)) return 1;
  {
    Host::AudioThreadScope audio;
    if (!p->start_processing(p)) return 1;
  }
  gHeld.call = new ProcessCall(256, {2}, {2});
  gHeld.call->inEvents.ParamValue(0, 0, 90);
  return 0;
}
