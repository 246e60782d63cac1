// The design objects of the wave shapers: Ctl_WaveShape ("WaveShaper") draws the transfer curve
// of its eleven points over a grid of the ±5 V range and lets the user drag the points;
// Ctl_WaveShape2 ("WaveShaper2") draws the curve of its formula in x, with the formula in a text
// label under it, and takes no point drags.
//
// - The curve text is the value of the "shape" plug (stored with the design). The object keeps a
//   text value equal to it (ShapeValue: what the label shows and edits); a change on either side
//   reaches the other, reloads the curve and goes to the running module as the pin's value.
// - The plug's patch parameter (declared by the module type) keeps the curve of each program, so
//   the host's chunk and the program and bank files carry it: the panel binder joins it to the
//   plug's GUI value, whose changes (a program change, a chunk) the plug follows. Programs that
//   hold no curve take the design's when the object is initialised (controls/program_text.h).
// - Points are in panel units: x 0 (-5 V) .. 100 (+5 V), y 0 (+5 V) .. 100 (-5 V). A text read
//   into them keeps a point's coordinate where the text's number is not finite and limits the
//   others to 0..100, so the drawing's integer conversions always see small finite numbers.
// - A drag moves a point by half the mouse movement (W x 0.02 pixels a unit), between the
//   neighbours' x + 1 and x - 1 (the lower limit wins when points are out of order; the first
//   and last x stay 0 and 100), y within 0..100; the text is rewritten "(%3.1f,%3.1f)" a point
//   at every step. The button's release, the editor closing and a lost capture end the drag.
// - The formula curve evaluates the text at every pixel column with an Evaluator of this object
//   (never the run-time module's); rows are limited to the panel and non-finite values are left
//   undrawn. The curve shows what the shaper plays (the partial value of a failing formula) and
//   the error text of the first failing column is the panel object's tooltip.
//
// GUI thread only.
#pragma once

#include <string>

#include "controls/self_drawing.h"
#include "modules/signal/shape_formula.h"
#include "platform/gfx/color.h"
#include "values/variable.h"

class Ctl_WaveShape : public Ctl_SelfDrawing2 {
 public:
  // The first file version whose stored form holds the panel rectangle.
  static constexpr int kRectFileVersion = 95271;
  static constexpr wv::gfx::COLORREF kGridColour = 0x006400;   // red 0, green 100, blue 0
  static constexpr wv::gfx::COLORREF kCurveColour = 0x00FF00;  // red 0, green 255, blue 0

  Ctl_WaveShape() : Ctl_WaveShape(nullptr) {}
  explicit Ctl_WaveShape(Module_Info* type);
  ~Ctl_WaveShape() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // CUG: the plugs' parts, then LoadShape; programs without a curve take the design's.
  void Initialise(bool loaded) override;
  // "shape": the value follows, the curve reloads and a running module gets the text.
  void OnPlugValueChanged(IPlug* plug) override;
  // The shape value (the label's edit) and the plug's GUI value (the current program's curve):
  // the "shape" plug takes them.
  void OnFeatureChanged(generic_feature* feature) override;
  virtual std::u16string GetDefaultShape();

  std::u16string GetShapeText();
  void SetShapeText(const std::u16string& text);
  // An empty text becomes the default; the text is read into the points; code 28.
  void LoadShape();

  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) override;
  // The panel object hidden (the host closes the editor) or gone, or its mouse capture taken
  // away: a drag ends as the button's release ends it; its point stays where it was dragged.
  void OnHide(CVisualOb* visual) override;
  void OnPanelDestroyed(CVisualOb* visual) override;
  void OnCaptureLost(CVisualOb* visual) override;
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  const wv::ShapePoints& Points() const { return points_; }
  int DragIndex() const { return drag_index_; }
  variable_base<std::u16string, MetaData_filename>& ShapeValue() { return shape_value_; }

  // Reads the groups of `text` into `points` as the editor does: a non-finite number keeps the
  // point's coordinate, the others are limited to 0..100. Answers the groups read.
  static int ReadPoints(wv::ShapePoints& points, std::u16string_view text);
  // The text of the points, "(%3.1f,%3.1f)" each in volts.
  static std::u16string PointText(const wv::ShapePoints& points);
  // The grid over w x h at zoom z (1 here, 0.95 for the formula): axes, the diagonal, the ticks
  // and the labels in "tty".
  static void PaintGrid(CVisualOb* visual, wv::gfx::DeviceContext& dc, int w, int h, double zoom);

 private:
  IPlug* ShapePlug() const;
  // The point dragged is let go (the text holds it: every step of the drag wrote it).
  void EndDrag(CVisualOb* visual);

  wv::ShapePoints points_{};
  int drag_index_ = -1;
  int last_x_ = 0;
  int last_y_ = 0;
  variable_addin<std::u16string, MetaData_filename> shape_value_{this};
};

class Ctl_WaveShape2 : public Ctl_WaveShape {
 public:
  static constexpr double kZoom = 0.95;

  Ctl_WaveShape2() : Ctl_WaveShape2(nullptr) {}
  explicit Ctl_WaveShape2(Module_Info* type) : Ctl_WaveShape(type) {}

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  std::u16string GetDefaultShape() override { return u"5 * sin(x/PI)"; }
  // A vertical stack in the rectangle the design stores: the curve's panel object and, under it,
  // a CMyTextLabel3 showing the shape value.
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  void OnPanelCreated(CVisualOb* visual) override;

  // No point editing: a click only selects the panel object.
  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb*, unsigned, int, int) override {}
  void OnMouseMove(CVisualOb*, unsigned, int, int) override {}
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  // The error text of the formula over the panel object's columns; empty when it evaluates.
  std::u16string GetHint(CVisualOb* visual) override;

  // The curve's row at each of `w` columns on a panel h high (kNoRow where the value is not
  // finite), and the first error code met (0: none).
  static constexpr int kNoRow = -1;
  int CurveRows(int w, int h, std::vector<int>& rows);

 private:
  wv::Evaluator evaluator_;  // the panel's own: the run-time module evaluates with another
};
