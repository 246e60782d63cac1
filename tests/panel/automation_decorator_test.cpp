// The patch-automation decorator: its size follows its one child, its rect goes down to the
// child, and FindPatchAutomator finds its automator from below.
#include "panel/automation_decorator.h"

#include <gtest/gtest.h>

#include <memory>

#include "patch/gui_patch_automator.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace automation_decorator_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;

// A parent that logs its children's rect changes.
class Parent : public ProbeObject {
 public:
  Parent() : ProbeObject("parent", nullptr) {}
  void OnChildRectChanged(CVisualOb* child) override {
    changes.push_back(child->GetRect());
    ProbeObject::OnChildRectChanged(child);
  }
  std::vector<RECT> changes;
};

class Decorator : public ::testing::Test {
 protected:
  Decorator() {
    decorator = new PatchAutomationDecorator_ui(nullptr);
    parent.AddOwnedChild(decorator);
    child = new ProbeObject("child", nullptr);
    child->measure = [](int w, int h) { return SIZE{w / 2, h / 3}; };
    decorator->AddOwnedChild(child);
    decorator->SetRect(RECT{10, 20, 110, 70});
    parent.changes.clear();
  }
  ~Decorator() override { parent.DeleteOwnedChildren(); }

  Parent parent;
  PatchAutomationDecorator_ui* decorator = nullptr;
  ProbeObject* child = nullptr;
};

TEST_F(Decorator, ItsRectGoesToTheChildAtTheOrigin) {
  EXPECT_EQ(decorator->GetChild(), child);
  EXPECT_EQ(child->GetRect(), (RECT{0, 0, 100, 50}));
  decorator->SetRect(RECT{5, 5, 65, 45});
  EXPECT_EQ(child->GetRect(), (RECT{0, 0, 60, 40}));
  EXPECT_EQ(decorator->GetRect(), (RECT{5, 5, 65, 45}));
  // The parent heard the decorator's new rect once, never a half-made one.
  EXPECT_EQ(parent.changes, (std::vector<RECT>{RECT{5, 5, 65, 45}}));
}

TEST_F(Decorator, GrowsWithItsChildAndMovesNothing) {
  child->SetRect(RECT{0, 0, 130, 90});
  EXPECT_EQ(decorator->GetRect(), (RECT{10, 20, 140, 110}));
  EXPECT_EQ(child->GetRect(), (RECT{0, 0, 130, 90}));
  EXPECT_EQ(parent.changes, (std::vector<RECT>{RECT{10, 20, 140, 110}}));
  // The same size again changes nothing.
  child->SetRect(RECT{0, 0, 130, 90});
  EXPECT_EQ(parent.changes.size(), 1u);
}

TEST_F(Decorator, MeasuresAsItsChild) {
  EXPECT_EQ(decorator->Measure(300, 90), (SIZE{150, 30}));
  EXPECT_EQ(decorator->GetMeasuredSize(), (SIZE{150, 30}));
  PatchAutomationDecorator_ui empty(nullptr);
  EXPECT_EQ(empty.Measure(300, 90), (SIZE{}));
}

TEST_F(Decorator, FindPatchAutomatorOnItselfBelowItAndWithoutOne) {
  auto* grandchild = new ProbeObject("grandchild", nullptr);
  child->children.push_back(grandchild);
  grandchild->SetParent(child);
  GuiPatchAutomator* automator = &decorator->GetAutomator();
  EXPECT_EQ(FindPatchAutomator(decorator), automator);
  EXPECT_EQ(FindPatchAutomator(grandchild), automator);
  EXPECT_EQ(FindPatchAutomator(&parent), nullptr);
  EXPECT_EQ(FindPatchAutomator(nullptr), nullptr);
  // Nested decorators: the nearest one answers.
  auto* inner = new PatchAutomationDecorator_ui(nullptr);
  child->children.push_back(inner);
  inner->SetParent(child);
  EXPECT_EQ(FindPatchAutomator(inner), &inner->GetAutomator());
  child->children.clear();
  delete grandchild;
  delete inner;
}

// Deleting the decorator directly deletes its owned child (AddressSanitizer reports a leak
// otherwise) after the automator has gone.
TEST(DecoratorLife, DeletingItDeletesTheOwnedChild) {
  auto decorator = std::make_unique<PatchAutomationDecorator_ui>(nullptr);
  decorator->AddOwnedChild(new ProbeObject("child", nullptr));
  EXPECT_NE(decorator->GetChild(), nullptr);
  decorator.reset();
}

}  // namespace
}  // namespace automation_decorator_test
}  // namespace wvtest
