// The rotator's editor: a fixed 245x269 picture, the portrait turned by the dial position
// over the striped backdrop. A left press steps the dial one degree every 50 ms toward the
// pointer; once the pointer is on the turned portrait, the portrait follows it directly.
// Every change of the dial is an Angle edit inside one host edit gesture.
// Everything here runs on the host's UI thread except the `edited` flag, which is changed
// by compare-and-swap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "arvexo/framework/plugin/editor.h"
#include "arvexo/ui/editorkit/editorkit.h"
#include "arvexo/ui/native/pixfmt/image.h"

namespace arvexo::kelvo {

struct Point {
  int X = 0, Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle [Left, Right) x [Top, Bottom).
struct Rect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Point kelvoCenter{122, 134};
inline constexpr std::chrono::milliseconds kelvoStepPeriod{50};

// The dial position (0..359, clockwise from straight up) that points from the centre to p.
int kelvoDialPosition(Point p);
// The angle in whole degrees at which a dial position draws the portrait.
int kelvoPointerAngle(int position);
// The bounding box of the portrait turned by `angle` degrees.
Rect kelvoPointerRect(int angle);
// Draws the backdrop and over it the portrait at the dial position, translucent or not.
void paintKelvo(pixfmt::RGBA& surface, int position, bool translucent);

// The kit content of one editor view.
class SwivetEditor final : public editorkit::Content,
                           public editorkit::Attacher,
                           public editorkit::Ticker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `edited` is the processor's flag, which outlives every view of its instance.
  SwivetEditor(
      std::atomic<bool>& edited, std::shared_ptr<framework::EditorParameters> params,
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  // [UI thread]
  bool Event(editorkit::Kit& kit, const native::Event& e) override;
  ui::Size LogicalSize() override;
  void Paint(editorkit::Frame& frame) override;
  void Attached(editorkit::Kit& kit) override;
  void Detached(editorkit::Kit& kit) override;
  void Tick(editorkit::Kit& kit) override;

  int Position() const { return position_; }
  bool Held() const { return held_; }
  bool Dragging() const { return dragging_; }
  bool Stepping() const { return repeatAt_.has_value(); }

 private:
  bool begin(editorkit::Kit& kit, Point p);
  void step(editorkit::Kit& kit);
  void setPosition(editorkit::Kit& kit, int p);
  void finish(editorkit::Kit& kit);

  std::atomic<bool>& source_;
  Clock clock_;
  pixfmt::RGBA frame_;        // scratch canvas for frames of another size
  std::vector<int> columns_;  // nearest-neighbour source column of each frame column
  editorkit::ParamDrag drag_;
  int position_ = 0;
  Point pointer_{-1, -1};
  std::optional<std::chrono::steady_clock::time_point> repeatAt_;
  uint64_t gesture_ = 0;
  bool attached_ = false;
  bool held_ = false;
  bool dragging_ = false;
  bool ending_ = false;
};

// The kit options of the editor: titled, scalable, painted at backing resolution.
editorkit::Options kelvoEditorOptions();

// The editor view for CreateEditor.
std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx,
                                                 std::atomic<bool>& edited);

}  // namespace arvexo::kelvo
