// Ctl_Env_Edit: the design object of "Multistage Env". It draws the envelope as a chain of
// segments in its owner-drawn window and lets the user drag the end points, zoom and pan the
// time axis, insert and delete segments and mark the sustain segment.
//
// - The shape is the control's value text (controls/envelope_text.h), kept per program in the
//   design's program memory (a ProgramText, controls/program_text.h: the host's chunk and the
//   program and bank files carry it). It is read back, and the table published, whenever the
//   value changes: a program change, a chunk, a value set from outside. A drag's end (the
//   button's release, the editor closing, the panel losing the mouse), the segment commands and
//   the arrow keys write it. Every program starts with the default shape (the
//   stored design holds none); a chunk without the shape leaves it so.
// - The run-time module (ug_envelope_ms) plays tables built by the shared rule
//   (BuildEnvelopeSegmentTable) and handed over by this object's EnvelopeSegmentPublisher: after
//   a drag step or a segment command the table is published and notification 7 goes to the module
//   and each voice clone. The module finds the publisher through IEnvelopeSegmentSource on this
//   object's design link; it is pointed away before this object goes.
// - Screen mapping on a window w x h: x = (offset + time) w / span, y = h/2 - level h/2; the hit
//   test is its inverse (the 7 x 7 squares around the points, the first in order wins). Positions
//   are limited before they become pixels, so no span, offset or time overflows them.
// - Keys: Tab and Shift/Ctrl+Tab select the next and previous segment, the arrows move the
//   selected point by a pixel, Delete removes its segment as "Del Segment" does. A click on a
//   point gives the panel object the keyboard focus (in a host, the keys), so the keys reach it;
//   Escape or Return ends that keyboard edit (in a host the keys go back). Every other key (the
//   space bar among them) goes on to the host meanwhile. The zoom buttons (its 24 x 20 image, top
//   right) widen or narrow the span by 10 % at the press and on every idle pass while held, within
//   kMinSpan..kMaxSpan; a dragged point at the window's edge keeps moving on the idle passes while
//   the view follows it.
// - Menu entries on a point (group 100): "Del Segment" (35057, when a segment follows; nothing is
//   selected afterwards), "Ins Segment" (35058, a point midway to the previous one), "Sustain
//   Seg" (35059, checked on the sustain point; toggles the mark).
//
// GUI thread only; the publisher's take and give back run on the audio thread.
#pragma once

#include <string>

#include "controls/envelope_text.h"
#include "controls/program_text.h"
#include "controls/self_drawing.h"
#include "platform/gfx/surface.h"

class Ctl_Env_Edit : public Ctl_SelfDrawing {
 public:
  static constexpr int kDeleteSegment = 35057;
  static constexpr int kInsertSegment = 35058;
  static constexpr int kSustainSegment = 35059;
  static constexpr int kMenuGroup = 100;
  static constexpr int kTableChanged = 7;  // the module takes the newest table
  // The id and name of the patch parameter that keeps the shape of each program.
  static constexpr int kShapeParameterId = 0;
  static constexpr char16_t kShapeParameterName[] = u"Envelope";
  // The visible time span's limits in seconds (3 s at first): a millisecond across the window,
  // and a little more than the longest envelope.
  static constexpr float kMinSpan = 0.001f;
  static constexpr float kMaxSpan = 1000.0f;
  enum RepeatMode { kRepeatNone = 0, kWiden = 1, kNarrow = 2, kFollowLeft = 3, kFollowRight = 4 };

  Ctl_Env_Edit() : Ctl_Env_Edit(nullptr) {}
  explicit Ctl_Env_Edit(Module_Info* type);
  ~Ctl_Env_Edit() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // CDocOb / CUG / CControl.
  // The CUG part, then the shape of each program joins the program memory.
  void Initialise(bool loaded) override;
  void OnMenuCommand(int view_kind, int command_id) override;
  // "Ignore Program Change": one shape for all programs, or one each.
  void OnPlugValueChanged(IPlug* plug) override;
  ug_base* CreateDspObject() override;
  void ClearDspObject() override;
  void OnValueChanged(bool value_set) override;
  void SetValueFromText(int patch, const std::u16string& text) override;
  std::u16string GetValueText(int patch) override;
  using CControl::GetValueText;
  using CControl::SetValueFromText;
  bool OnIdle() override;

  // The owner-drawn part.
  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnKeyDown(CVisualOb* visual, unsigned key, unsigned repeat, unsigned flags) override;
  // A point selected by the last click takes typed input until Escape or Return: that click took
  // the keys from the host (the arrow keys move the point); a click elsewhere on the panel leaves
  // them.
  bool TakesTypedInput(CVisualOb* visual) override;
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void AddContextMenuItems(CVisualOb* visual, ContextMenuBuilder* builder, int x, int y) override;
  // The panel object hidden (the host closes the editor) or gone, or its mouse capture taken
  // away: a drag ends as the button's release ends it (EndDrag).
  void OnHide(CVisualOb* visual) override;
  void OnPanelDestroyed(CVisualOb* visual) override;
  void OnCaptureLost(CVisualOb* visual) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  // The index of the point whose square holds (x, y) on a window w x h; -1 for none.
  int HitTest(int x, int y, int w, int h) const;
  // Builds the table of the shape and publishes it, then notification 7 to the module and its
  // clones; nothing without a module.
  void PublishTable();

  const EnvelopeShape& Shape() const { return shape_; }
  int Selected() const { return selected_; }
  float Span() const { return span_; }
  float Offset() const { return offset_; }
  int RepeatModeNow() const { return repeat_mode_; }
  EnvelopeSegmentPublisher& Publisher() { return publisher_; }
  IModuleDesignObject* Link() { return &link_; }
  // The zoom buttons' image (24 x 20, left narrows, right widens).
  static const wv::gfx::Surface& ZoomImage();

 private:
  class EnvelopeLink final : public CUG::DesignLink, public IEnvelopeSegmentSource {
   public:
    explicit EnvelopeLink(Ctl_Env_Edit& owner) : DesignLink(owner), owner_(owner) {}
    const EnvelopeSegmentTable* TakeNewestSegments() noexcept override {
      return owner_.publisher_.TakeNewestSegments();
    }
    void ReleaseSegments(const EnvelopeSegmentTable* table) noexcept override {
      owner_.publisher_.ReleaseSegments(table);
    }

   private:
    Ctl_Env_Edit& owner_;
  };

  void ParseValueText();
  // The shape becomes the current program's value text (read back, published, repainted).
  void WriteShape();
  // The idle calls stop; a point being dragged stays where it is and its shape is written, so
  // that what plays is what is stored.
  void EndDrag();
  // The span 10 % wider or narrower, within kMinSpan..kMaxSpan.
  void Zoom(bool widen);
  void Repaint() { CDocOb::Notify(kDocObProgramsChanged, nullptr); }
  // Moves the selected point by (dt, dlevel) within its neighbours' times and -1..1 (the last
  // point's level stays 0).
  void MoveSelected(double dt, double dlevel);
  double PreviousTime(int index) const;
  double NextTime(int index) const;
  void Detach();

  EnvelopeSegmentPublisher publisher_;
  EnvelopeLink link_{*this};
  EnvelopeShape shape_;
  int selected_ = -1;
  // The value text of each program; a change the program memory makes reads the shape again.
  ProgramText text_{*this, kShapeParameterId, kShapeParameterName,
                    [this] { OnValueChanged(false); }};
  // The owner-drawn part.
  bool dragging_ = false;
  float span_ = 3.0f;
  float offset_ = 0.0f;
  int repeat_mode_ = kRepeatNone;
  bool point_clicked_ = false;  // the last press hit a point
  int last_x_ = 0;
  int last_y_ = 0;
  float drag_step_ = 0.0f;
  int width_ = 100;  // the window's size at the last input or paint, for the idle passes
  int height_ = 50;
};
