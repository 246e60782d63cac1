/*
 * Decides whether two design-time plugs may be joined and words the refusal. The first test that
 * fails sets the message, so their order decides what the user reads. A pair with a free I/O plug
 * skips the direction, datatype and GUI tests, since such a plug adapts to its wire.
 */
#include "document/connection_rules.h"

#include "document/plug.h"
#include "engine/enum_list.h"
#include "engine/interface_object.h"

namespace connection_rules_cpp {
namespace {

// A free I/O plug takes direction and datatype from whatever is wired to it.
bool IsFreeIoPlug(IPlug* plug) {
  // A wire on either side of the pair has already fixed the type, so both the plug and its partner
  // must be unwired.
  if (!plug->IsIoPlug() || plug->GetLineCount() > 0) return false;
  auto* io = dynamic_cast<CPlugIO4*>(plug);
  CPlugIO4* partner = io != nullptr ? io->GetIoPartner() : nullptr;
  return partner == nullptr || partner->GetLineCount() == 0;
}

}  // namespace
}  // namespace connection_rules_cpp

bool CanConnect(IPlug* a, IPlug* b, std::u16string& message) {
  message.clear();
  if (a == nullptr || b == nullptr || a == b) return false;
  if (!connection_rules_cpp::IsFreeIoPlug(a) && !connection_rules_cpp::IsFreeIoPlug(b)) {
    if (a->GetDirection() == b->GetDirection()) {
      message =
          u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = "
          u"Outputs";
      return false;
    }
    if (a->GetDatatype() != b->GetDatatype()) {
      message =
          u"Can't connect different plug types (eg you can't connect a voltage p_to a "
          u"filename)";
      return false;
    }
    if (a->IsGuiPlug() != b->IsGuiPlug()) {
      message = u"Can't connect different plug types (GUI->DSP)";
      return false;
    }
  }
  if (!a->AcceptsMoreLines()) {
    message = u"This type of plug accepts only one output";
    return false;
  }
  if (!b->AcceptsMoreLines()) {
    message = u"This type of plug accepts only one input";
    return false;
  }
  if (b->GetDatatype() == DT_ENUM) {
    IPlug* source = a->GetDirection() == DR_OUT ? a : b;
    IPlug* destination = source == a ? b : a;
    // For GUI plugs the roles are swapped, so the DR_IN side counts as the source. A source
    // without wires is not compared.
    if (a->IsGuiPlug()) std::swap(source, destination);
    if (source->GetLineCount() > 0 && destination->ChecksEnumList() &&
        !EnumListsMatch(source->GetEnumList(), destination->GetEnumList())) {
      message = u"These plug's lists are not compatible";
      return false;
    }
  }
  if (a->IsConnectedTo(b)) {
    message = u"These two plugs are already connected";
    return false;
  }
  return true;
}
