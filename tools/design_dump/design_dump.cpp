/*
 * Turns the bytes of a design, or of a bare run of serialized objects, into an indented text
 * listing, with the position and cause of a failure when reading stops early. DumpDesign reads the
 * bytes as they are and, if that fails, unscrambles a copy and reads again. Each reading drives an
 * archive with a Lister as its observer: a line is opened when an object begins and completed by
 * Describe when it ends, so children stand below their parent. DumpSkins reads a block of skins by
 * itself and builds its lines from the loaded skins instead. Both use the one class registry set
 * up by DumpClasses, which must be filled before an archive reads from it.
 */
#include "tools/design_dump/design_dump.h"

#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controls/drum_seq.h"
#include "controls/register_controls.h"
#include "document/container.h"
#include "document/control.h"
#include "document/design_load.h"
#include "document/file_version.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/plug_layers.h"
#include "document/sequencer.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/sdk1/cplugin.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "panel/anim_bitmap.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "patch/patch_manager.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "platform/system/design_resource.h"
#include "platform/system/message_box.h"
#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_doc.h"

namespace wvtools {

namespace design_dump_cpp {
namespace {

// Longer texts are cut: many objects may name one long text, and the listing must not multiply
// it.
constexpr std::size_t kMaxQuotedChars = 200;

// A design's text in the listing, escaped as a message shows it (wv::EscapeMessageLine): its
// control characters, line feeds among them, as "%XX", so no text rewrites the terminal or
// writes a line of the listing.
std::string Quoted(std::u16string_view text) {
  // The cut is made before escaping, so the limit counts the text's own characters: 200 line feeds
  // come out as 600 characters of "%0A". A text of exactly 200 closes with a plain quote; from 201
  // on, three dots after the quote show that something was left out.
  std::string quoted = "\"";
  quoted += wv::Narrow(wv::EscapeMessageLine(text.substr(0, kMaxQuotedChars)));
  quoted += text.size() > kMaxQuotedChars ? "\"..." : "\"";
  return quoted;
}

// Like the other descriptions here it starts with a space, because it is appended directly to a
// class name.
std::string PlugText(IPlug& plug) {
  return " name=" + Quoted(plug.GetName()) + (plug.GetDirection() == DR_OUT ? " out" : " in") +
         " type=" + std::to_string(plug.GetDatatype()) +
         " lines=" + std::to_string(plug.GetLineCount());
}

// A patch manager's fields, then one line per stored parameter, one level deeper.
std::string DescribePatchManager(CPatchManager& manager, int depth) {
  // The count of parameters is given here as well as the lines below it, so a reader can check one
  // against the other.
  std::string text = " patch=" + std::to_string(manager.GetCurrentPatch()) +
                     " channel=" + std::to_string(manager.GetMidiChannel()) +
                     " mode=" + std::to_string(manager.GetVoiceMode()) +
                     " names=" + std::to_string(manager.GetPatchNames().size()) +
                     " parameters=" + std::to_string(manager.Parameters().size());
  // The Lister indents an object by two spaces per level, so a manager at depth 1 stands at 2
  // spaces and its parameters at 4.
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  for (const auto& p : manager.Parameters()) {
    // The line feed goes before each parameter and none follows the last, since Listing ends the
    // whole entry with one. A manager's single entry in the Lister thus prints as several lines.
    text += "\n" + indent + "parameter type=" + std::to_string(p->GetPersistentTypeId()) +
            " handle=" + std::to_string(p->GetHandle()) + " name=" + Quoted(p->GetName());
    // Host control and owner are left out when absent, so a missing field means an empty name or a
    // null owner.
    if (!p->GetHostControlName().empty()) text += " host=" + Quoted(p->GetHostControlName());
    if (p->GetOwner() != nullptr) text += " owner=" + Quoted(p->GetOwner()->GetTitle());
    text += " id=" + std::to_string(p->GetParameterId()) +
            " voices=" + std::to_string(p->GetVoiceCount()) +
            " programs=" + std::to_string(p->GetStoredPatchCount());
  }
  return text;
}

// Pads to six digits, so 255 gives 0x0000FF; a value that needs more digits is printed in full.
std::string Hex(std::uint32_t value) { return wv::Format("0x%06X", value); }

// Used for images met in a design and for those DumpSkins walks, so both listings show an image in
// the same form.
std::string DescribeImage(const CAnimBitmap& image) {
  return " name=" + Quoted(image.GetName()) + " kind=" + std::to_string(image.GetKind()) +
         " size=" + std::to_string(image.Width()) + "x" + std::to_string(image.Height()) +
         " frame=" + std::to_string(image.frame_width) + "x" + std::to_string(image.frame_height) +
         " last=" + std::to_string(image.last_frame) + " type=" + std::to_string(image.type);
}

// A negative background is the mark for no background and prints as "none"; 0 is a real colour and
// prints as 0x000000. The test must come before the cast to unsigned, which would turn -1 into
// 0xFFFFFFFF.
std::string DescribeStyle(const SkinFontInfo& style) {
  return " category=" + Quoted(style.category) + " family=" + Quoted(style.family) +
         " size=" + std::to_string(style.size) +
         " colour=" + Hex(static_cast<std::uint32_t>(style.colour)) + " background=" +
         (style.background < 0 ? std::string("none")
                               : Hex(static_cast<std::uint32_t>(style.background))) +
         " style=" + wv::Format("0x%X", style.style);
}

// The part common to modules of every kind; Describe appends what the particular class adds. A
// module without type information simply has no type field.
std::string DescribeModule(CUG& module) {
  std::string text;
  if (Module_Info* type = module.GetModuleInfo()) text += " type=" + Quoted(type->GetId());
  text += " title=" + Quoted(module.GetTitle()) + " plugs=" + std::to_string(module.GetPlugCount());
  if (module.GetExcludedFlag()) text += " excluded";
  return text;
}

// A sequencer's tempo, song mode, current pattern, the lengths of its patterns and its song up to
// the first position without a pattern.
std::string DescribeSequencer(CPattSeq& sequencer) {
  std::string text = " tempo=" + wv::Format("%.2f", static_cast<double>(sequencer.GetTempo())) +
                     (sequencer.GetSongMode() ? " song-mode" : "") +
                     " pattern=" + std::to_string(sequencer.GetCurrentPattern()) + " lengths=";
  // Lengths are printed for every pattern, so the place in the list is the pattern's index.
  for (int p = 0; p < CPattSeq::kPatterns; ++p) {
    if (p != 0) text += ',';
    text += std::to_string(sequencer.GetPatternLength(p));
  }
  text += " song=";
  // The bound is tested before the entry is fetched, so a full song does not read past its end.
  // Entries 0, 3, -1, 2 print as "song=0,3": what follows the gap is not shown. A song that starts
  // with a gap leaves the field empty.
  for (int i = 0; i < CPattSeq::kSongLength && sequencer.GetSongEntry(i) >= 0; ++i) {
    if (i != 0) text += ',';
    text += std::to_string(sequencer.GetSongEntry(i));
  }
  return text;
}

// A drum sequencer's step masks that are not empty, "pattern.step:mask" each.
std::string DescribeDrumMasks(const CDrumSeq& sequencer) {
  std::string text = " masks=";
  // Skipped masks mean that the first one printed need not be at pattern 0, step 0, so the comma
  // depends on a flag and not on the indices.
  bool first = true;
  for (int p = 0; p < CPattSeq::kPatterns; ++p) {
    for (int s = 0; s < CPattSeq::kMaxSteps; ++s) {
      const std::uint32_t mask = sequencer.GetMask(p, s);
      if (mask == 0) continue;
      if (!first) text += ',';
      first = false;
      // Pattern and step count from 0: mask 5 at pattern 1, step 4 prints as "1.4:0x5".
      text += wv::Format("%d.%d:0x%X", p, s, mask);
    }
  }
  return text;
}

// The CStepSeq counterpart of DescribeSequencer, over a fixed 32 patterns and without a current
// pattern or a song.
std::string DescribeOldSequencer(CStepSeq& sequencer) {
  std::string text = " tempo=" + wv::Format("%.2f", static_cast<double>(sequencer.GetTempo())) +
                     (sequencer.GetSongMode() ? " song-mode" : "") + " lengths=";
  for (int p = 0; p < 32; ++p) {
    if (p != 0) text += ',';
    text += std::to_string(sequencer.GetPatternLength(p));
  }
  return text;
}

// What each class shows after its name. Later classes add their entries here.
std::string Describe(wv::Serializable& object, int depth) {
  // The first test that fits decides, so a derived class must be tested before its base. A new
  // class placed after a base of its own would be described as that base.
  if (auto* manager = dynamic_cast<CPatchManager*>(&object)) {
    return DescribePatchManager(*manager, depth);
  }
  if (auto* image = dynamic_cast<CAnimBitmap*>(&object)) return DescribeImage(*image);
  if (auto* file = dynamic_cast<imbedded_file*>(&object)) {
    return " name=" + Quoted(file->GetName()) + " bytes=" + std::to_string(file->GetBytes().size());
  }
  if (auto* style = dynamic_cast<SkinFontInfo*>(&object)) return DescribeStyle(*style);
  // The static_cast relies on the IsKindOf test just made.
  if (object.IsKindOf(Module_Info::RuntimeClass())) {
    const auto& info = static_cast<const Module_Info&>(object);
    return " id=" + Quoted(info.GetId());
  }
  // Modules are finished inside this block, which returns, so none reaches the line and plug tests
  // below. The chain inside picks one branch; a module that fits none keeps just the common
  // fields.
  if (auto* module = dynamic_cast<CUG*>(&object)) {
    std::string text = DescribeModule(*module);
    if (auto* container = dynamic_cast<CContainer*>(module)) {
      const ViewRect panel = container->GetWindowRect(VIEW_PANEL);
      text += " children=" + std::to_string(container->GetChildList().size()) +
              " skin=" + Quoted(container->GetSkinName()) +
              " views=" + wv::Format("0x%X", container->GetViewFlags()) +
              " panel-window=" + std::to_string(panel.left) + "," + std::to_string(panel.top) +
              "," + std::to_string(panel.right) + "," + std::to_string(panel.bottom);
      if (container->HidesSparePlugs()) text += " hide-spare";
      if (container->GetOwnPatchManager() != nullptr) text += " programs";
    } else if (auto* sequencer = dynamic_cast<CPattSeq*>(module)) {
      text += DescribeSequencer(*sequencer);
      // The masks come on top of the pattern fields: a drum sequencer is found through its
      // CPattSeq side, so it needs no branch of its own in the chain.
      if (auto* drum = dynamic_cast<CDrumSeq*>(sequencer)) text += DescribeDrumMasks(*drum);
    } else if (auto* old_sequencer = dynamic_cast<CStepSeq*>(module)) {
      text += DescribeOldSequencer(*old_sequencer);
    } else if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(module)) {
      // These fields come from the module's stored values; DumpClasses has called
      // SetLoadsPlugins(false) before an archive here creates such a module.
      const Ctl_VST_Plugin::StoredCounts& counts = vst->GetStoredCounts();
      const ViewRect rect = vst->GetRect(VIEW_PANEL);
      text += " plugin=" + Quoted(vst->FileName()) +
              " id=" + Hex(static_cast<std::uint32_t>(vst->StoredUniqueId())) +
              (counts.usesChunks ? " chunks" : "") +
              " parameters=" + std::to_string(counts.parameters) +
              " programs=" + std::to_string(counts.programs) +
              " program=" + std::to_string(counts.currentProgram) +
              " panel=" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
              std::to_string(rect.right) + "," + std::to_string(rect.bottom);
    } else if (auto* plugin = dynamic_cast<CPlugin*>(module)) {
      text += " module=" + Quoted(plugin->GetModuleId());
      if (dynamic_cast<CPlugin2*>(plugin) != nullptr) {
        const ViewRect rect = plugin->GetRect(VIEW_PANEL);
        text += " panel=" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                std::to_string(rect.right) + "," + std::to_string(rect.bottom);
      }
    } else if (auto* control = dynamic_cast<CControl*>(module)) {
      const ViewRect rect = control->GetRect(VIEW_PANEL);
      text += " datatype=" + std::to_string(control->GetDatatype()) +
              " panel=" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
              std::to_string(rect.right) + "," + std::to_string(rect.bottom);
    } else if (auto* old = dynamic_cast<control_ob_base*>(module)) {
      const ViewRect rect = old->GetRect(VIEW_PANEL);
      text += " panel=" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
              std::to_string(rect.right) + "," + std::to_string(rect.bottom);
    }
    return text;
  }
  // Either end may be null, and is then printed as "none" without quotes, which keeps it apart
  // from a plug whose name is the word none.
  if (auto* line = dynamic_cast<CLine2*>(&object)) {
    std::string text;
    text +=
        line->GetFrom() != nullptr ? " from=" + Quoted(line->GetFrom()->GetName()) : " from=none";
    text += line->GetTo() != nullptr ? " to=" + Quoted(line->GetTo()->GetName()) : " to=none";
    return text;
  }
  // CPlugIO4 is also an IPlug, so it must be tested before the general plug case, or its pairing
  // would not be shown.
  if (auto* io = dynamic_cast<CPlugIO4*>(&object)) {
    return PlugText(*io) + (io->GetIoPartner() != nullptr ? " paired" : " unpaired");
  }
  if (auto* plug = dynamic_cast<IPlug*>(&object)) {
    // A CPlug2 is shown by position, default value and line count, without the name, direction and
    // type that PlugText gives.
    if (dynamic_cast<CPlug2*>(plug) != nullptr) {
      return " position=" + std::to_string(plug->GetId()) +
             " value=" + Quoted(plug->GetDefaultValue()) +
             " lines=" + std::to_string(plug->GetLineCount());
    }
    return PlugText(*plug);
  }
  if (auto* layer = dynamic_cast<PlugDescriptionSelfContained*>(&object)) {
    // The getters take a plug as argument; this default-made one only fills that place.
    CPlug4 probe;
    return " id=" + std::to_string(layer->GetId(probe)) + " name=" + Quoted(layer->GetName(probe)) +
           " type=" + std::to_string(layer->GetDatatype(probe));
  }
  CPlug4 probe;  // layers answer their own fields without asking the plug
  if (auto* layer = dynamic_cast<Plug_decorator_namable*>(&object)) {
    return " name=" + Quoted(layer->GetName(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_default*>(&object)) {
    return " value=" + Quoted(layer->GetDefaultValue(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_autoduplicate*>(&object)) {
    return " id=" + std::to_string(layer->GetId(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_sdk2*>(&object)) {
    return " parameter=" + std::to_string(layer->GetOwnParameterId());
  }
  // A class with no entry adds nothing, and its line is the class name alone.
  return {};
}

// Builds the listing while the archive reads. The order of lines is fixed at the start of each
// object, but the fields are added at its end, when its contents have been read. If reading stops
// in between, the objects still open keep a line with just their class name, which shows how deep
// the reading had got.
class Lister final : public wv::ArchiveObserver {
 public:
  void OnObjectBegin(const wv::ClassRecord& cls, const wv::Serializable& object,
                     int depth) override {
    // Stores an index and not a pointer, because the vector may move its strings as it grows.
    // Assigning also replaces an older entry, so an object at an address used before gets its own
    // new line.
    lines_by_object_[&object] = lines_.size();
    lines_.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + cls.name);
  }
  void OnObjectEnd(const wv::Serializable& object, int depth) override {
    auto it = lines_by_object_.find(&object);
    if (it != lines_by_object_.end()) {
      // Describe uses getters that are not const, hence the cast. Counts such as a plug's lines
      // are those at this moment, not at the end of the whole reading.
      lines_[it->second] += Describe(const_cast<wv::Serializable&>(object), depth);
    }
  }
  std::string Listing() const {
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text;
  }

 private:
  std::vector<std::string> lines_;
  std::unordered_map<const wv::Serializable*, std::size_t> lines_by_object_;
};

// The registry is filled once, on the first call. Function statics are initialized in order, so it
// exists before the two steps below use it; their comma expressions run left to right and end in
// true just to give the flags a value.
const wv::ClassRegistry& DumpClasses() {
  static wv::ClassRegistry classes;
  static const bool registered = (RegisterPanelClasses(classes), RegisterDesignTreeClasses(classes),
                                  RegisterPatchParameterTypes(), true);
  // SetLoadsPlugins(false) is a static setting, so it holds for the whole process after the first
  // call and not just for one dump.
  static const bool sequencers =
      (RegisterSequencerClasses(classes), classes.Register(imbedded_file::RuntimeClass()),
       RegisterHostingDesignClasses(classes), RegisterControlsFolderClasses(classes),
       Ctl_VST_Plugin::SetLoadsPlugins(false), true);
  (void)sequencers;
  (void)registered;
  return classes;
}

}  // namespace

namespace {

// A design starts with its file version (at most 114500); a run of objects starts with a tag,
// whose class record form reads as a larger number.
bool IsDocument(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  // Assembles a little-endian number: 44 BF 01 00 is 114500. The last byte is widened to unsigned
  // first, since shifting it into the sign bit as an int would be wrong. FF FF 01 00 gives 131071,
  // too large for a version, and a set top bit gives a negative number, refused below.
  const std::int32_t version = static_cast<std::int32_t>(
      bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
  return version >= 0 && version <= kCurrentFileVersion;
}

std::string HeaderLine(const DocumentHeader& header) {
  // "0x", eight hex digits and the closing zero take 11 characters, so 16 are enough for 32-bit
  // flags.
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%X", header.plugin_flags);
  return "document version=" + std::to_string(header.version) + " title=" + Quoted(header.title) +
         " id=" + Quoted(header.unique_id) + " programs=" + std::to_string(header.program_count) +
         " panel=" + std::to_string(header.panel_width) + "x" +
         std::to_string(header.panel_height) + " flags=" + flags +
         " mono=" + (header.can_mono ? "1" : "0") + " vendor=" + Quoted(header.vendor) +
         " product=" + Quoted(header.product) +
         " embedded=" + std::to_string(header.embedded_files.size()) +
         " skins=" + (header.has_skins ? "1" : "0") + "\n";
}

// A run of objects starts with a class record: nothing is known to refer to yet.
bool IsObjectRun(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF;
}

// Reads one form of the bytes and fills result. It sets ok to false on failure but does not set it
// to true, so the caller must pass a fresh result.
void Dump(std::span<const std::uint8_t> bytes, DumpResult& result) {
  if (bytes.empty()) {
    result.ok = false;
    result.error = "empty file";
    return;
  }
  if (!IsDocument(bytes) && !IsObjectRun(bytes)) {
    // Neither a design this reads nor a run of objects: nothing of it is read as one.
    result.ok = false;
    if (ReadDesignTag(bytes) == DesignTag::kNewerDesign) {
      const std::int32_t version = static_cast<std::int32_t>(
          bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24));
      result.error = "a design of a newer release (file version " + std::to_string(version) + ")";
    } else {
      result.error = "not a design file";
    }
    return;
  }
  // These are declared outside the guarded call because they must outlive it: after a failure they
  // still hold the lines, the header and the position reached.
  Lister lister;
  std::size_t stopped_at = 0;
  std::string failure;
  std::string header_line;
  int cause = 0;
  const bool read = wv::GuardLoad(
      [&] {
        wv::Archive archive(bytes, DumpClasses());
        archive.SetObserver(&lister);
        try {
          // The scope is made inside the if but has to last through the object loop, since the
          // objects after the header are read under the same file version. A plain local would end
          // with the if block; a run of objects leaves it empty.
          std::optional<FileVersionScope> scope;
          if (IsDocument(bytes)) {
            // The document header, then the top container and the module records after it.
            const int version = archive.ReadInt();
            scope.emplace(version);
            DocumentHeader header;
            SkinManager skins;  // no data folder: no skin file is read
            ReadDocumentHeader(archive, version, header, skins);
            // Kept before the objects are read, so the header is listed even when one of them
            // fails.
            header_line = HeaderLine(header);
          }
          while (archive.Remaining() > 0) {
            // A null object ends the loop early. Bytes still unread then are reported below as
            // left over.
            if (archive.ReadObject(nullptr) == nullptr) break;
          }
        } catch (const wv::ArchiveError& error) {
          // Cause and position are noted here, while the archive still exists, and the error is
          // thrown on so that GuardLoad can put it into words.
          cause = error.cause();
          stopped_at = archive.Position();
          throw;
        }
        stopped_at = archive.Position();
      },
      &failure);
  result.offset = stopped_at;
  if (!read) {
    result.ok = false;
    result.cause = cause;
    // A failure that is not an ArchiveError leaves the cause at 0 and the position unset, so the
    // message then names no byte.
    result.error = failure + (cause != 0 ? " at byte " + std::to_string(stopped_at) : "");
  } else if (stopped_at < bytes.size()) {
    result.ok = false;
    // With 100 bytes and a stop at 90 this reads "10 bytes left after the objects (at byte 90)".
    result.error = std::to_string(bytes.size() - stopped_at) +
                   " bytes left after the objects (at byte " + std::to_string(stopped_at) + ")";
  }
  // Set after a failed reading too, so the caller gets the lines made up to that point along with
  // the error.
  result.listing = header_line + lister.Listing();
}

}  // namespace
}  // namespace design_dump_cpp

DumpResult DumpDesign(std::span<const std::uint8_t> bytes) {
  DumpResult result;
  std::string failure;
  // Memory running out while the listing is made ends like any other failure.
  if (!wv::GuardLoad([&] { design_dump_cpp::Dump(bytes, result); }, &failure)) {
    result.ok = false;
    result.error = std::move(failure);
  }
  // Empty input is returned at once with its own error, as there is nothing to unscramble.
  if (result.ok || bytes.empty()) return result;
  // Not a plain design: perhaps a scrambled one, as the packer writes it.
  DumpResult unscrambled;
  bool scrambled_design = false;
  // The second reading replaces the first if it succeeds, or if its start looks like a design
  // while the plain start does not. Otherwise the first result stands: a plain design broken at
  // byte 500 keeps that error and its partial listing instead of one about meaningless bytes. A
  // failure of this guarded call also keeps the first result.
  if (wv::GuardLoad(
          [&] {
            // Unscrambling works in place and the caller's bytes are read-only, so it needs a
            // copy.
            std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
            wv::UnscrambleDesign(copy);
            // Decided before the copy is dumped, so that a scrambled design that breaks off later
            // still counts as one.
            scrambled_design =
                design_dump_cpp::IsDocument(copy) || design_dump_cpp::IsObjectRun(copy);
            design_dump_cpp::Dump(copy, unscrambled);
          },
          &failure) &&
      (unscrambled.ok || (scrambled_design && !design_dump_cpp::IsDocument(bytes) &&
                          !design_dump_cpp::IsObjectRun(bytes)))) {
    // A scrambled design, or one whose plain bytes are no design at all: what its reading found.
    unscrambled.listing = "scrambled\n" + unscrambled.listing;
    return unscrambled;
  }
  return result;
}

// Here the file version comes from the caller, as no document header is read. The manager and
// archive live outside the try block because both are used after a failure, one for the skins
// loaded so far and one for the position. ArchiveError is the one exception turned into a result;
// others pass to the caller.
DumpResult DumpSkins(std::span<const std::uint8_t> bytes, int version) {
  DumpResult result;
  SkinManager manager;  // no data folder: no skin file is read
  wv::Archive archive(bytes, design_dump_cpp::DumpClasses());
  try {
    FileVersionScope scope(version);
    manager.LoadSkins(archive);
  } catch (const wv::ArchiveError& error) {
    result.ok = false;
    result.cause = error.cause();
    result.error = std::string("archive error ") + std::to_string(error.cause()) + " (" +
                   wv::ArchiveCauseName(error.cause()) + ") at byte " +
                   std::to_string(archive.Position());
  }
  result.offset = archive.Position();
  // Runs after an error as well, listing what the manager holds by then.
  for (std::size_t i = 0; i < manager.SkinCount(); ++i) {
    SkinInfo& skin = *manager.GetSkinByIndex(static_cast<int>(i));
    result.listing += "skin " + design_dump_cpp::Quoted(skin.GetName()) + "\n";
    for (std::size_t k = 0; k < skin.ImageCount(); ++k)
      result.listing += "  CAnimBitmap" + design_dump_cpp::DescribeImage(*skin.ImageAt(k)) + "\n";
    // The class names are written out by hand with two spaces before them, giving the lines the
    // shape of objects one level deep in a design listing.
    for (std::size_t k = 0; k < skin.StyleCount(); ++k)
      result.listing += "  SkinFontInfo" + design_dump_cpp::DescribeStyle(skin.StyleAt(k)) + "\n";
  }
  return result;
}

}  // namespace wvtools
