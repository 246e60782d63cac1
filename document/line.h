// CLine2, a wire of the design: joins one output plug to one input plug. Its container owns it.
//
// Stored form (read only, class record "CLine2"): from version 37 the CDocOb part, then the output
// end and the input end as plug references (null allowed; anything but a plug is the bad-class
// error). A loaded wire does not add itself to its ends (each plug reads its own wire list); the
// load check (design_load.h) drops ends that do not list the wire back, and the graph build skips
// wires with a missing end.
//
// GUI thread only.
#pragma once

#include "document/doc_ob.h"

class IPlug;

class CLine2 : public CDocOb {
 public:
  // The class factory's wire: no type, no ends.
  CLine2();
  // Joins two plugs given in either order: `a` is the output end when it is an unbound I/O plug
  // or not an input, and `b` is not an output; otherwise `b` is. Both ends learn the wire, the
  // output end first.
  CLine2(IPlug* a, IPlug* b);
  // Leaves the parent's list, then each end drops the wire and hears of it (when trusted).
  ~CLine2() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  std::u16string GetTitle() override { return u"Line"; }
  void SetTitle(const std::u16string&) override {}
  void OnContainerBroadcast(int) override {}

  IPlug* GetFrom() const { return from_; }
  IPlug* GetTo() const { return to_; }
  // True when both ends exist.
  bool IsComplete() const { return from_ != nullptr && to_ != nullptr; }
  void ReattachPlugs();
  // The end that is `plug` becomes null (the output end first; both when both are `plug`).
  void DetachPlug(IPlug* plug);
  void Highlight();
  void SetHighlight(int value);
  int GetHighlight() const { return highlighted_; }

  // The load check replaces the ends it does not trust and marks the wire trusted.
  void SetCheckedEnds(IPlug* from, IPlug* to);
  bool AreLinksTrusted() const { return links_trusted_; }

 private:
  IPlug* from_ = nullptr;  // not owned
  IPlug* to_ = nullptr;    // not owned
  int highlighted_ = 0;
  ViewRect structure_rect_;
  bool links_trusted_ = true;
};
