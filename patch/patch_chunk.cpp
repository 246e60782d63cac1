// The patch-memory chunk: the plug-in's saved state as the host stores it. A class-library
// archive with no header of its own; integers are 32-bit little-endian and strings are the wide
// archive form (FF FE FF, a length in UTF-16 code units, the units).
//
// Current layout (852174): version; N; N parameter handles; P; P patch names (1 for a preset, 128
// for a bank); then per parameter its persistent type id and its value block (see
// patch_parameter_typed.h), which ends with the automation id and the SysEx text.
//
// Older layouts the reader accepts (the names always follow the id list, then the old entries,
// then the new ones):
//   852154  nOld ids; nOld entries of text values, matched by position
//   852170  nOld ids; nOld text entries, matched by old id
//   852171  nOld, nNew, nOld + nNew ids; nOld text entries, then nNew new entries: an enum
//           parameter as int32 V and V 16-bit values, any other type as its value block without
//           automation id and SysEx text
//   852172  as 852171 with an int32 type id before each new entry
//   852173  nNew handles; blocks as 852174 without automation id and SysEx text
//   852218  nOld parameter names; nOld text entries, matched by name
// Any other version is ignored without a word.
//
// Every count and length is checked against the bytes that remain before anything is sized from
// it or looped over, so a cut or hostile chunk ends in an archive error. LoadPatchMemory keeps
// what it read before such an error; SetChunk reads the chunk whole without changing anything
// first, and loads it only when nothing refuses it (see CheckChunk). The layouts read by handle
// (852173, 852174) are written whole and exactly: where the check finds an entry that is not
// where its handle puts it (a block's value count not one these layouts write, a type no
// parameter has, bytes left after the last entry), a length before it was damaged, and the chunk
// is refused as damaged rather than read shifted, one parameter's values into another's.
// LoadPatchMemory keeps the reader's own rules for them. Every value read is held to its
// parameter's range (a float that is not a number: the program's default).
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "document/doc_ob.h"
#include "document/ug.h"
#include "engine/conversions.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/numbers.h"

namespace patch_chunk_cpp {
namespace {

constexpr int kVersionByPosition = 852154;
constexpr int kVersionByOldId = 852170;
constexpr int kVersionOldAndNew = 852171;
constexpr int kVersionTypedNew = 852172;
constexpr int kVersionHandles = 852173;
constexpr int kVersionCurrent = 852174;
constexpr int kVersionByName = 852218;

bool IsAccepted(int version) {
  for (int v : CPatchManager::kChunkVersions) {
    if (v == version) return true;
  }
  return false;
}

bool HasHandles(int version) { return version == kVersionHandles || version == kVersionCurrent; }

// A text value of an old layout converted by the type of the parameter's Value field; empty when
// that type takes no text.
std::vector<std::uint8_t> ConvertOldText(PatchParameter_base& parameter,
                                         const std::u16string& text) {
  int datatype = -1;
  parameter.GetFieldType(FT_VALUE, &datatype);
  std::vector<std::uint8_t> bytes;
  switch (datatype) {
    case DT_ENUM:
    case DT_INT: {
      const std::int32_t value = StringToInt(text);
      bytes.resize(4);
      std::memcpy(bytes.data(), &value, 4);
      break;
    }
    case DT_TEXT:
      bytes = CopyValueBytes(text);
      break;
    case DT_DOUBLE:
    case DT_FLOAT: {
      const float value = static_cast<float>(StringToDouble(text));
      bytes.resize(4);
      std::memcpy(bytes.data(), &value, 4);
      break;
    }
    default:
      break;
  }
  return bytes;
}

// A count read from the chunk; a negative one counts nothing.
std::int64_t ReadCountOf(wv::Archive& archive) {
  return std::max<std::int64_t>(archive.ReadInt(), 0);
}

// The parameters a chunk holds: the persistent ones with a type, but for what modules report for
// display (a meter's reading changes as the instrument plays and is not its state).
bool IsInChunk(const PatchParameter_base& parameter) {
  return parameter.IsPersistent() && parameter.GetPersistentTypeId() >= 0 &&
         !parameter.IsModuleReading();
}

}  // namespace
}  // namespace patch_chunk_cpp

void CPatchManager::SavePatchMemory(wv::Archive& archive, bool preset) {
  if (archive.IsLoading()) archive.Fail(wv::kArchiveReadOnly);
  archive.WriteInt(kChunkVersion);
  std::vector<PatchParameter_base*> persistent;
  for (const auto& p : parameters_) {
    if (patch_chunk_cpp::IsInChunk(*p)) persistent.push_back(p.get());
  }
  archive.WriteInt(static_cast<std::int32_t>(persistent.size()));
  for (PatchParameter_base* p : persistent) archive.WriteInt(p->GetHandle());
  const int first = preset ? currentPatch_ : 0;
  const int last = preset ? currentPatch_ : kPatches - 1;
  archive.WriteInt(last - first + 1);
  for (int patch = first; patch <= last; ++patch) archive.WriteString(GetPatchName(patch));
  for (PatchParameter_base* p : persistent) {
    archive.WriteInt(p->GetPersistentTypeId());
    p->SerializePatches(archive, preset ? currentPatch_ : -1, kChunkVersion, false);
  }
}

void CPatchManager::LoadPatchMemory(wv::Archive& archive, bool preset) {
  ReadPatchMemory(archive, preset, nullptr);
}

// One reading of a chunk, for both roads: with `check` null it loads the chunk into the
// parameters and names (the layouts above); with `check` it reads exactly the same bytes but
// changes nothing: the names are only read, and every parameter block goes into a scratch
// parameter of the found parameter's type (a block's length depends on its type alone), while
// `check` learns what a load would find. Each step reads one part of the layout, the parts in the
// order they come, for every version that has that part.
class CPatchManager::ChunkReader {
 public:
  ChunkReader(CPatchManager& manager, wv::Archive& archive, bool preset, ChunkReading* check)
      : manager_(manager),
        archive_(archive),
        preset_(preset),
        check_(check),
        apply_(check == nullptr) {}

  void Read() {
    if (!ReadVersion()) return;
    ReadParameterList();
    if (!ReadPatchNames()) return;
    ReadOldTextEntries();
    if (!ReadNewEntries()) return;
    ReportFailuresAndUpdateDisplay();
  }

 private:
  // Every layout: int32 version. False for one the reader does not accept: nothing more is read.
  bool ReadVersion();
  // All but 852173 and 852174: int32 nOld. 852171..852174: int32 nNew. Then 852218: nOld
  // parameter names; the others: nOld + nNew int32 ids (852173, 852174: nNew handles).
  void ReadParameterList();
  // Every layout: int32 P and the patch names: the current patch alone for a preset, else patches
  // 0..P-1 (names past 127 are read and dropped). False when a check finds a chunk of the current
  // layouts (852173, 852174) of the other kind, one patch for a bank or more for a preset: it is
  // read no further.
  bool ReadPatchNames();
  // 852154, 852170, 852171, 852172, 852218: nOld old entries, each its patches' text values.
  void ReadOldTextEntries();
  // The parameter old entry `entry` is for, among `list` (the parameters of legacy kind 1 sorted
  // by name), looked for from `cursor` on first; null when none matches.
  PatchParameter_base* FindOldEntryParameter(const std::vector<PatchParameter_base*>& list,
                                             std::int64_t entry, std::size_t& cursor) const;
  // One old entry's text values, one per patch of the names, into `found` (null: read and
  // dropped).
  void ReadOldTextValues(PatchParameter_base* found);
  // 852171..852174: nNew new entries, each (852172..852174) after its int32 type id. False when
  // the reading ends without the closing report: an entry of unknown length (852171), or a check
  // that cannot read a block ahead.
  bool ReadNewEntries();
  // A new entry's values into the design's parameter `found`: its value block, or (852171,
  // 852172, an enum parameter) its 16-bit values. False when a check cannot read the block ahead.
  bool ReadFoundEntryValues(PatchParameter_base& found);
  // 852171, 852172, an enum parameter: int32 V and V 16-bit values, into `found`'s patches from
  // the first named on.
  void ReadEnumValues16(PatchParameter_base& found);
  // A new entry whose parameter is gone (or changed its type), read and dropped. False when its
  // type is unknown (or has no value block): the entry, and all after it, cannot be followed.
  bool SkipLostEntry(std::int32_t type_id);
  // A parameter block read and dropped: into a scratch parameter of the type `type_id` with every
  // patch. False when that type is unknown (or has no block): the chunk cannot be followed.
  bool SkipBlock(int type_id, int patch);
  // A load that could not place every entry says how many it missed; the host reads the programs
  // and parameters again.
  void ReportFailuresAndUpdateDisplay();
  void FoundOne() {
    if (check_ != nullptr) ++check_->matched;
  }
  // The patch a value block is read for: the one patch of the names, or -1 for a bank.
  int BlockPatch() const { return range_ == 1 ? first_ : -1; }
  // A check of the layouts read by handle: the value block about to be read holds the count
  // those layouts write (1 for one program, 1 to 128 for a bank); any other means the block does
  // not begin here (a length before it damaged), and the chunk is damaged.
  void CheckValueCount() const;
  std::int64_t Entries() const { return oldCount_ + newCount_; }

  CPatchManager& manager_;
  wv::Archive& archive_;
  const bool preset_;
  ChunkReading* const check_;
  const bool apply_;
  std::int32_t version_ = 0;
  std::int64_t oldCount_ = 0;
  std::int64_t newCount_ = 0;
  std::vector<std::int32_t> ids_;
  std::vector<std::u16string> oldNames_;
  int first_ = 0;           // the first patch the names and values go into
  std::int64_t range_ = 0;  // the patches of the names: 1 for a preset, else P
  int failures_ = 0;        // entries that found no parameter
};

bool CPatchManager::ChunkReader::ReadVersion() {
  version_ = archive_.ReadInt();
  if (check_ != nullptr) check_->version = version_;
  if (!patch_chunk_cpp::IsAccepted(version_)) return false;
  if (check_ != nullptr) check_->accepted = true;
  return true;
}

void CPatchManager::ChunkReader::ReadParameterList() {
  if (!patch_chunk_cpp::HasHandles(version_)) oldCount_ = patch_chunk_cpp::ReadCountOf(archive_);
  if (version_ >= patch_chunk_cpp::kVersionOldAndNew &&
      version_ <= patch_chunk_cpp::kVersionCurrent) {
    newCount_ = patch_chunk_cpp::ReadCountOf(archive_);
  }
  if (version_ == patch_chunk_cpp::kVersionByName) {
    archive_.CheckCount(static_cast<std::uint64_t>(oldCount_), 1);
    for (std::int64_t i = 0; i < oldCount_; ++i) oldNames_.push_back(archive_.ReadString());
  } else {
    archive_.CheckCount(static_cast<std::uint64_t>(Entries()), 4);
    ids_.reserve(static_cast<std::size_t>(Entries()));
    for (std::int64_t i = 0; i < Entries(); ++i) ids_.push_back(archive_.ReadInt());
  }
}

bool CPatchManager::ChunkReader::ReadPatchNames() {
  const std::int64_t stored_patches = patch_chunk_cpp::ReadCountOf(archive_);
  if (check_ != nullptr) {
    check_->stored_patches = stored_patches;
    check_->entries = Entries();
    // The layouts this system writes hold one patch in a preset and all of them in a bank: a
    // chunk of the other kind can only be read wrongly (or into the wrong patches).
    if (patch_chunk_cpp::HasHandles(version_) && (stored_patches == 1) != preset_) return false;
  }
  first_ = preset_ ? manager_.currentPatch_ : 0;
  range_ = preset_ ? 1 : stored_patches;
  archive_.CheckCount(static_cast<std::uint64_t>(range_), 1);
  for (std::int64_t k = 0; k < range_; ++k) {
    const std::u16string name = archive_.ReadString();
    if (apply_ && first_ + k < kPatches) manager_.SetPatchName(static_cast<int>(first_ + k), name);
  }
  return true;
}

// Old entries are text values, matched by position (852154), by name (852218) or by old id (the
// others) among the parameters of legacy kind 1 sorted by name (equal names: the one later in the
// manager's order first).
void CPatchManager::ChunkReader::ReadOldTextEntries() {
  if (oldCount_ <= 0) return;
  std::vector<std::pair<std::size_t, PatchParameter_base*>> indexed;
  const auto& parameters = manager_.parameters_;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i]->GetLegacyKind() == 1) indexed.emplace_back(i, parameters[i].get());
  }
  std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) {
    if (a.second->GetName() != b.second->GetName()) {
      return a.second->GetName() < b.second->GetName();
    }
    return a.first > b.first;
  });
  std::vector<PatchParameter_base*> list;
  for (const auto& entry : indexed) list.push_back(entry.second);
  std::size_t cursor = 0;
  for (std::int64_t j = 0; j < oldCount_; ++j) {
    PatchParameter_base* found = FindOldEntryParameter(list, j, cursor);
    if (found == nullptr) {
      ++failures_;
    } else {
      FoundOne();
    }
    ReadOldTextValues(found);
  }
}

PatchParameter_base* CPatchManager::ChunkReader::FindOldEntryParameter(
    const std::vector<PatchParameter_base*>& list, std::int64_t entry, std::size_t& cursor) const {
  auto matches = [&](PatchParameter_base* p) {
    if (version_ == patch_chunk_cpp::kVersionByPosition) return true;
    if (version_ == patch_chunk_cpp::kVersionByName)
      return p->GetName() == oldNames_[static_cast<std::size_t>(entry)];
    return p->GetLegacyId() == ids_[static_cast<std::size_t>(entry)];
  };
  if (list.empty()) return nullptr;
  std::size_t at = cursor;
  if (!matches(list[at])) {
    at = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (matches(list[i])) {
        at = i;
        break;
      }
    }
  }
  if (at >= list.size()) return nullptr;
  cursor = (at + 1) % list.size();
  return list[at];
}

void CPatchManager::ChunkReader::ReadOldTextValues(PatchParameter_base* found) {
  archive_.CheckCount(static_cast<std::uint64_t>(range_), 1);
  for (std::int64_t k = 0; k < range_; ++k) {
    const std::u16string text = archive_.ReadString();
    const std::int64_t patch = first_ + k;
    if (!apply_ || found == nullptr || patch >= kPatches || patch >= found->GetPatchCount()) {
      continue;
    }
    std::vector<std::uint8_t> value = patch_chunk_cpp::ConvertOldText(*found, text);
    if (value.empty() && !text.empty()) continue;
    found->HoldReadValue(value, static_cast<int>(patch));
    const auto hold = found->HoldNoHostReport();
    found->SetFieldRaw(FT_VALUE, value.data(), static_cast<int>(value.size()), 0,
                       static_cast<int>(patch));
  }
}

// New entries are found by handle (852173, 852174) or by new id, each a typed block.
bool CPatchManager::ChunkReader::ReadNewEntries() {
  std::unordered_map<std::int32_t, PatchParameter_base*> by_handle;
  if (patch_chunk_cpp::HasHandles(version_)) {
    for (const auto& p : manager_.parameters_) by_handle.try_emplace(p->GetHandle(), p.get());
  }
  const bool typed =
      version_ >= patch_chunk_cpp::kVersionTypedNew && version_ <= patch_chunk_cpp::kVersionCurrent;
  for (std::int64_t i = 0; i < newCount_; ++i) {
    const std::int32_t id = ids_[static_cast<std::size_t>(oldCount_ + i)];
    PatchParameter_base* found = nullptr;
    if (patch_chunk_cpp::HasHandles(version_)) {
      const auto it = by_handle.find(id);
      if (it != by_handle.end()) found = it->second;
    } else {
      found = manager_.FindParameterById(id, 0);
    }
    const std::int32_t type_id = typed ? archive_.ReadInt() : -1;
    CheckValueCount();
    if (found != nullptr && (type_id == -1 || type_id == found->GetPersistentTypeId())) {
      FoundOne();
      if (!ReadFoundEntryValues(*found)) return false;
      continue;
    }
    ++failures_;
    if (type_id == -1) {
      // Without a type id the entry's length is unknown: nothing further can be read.
      if (apply_) wv::ShowMessage(u"Parameters could not be loaded (old file version)");
      return false;
    }
    if (!SkipLostEntry(type_id)) {
      // A type no parameter has where the layouts read by handle put one: the reading has left
      // the entries' own places (a length before it damaged), and nothing it read can be trusted.
      if (check_ != nullptr && patch_chunk_cpp::HasHandles(version_))
        archive_.Fail(wv::kArchiveGeneric);
      break;
    }
  }
  // Those layouts end with their last entry: bytes left over were read past (or short of) where
  // each entry begins.
  if (check_ != nullptr && patch_chunk_cpp::HasHandles(version_) && archive_.Remaining() > 0) {
    archive_.Fail(wv::kArchiveGeneric);
  }
  return true;
}

bool CPatchManager::ChunkReader::ReadFoundEntryValues(PatchParameter_base& found) {
  if (!patch_chunk_cpp::HasHandles(version_) && found.GetPersistentTypeId() == 0) {
    ReadEnumValues16(found);
    return true;
  }
  const int block_patch = BlockPatch();
  if (apply_ && found.IsModuleReading()) {
    // Chunks written before readings were left out carry one: read, not applied.
    SkipBlock(found.GetPersistentTypeId(), block_patch);
  } else if (apply_) {
    found.SerializePatches(archive_, block_patch, version_, true);
  } else if (!SkipBlock(found.GetPersistentTypeId(), block_patch)) {
    // A type with no scratch form cannot be read ahead: the check ends here.
    check_->unchecked = true;
    return false;
  }
  return true;
}

void CPatchManager::ChunkReader::CheckValueCount() const {
  if (check_ == nullptr || !patch_chunk_cpp::HasHandles(version_)) return;
  const std::size_t at = archive_.Position();
  if (check_->bytes.size() < at + 4) return;  // the block's read ends the archive
  std::int32_t count = 0;
  std::memcpy(&count, check_->bytes.data() + at, 4);
  if (count < 1 || count > (BlockPatch() == -1 ? kPatches : 1)) archive_.Fail(wv::kArchiveGeneric);
}

void CPatchManager::ChunkReader::ReadEnumValues16(PatchParameter_base& found) {
  const std::int64_t count = patch_chunk_cpp::ReadCountOf(archive_);
  archive_.CheckCount(static_cast<std::uint64_t>(count), 2);
  const auto hold = found.HoldNoHostReport();
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int32_t value = archive_.ReadI16();
    if (apply_ && first_ + k < found.GetPatchCount()) {
      found.SetFieldRaw(FT_VALUE, &value, 4, 0, static_cast<int>(first_ + k));
    }
  }
}

bool CPatchManager::ChunkReader::SkipLostEntry(std::int32_t type_id) {
  if (patch_chunk_cpp::HasHandles(version_) || type_id != 0)
    return SkipBlock(type_id, BlockPatch());
  // 852172, an enum parameter: int32 V and V 16-bit values.
  const std::int64_t count = patch_chunk_cpp::ReadCountOf(archive_);
  archive_.CheckCount(static_cast<std::uint64_t>(count), 2);
  archive_.ReadBytes(static_cast<std::uint64_t>(count) * 2);
  return true;
}

bool CPatchManager::ChunkReader::SkipBlock(int type_id, int patch) {
  std::unique_ptr<PersistentParameter> made = manager_.Types().Create(type_id);
  auto* scratch = dynamic_cast<PatchParameter_base*>(made.get());
  if (scratch == nullptr || scratch->GetPersistentTypeId() < 0) return false;
  scratch->CreateStorage(false, kPatches);
  scratch->SerializePatches(archive_, patch, version_, false);
  return true;
}

void CPatchManager::ChunkReader::ReportFailuresAndUpdateDisplay() {
  if (!apply_) return;
  if (failures_ > 0) {
    // One kind whatever the counts: a host giving chunk after chunk hears it once a second.
    wv::ShowMessageOncePerKind("chunk-parameters-lost",
                               wv::FormatWide("Some parameters could not be loaded. (%d of %d)",
                                              failures_, static_cast<long long>(Entries())));
  }
  if (manager_.host_ != nullptr) manager_.host_->UpdateDisplay();
}

void CPatchManager::ReadPatchMemory(wv::Archive& archive, bool preset, ChunkReading* check) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  ChunkReader(*this, archive, preset, check).Read();
}

CPatchManager::ChunkCheck CPatchManager::CheckChunk(std::span<const std::uint8_t> bytes,
                                                    bool preset) noexcept {
  ChunkCheck result;
  ChunkReading reading;
  reading.bytes = bytes;
  try {
    wv::Archive archive(bytes);
    // Reading ahead changes nothing of the manager's (only scratch parameters are written).
    ReadPatchMemory(archive, preset, &reading);
  } catch (...) {
    result.verdict = ChunkVerdict::kDamaged;
    result.detail = wv::DescribeLoadFailure();
    return result;
  }
  result.version = reading.version;
  if (!reading.accepted) {
    result.verdict = ChunkVerdict::kUnknownVersion;
  } else if (patch_chunk_cpp::HasHandles(reading.version) &&
             (reading.stored_patches == 1) != preset) {
    result.verdict = preset ? ChunkVerdict::kBankAsPreset : ChunkVerdict::kPresetAsBank;
  } else if (reading.matched == 0 && !reading.unchecked &&
             (reading.entries > 0 ||
              std::any_of(parameters_.begin(), parameters_.end(), [](const auto& p) {
                return patch_chunk_cpp::IsInChunk(*p) && !p->IsOptionalInChunk();
              }))) {
    // Not one value in it is for a parameter of this design (or it holds none while this design
    // has some that every chunk of it holds): all it would do is rename the programs.
    result.verdict = ChunkVerdict::kAnotherDesign;
  }
  return result;
}

void CPatchManager::ReportChunkRefusal(const ChunkCheck& check) {
  // Each verdict is one kind of message, whatever its version or detail: a host that gives
  // chunk after chunk of one fault hears of it once a second, with a count.
  const char16_t* const prefix = u"The saved state was not loaded: ";
  switch (check.verdict) {
    case ChunkVerdict::kLoads:
      return;
    case ChunkVerdict::kUnknownVersion:
      wv::ShowMessageOncePerKind("chunk-refused-version",
                                 prefix + wv::FormatWide("its format (version %d) is not known.",
                                                         static_cast<int>(check.version)));
      return;
    case ChunkVerdict::kPresetAsBank:
      wv::ShowMessageOncePerKind(
          "chunk-refused-program",
          prefix + std::u16string(u"it holds one program where a bank was asked for."));
      return;
    case ChunkVerdict::kBankAsPreset:
      wv::ShowMessageOncePerKind(
          "chunk-refused-bank",
          prefix + std::u16string(u"it holds a bank where one program was asked for."));
      return;
    case ChunkVerdict::kAnotherDesign:
      wv::ShowMessageOncePerKind("chunk-refused-design",
                                 prefix + std::u16string(u"it belongs to another design."));
      return;
    case ChunkVerdict::kDamaged:
      wv::ShowMessageOncePerKind(
          "chunk-refused-damaged",
          prefix + wv::FormatWide("it is damaged (%s).", check.detail.c_str()));
      return;
  }
}

std::vector<std::uint8_t> CPatchManager::GetChunk(bool preset) {
  wv::Archive archive(wv::Archive::StoreTag{});
  SavePatchMemory(archive, preset);
  return archive.TakeStoredBytes();
}

bool CPatchManager::SetChunk(std::span<const std::uint8_t> bytes, bool preset) noexcept {
  // Read whole first: a chunk refused leaves every name and value as it was.
  const ChunkCheck check = CheckChunk(bytes, preset);
  if (check.verdict != ChunkVerdict::kLoads) {
    try {
      ReportChunkRefusal(check);
    } catch (...) {
    }
    return false;
  }
  try {
    // As before a program change: a drag or a typing on the panel ends in the program it began
    // in (code 29), so the loaded values are what stays, whatever the mouse does afterwards.
    if (CUG* root = GetRootModule()) root->Notify(kDocObProgramChanging, nullptr);
    wv::Archive archive(bytes);
    LoadPatchMemory(archive, preset);
    return true;
  } catch (...) {
    // Only memory running out can fail here, once the same bytes read whole above.
    return false;
  }
}
