// Processors offering editors, one class per editor variant, for the view tests. Each
// processor reports the host calls it observes ("observe <method>") and the parameter
// changes that reach it ("controllerChanged <id> <value>").
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "editor_view.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

using framework::HostCall;

// Two different ways to have no view: with nothing, the processor does not implement
// EditorProvider at all; with nullView it does, but CreateEditor returns null.
enum class provide { editor, nothing, nullView };

// Shared by all the variants, so the class without an editor reports host calls and parameter
// changes just like those with one.
class EditorProcessorBase : public framework::BaseProcessor,
                            public framework::HostCallObserver,
                            public framework::ControllerParameterProcessor {
 public:
  EditorProcessorBase() {
    (void)Parameters().Add(param::New(kGain, "Gain").Build(),
                           param::New(kMode, "Mode").Range(0, 4).Steps(4).Default(1).Build());
  }
  static constexpr uint32_t kGain = 0, kMode = 1;

  // Leaves the audio alone; what matters here is the trace.
  void ProcessAudio(process::Context&) override {}
  void ObserveHostCall(const HostCall& c) override { Trace("observe " + std::string(c.Method)); }
  void ControllerParameterChanged(uint32_t id, double v) override {
    Trace("controllerChanged " + std::to_string(id) + " " + Fmt(v));
  }
};

// Without EditorProvider: the host gets no view.
class NoEditorProcessor final : public EditorProcessorBase {};

class EditorProcessor final : public EditorProcessorBase, public framework::EditorProvider {
 public:
  EditorProcessor(EditorConfig cfg, bool nullView) : cfg_(cfg), nullView_(nullView) {}
  // Traces before the null test, so the trace shows that the request arrived even when no view
  // follows. The configuration is copied, so every editor of a processor starts out the same.
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext ctx) override {
    Trace("createEditor");
    if (nullView_) return nullptr;
    return NewTestEditor(std::move(ctx), cfg_);
  }

 private:
  EditorConfig cfg_;
  bool nullView_;
};

// One plug-in class serves all variants: the provide value picks the processor type and the
// configuration picks the editor type in NewTestEditor.
class EditorPlugin final : public framework::Plugin {
 public:
  EditorPlugin(std::string id, std::string name, provide p, EditorConfig cfg = {})
      : id_(std::move(id)), name_(std::move(name)), provide_(p), cfg_(cfg) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    if (provide_ == provide::nothing) return std::make_unique<NoEditorProcessor>();
    return std::make_unique<EditorProcessor>(cfg_, provide_ == provide::nullView);
  }

 private:
  std::string id_, name_;
  provide provide_;
  EditorConfig cfg_;
};

// Starts from the defaults and lets set change a few fields, so a variant names only what differs.
// It takes a plain function pointer, so the lambdas passed in must not capture anything.
EditorConfig config(void (*set)(EditorConfig&)) {
  EditorConfig c;
  set(c);
  return c;
}

}  // namespace

// The plug-ins are static because the list receives their addresses; locals would be gone on
// return. They are built on the first call only, and another call would add the same pointers
// again.
void AddEditorClasses(std::vector<framework::Plugin*>& out) {
  static EditorPlugin fixed("dev.arvexo.test.editor", "Arvexo Test Editor", provide::editor,
                            config([](EditorConfig& c) { c.requestInRemove = true; }));
  static EditorPlugin none("dev.arvexo.test.editor.none", "Arvexo Test Editor None",
                           provide::nothing);
  static EditorPlugin null("dev.arvexo.test.editor.null", "Arvexo Test Editor Null",
                           provide::nullView);
  // A width of zero makes the initial size one that is not positive.
  static EditorPlugin zero("dev.arvexo.test.editor.zero", "Arvexo Test Editor Zero",
                           provide::editor, config([](EditorConfig& c) {
                             c.initial = {0, 200};
                           }));
  // Without input the editor is a bare TestEditor that does not implement EditorInput, so the key
  // commands cannot reach it.
  static EditorPlugin plain("dev.arvexo.test.editor.plain", "Arvexo Test Editor Plain",
                            provide::editor, config([](EditorConfig& c) { c.input = false; }));
  static EditorPlugin resizable("dev.arvexo.test.editor.resizable", "Arvexo Test Editor Resizable",
                                provide::editor, config([](EditorConfig& c) {
                                  c.resizable = true;
                                  c.initial = {400, 300};
                                }));
  static EditorPlugin scalable("dev.arvexo.test.editor.scalable", "Arvexo Test Editor Scalable",
                               provide::editor, config([](EditorConfig& c) { c.scalable = true; }));
  // Attach itself starts two ticking timers, numbers 0 and 1 if both start, before any key command
  // is sent.
  static EditorPlugin timers("dev.arvexo.test.editor.timers", "Arvexo Test Editor Timers",
                             provide::editor,
                             config([](EditorConfig& c) { c.timersOnAttach = true; }));
  // Resizable as well, so that a new size is also passed on to the native window.
  static EditorPlugin window("dev.arvexo.test.editor.window", "Arvexo Test Editor Window",
                             provide::editor, config([](EditorConfig& c) {
                               c.window = true;
                               c.resizable = true;
                               c.initial = {320, 240};
                             }));
  out.insert(out.end(),
             {&fixed, &none, &null, &zero, &plain, &resizable, &scalable, &timers, &window});
}

}  // namespace arvexo::testbundle
