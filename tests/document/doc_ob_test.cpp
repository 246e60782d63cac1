// CDocOb without a stored form: handles, selection, status text, deletion and the guards for
// objects that have no document, module type or parent.
#include "document/doc_ob.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace doc_ob_test {
namespace {

// Records what objects ask of their document, so a test can compare counts and lists afterwards.
// Only the handle registry behaves like the real one.
class FakeDocument : public IDesignDocument {
 public:
  SnowflakeRegistry registry{1234};  // the real handle registry, seeded
  int modified = 0;
  std::vector<std::u16string> status;
  std::vector<IdleClient*> idle;
  // The flag is ignored and each call counts, so an expected value of 1 also proves that the
  // document was told only once.
  void SetModified(bool) override { ++modified; }
  // The kind and index are checked on each call, so tests only need to compare the texts.
  void ShowPatchList(CDocOb*, int kind, const std::u16string& text, int index) override {
    EXPECT_EQ(kind, VIEW_STATUS_TEXT);
    EXPECT_EQ(index, -1);
    status.push_back(text);
  }
  IHandleRegistry* GetHandleRegistry() override { return &registry; }
  void AddIdleClient(IdleClient* client) override { idle.push_back(client); }
  void RemoveIdleClient(IdleClient* client) override { std::erase(idle, client); }
};

// A minimal container: answers its document and keeps children.
class Top : public CDocOb {
 public:
  explicit Top(IDesignDocument* document) : document_(document) {}
  IDesignDocument* GetDocument() override { return document_; }
  // Notifies before the pointer leaves the list. The child is not freed here, so Delete stays
  // responsible for its lifetime.
  void RemoveChild(CDocOb* child) override {
    child->Notify(kDocObGoingAway, nullptr);
    std::erase(children, child);
  }
  // Passes false for exclusive, so deselecting a sibling does not start another round through the
  // parent.
  void SetChildrenSelected(bool selected, CDocOb* except) override {
    for (CDocOb* child : children) {
      if (child != except) child->SetSelected(selected, false);
    }
  }
  // Not owned: a test that puts stack objects here has to clear the list itself.
  std::vector<CDocOb*> children;

 private:
  IDesignDocument* document_;
};

class ModuleType : public IModuleType {
 public:
  std::u16string GetName() const override { return u"Slider"; }
  int GetFlags() const override { return 0x180; }
};

// Keeps title and rectangle as plain fields. The view argument is ignored, so one rectangle serves
// each view.
class Titled : public CDocOb {
 public:
  using CDocOb::CDocOb;
  std::u16string title;
  ViewRect rect;
  std::u16string GetTitle() override { return title; }
  ViewRect GetRect(int) override { return rect; }
  void SetRect(int, const ViewRect& r) override { rect = r; }
};

class DocWatcher : public Notifiable {
 public:
  std::vector<std::pair<int, std::intptr_t>> heard;
  // Data is stored as an integer because selection codes carry a value, not an address: {9, 1} is
  // selected, {9, 0} deselected. Detaching on the going-away code leaves no link to a dying object
  // and means a second such notice is not heard.
  void OnNotify(Notifier* sender, int code, void* data) override {
    heard.push_back({code, reinterpret_cast<std::intptr_t>(data)});
    if (code == kDocObGoingAway) sender->Detach(this);
  }
};

TEST(CDocOb, HandlesNewStoredTakenAndNegative) {
  FakeDocument document;
  Top top(&document);
  CDocOb fresh, stored, clash, negative;
  // The parent comes first, since the object reaches the document and its registry through it.
  for (CDocOb* object : {&fresh, &stored, &clash, &negative}) object->SetParent(&top);

  fresh.Initialise(false);
  EXPECT_GE(fresh.GetHandle(), 0);
  stored.SetHandle(7);
  stored.RegisterHandle();
  EXPECT_EQ(stored.GetHandle(), 7);
  clash.SetHandle(7);  // taken by another object: replaced
  clash.RegisterHandle();
  EXPECT_NE(clash.GetHandle(), 7);
  EXPECT_GE(clash.GetHandle(), 0);
  negative.SetHandle(-5);  // a negative stored handle counts as taken
  negative.RegisterHandle();
  EXPECT_GE(negative.GetHandle(), 0);
  // One entry per object: the replaced handles of clash and negative are registered once, and 7
  // still belongs to stored.
  EXPECT_EQ(document.registry.Count(), 4u);
  stored.Initialise(true);  // loaded objects keep their handle
  EXPECT_EQ(stored.GetHandle(), 7);
}

TEST(CDocOb, ObjectsWithoutDocumentTypeOrParentAreSafe) {
  CDocOb lone;
  EXPECT_EQ(lone.GetDocument(), nullptr);
  EXPECT_EQ(lone.GetPatchManager(), nullptr);
  EXPECT_EQ(lone.GetModuleFlags(), 0);
  lone.RegisterHandle();
  lone.Initialise(false);
  // Without a registry the handle stays at -1, the value for none.
  EXPECT_EQ(lone.GetHandle(), -1);
  lone.ShowStatusText();
  lone.SetModified();
  lone.StartIdle();
  lone.StopIdle();
  lone.SetSelected(true, true);
  EXPECT_TRUE(lone.IsSelected());
  (new CDocOb)->Delete();  // no parent, no document
}

TEST(CDocOb, StatusTextNamesTypeAndTitle) {
  FakeDocument document;
  Top top(&document);
  ModuleType type;
  Titled object(&type);
  object.SetParent(&top);
  // A title equal to the type name adds nothing, so the name is shown alone; any other title
  // follows in quotes.
  object.title = u"Slider";
  object.ShowStatusText();
  object.title = u"Cutoff";
  object.ShowStatusText();
  object.title = u"slider";  // exact comparison
  object.ShowStatusText();
  EXPECT_EQ(document.status,
            (std::vector<std::u16string>{u"Slider", u"Slider 'Cutoff'", u"Slider 'slider'"}));
  EXPECT_EQ(object.GetModuleFlags(), 0x180);
  Titled untyped;  // no module type: the name is empty
  untyped.SetParent(&top);
  untyped.title = u"T";
  untyped.ShowStatusText();
  EXPECT_EQ(document.status.back(), u" 'T'");
}

TEST(CDocOb, ExclusiveSelectionDeselectsSiblingsAndNotifiesChanges) {
  FakeDocument document;
  Top top(&document);
  CDocOb first, second;
  for (CDocOb* child : {&first, &second}) {
    child->SetParent(&top);
    top.children.push_back(child);
  }
  DocWatcher watch_first, watch_second;
  first.Attach(&watch_first);
  second.Attach(&watch_second);
  first.SetSelected(true, false);
  second.SetSelected(true, false);
  first.SetSelected(true, true);  // already selected: siblings go, no code 9 for itself
  EXPECT_FALSE(second.IsSelected());
  EXPECT_EQ(watch_first.heard, (std::vector<std::pair<int, std::intptr_t>>{{9, 1}}));
  EXPECT_EQ(watch_second.heard, (std::vector<std::pair<int, std::intptr_t>>{{9, 1}, {9, 0}}));
  // The children are locals declared after top and die before it, so their pointers must not stay
  // in the list.
  top.children.clear();
}

TEST(CDocOb, DeleteRemovesFromParentDocumentAndRegistry) {
  FakeDocument document;
  Top top(&document);
  auto* child = new CDocOb;
  child->SetParent(&top);
  top.children.push_back(child);
  child->Initialise(false);
  // Read before Delete, because the child must not be touched afterwards.
  const int handle = child->GetHandle();
  DocWatcher watcher;
  child->Attach(&watcher);
  child->Delete();
  EXPECT_TRUE(top.children.empty());
  EXPECT_EQ(document.modified, 1);
  EXPECT_EQ(document.registry.Find(handle), nullptr);
  EXPECT_EQ(watcher.heard, (std::vector<std::pair<int, std::intptr_t>>{{8, 0}}));
  EXPECT_TRUE(watcher.Notifiers().empty());
}

TEST(CDocOb, IdleAndMove) {
  FakeDocument document;
  Top top(&document);
  Titled object;
  object.SetParent(&top);
  object.StartIdle();
  EXPECT_EQ(document.idle, (std::vector<IdleClient*>{&object}));
  EXPECT_FALSE(object.OnIdle());
  object.StopIdle();
  EXPECT_TRUE(document.idle.empty());
  // The size is 100 by 50, so moving the corner to (-5, 3) must give right -5 + 100 = 95 and
  // bottom 3 + 50 = 53.
  object.rect = {10, 20, 110, 70};
  object.MoveTo(-5, 3, VIEW_PANEL);
  EXPECT_EQ(object.rect, (ViewRect{-5, 3, 95, 53}));
  object.SetModified();
  EXPECT_EQ(document.modified, 1);
}

TEST(CDocOb, ObserversHearGoingAwayWhenTheObjectDies) {
  DocWatcher watcher;
  {
    // The inner scope ends the object's life while the watcher is still attached, so the notice
    // has to come from destruction alone, without Delete or a parent.
    CDocOb object;
    object.Attach(&watcher);
  }
  EXPECT_EQ(watcher.heard, (std::vector<std::pair<int, std::intptr_t>>{{8, 0}}));
  EXPECT_TRUE(watcher.Notifiers().empty());
}

}  // namespace

}  // namespace doc_ob_test
