/*
 * Collects printed text messages and paints them as a short scrolling list. OnMessage decodes one
 * text, strips its line feeds and queues it in pending_; Refresh moves the queue through AddLine
 * into lines_, and Paint draws lines_ from the top down.
 */
#include "controls/console.h"

#include <algorithm>

#include "engine/message_stream.h"
#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/gfx/device_context.h"

namespace console_cpp {
namespace {

constexpr int kMsgPrint = MessageId("prnt");

}  // namespace
}  // namespace console_cpp

Ctl_tty::Ctl_tty(Module_Info* type) : Ctl_SelfDrawing(type) { SetDatatype(0); }

const wv::ClassRecord& Ctl_tty::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_tty", 1, false, &Ctl_SelfDrawing::RuntimeClass(),
                                      &MakeDesignObject<Ctl_tty>};
  return record;
}

void Ctl_tty::OnMessage(int message_id, my_input_stream& payload) {
  if (message_id != console_cpp::kMsgPrint) {
    CUG::OnMessage(message_id, payload);
    return;
  }
  std::u16string text;
  if (!payload.ReadString(text)) return;
  text.erase(std::remove(text.begin(), text.end(), u'\n'), text.end());
  pending_.push_back(std::move(text));
  refresh_pending_ = false;
  Refresh();
}

void Ctl_tty::Refresh() {
  while (!pending_.empty()) {
    AddLine(std::move(pending_.front()));
    pending_.pop_front();
  }
  // The lines move over first, so whatever the base call sets off already finds them in lines_.
  Ctl_SelfDrawing::Refresh();
}

void Ctl_tty::AddLine(std::u16string text) {
  // The empty test comes first because front() needs a character. A command returns before the
  // push, so it never takes up a line.
  if (!text.empty() && text.front() == u'<') {
    if (text == u"<CLS>") lines_.clear();
    return;
  }
  lines_.push_back(std::move(text));
  // Each call adds at most one line, so dropping one is enough: an eighth pushes out the oldest.
  if (lines_.size() > static_cast<std::size_t>(kMaxLines)) lines_.pop_front();
}

void Ctl_tty::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  SkinFontSelector style(visual != nullptr ? visual->GetSkin() : nullptr, dc, u"tty", -1);
  int y = 0;
  for (const std::u16string& line : lines_) {
    dc.TextOut(0, y, line);
    y += kLineHeight;
  }
  style.Restore(dc);
}

void Ctl_tty::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{200, 100};
}
