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
// first, and loads it only when nothing refuses it (see CheckChunk).
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/conversions.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/numbers.h"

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

void CPatchManager::SavePatchMemory(wv::Archive& archive, bool preset) {
  if (archive.IsLoading()) archive.Fail(wv::kArchiveReadOnly);
  archive.WriteInt(kChunkVersion);
  std::vector<PatchParameter_base*> persistent;
  for (const auto& p : parameters_) {
    if (IsInChunk(*p)) persistent.push_back(p.get());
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

// One reader for both roads: with `check` null it loads the chunk into the parameters and names
// (the layouts above); with `check` it reads exactly the same bytes but changes nothing: the
// names are only read, and every parameter block goes into a scratch parameter of the found
// parameter's type (a block's length depends on its type alone), while `check` learns what a load
// would find.
void CPatchManager::ReadPatchMemory(wv::Archive& archive, bool preset, ChunkReading* check) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  const bool apply = check == nullptr;
  const std::int32_t version = archive.ReadInt();
  if (check != nullptr) check->version = version;
  if (!IsAccepted(version)) return;
  if (check != nullptr) check->accepted = true;

  // The parameter list: old ids (or names), then handles or new ids.
  std::int64_t old_count = 0;
  std::int64_t new_count = 0;
  if (!HasHandles(version)) old_count = ReadCountOf(archive);
  if (version >= kVersionOldAndNew && version <= kVersionCurrent) new_count = ReadCountOf(archive);
  std::vector<std::int32_t> ids;
  std::vector<std::u16string> old_names;
  if (version == kVersionByName) {
    archive.CheckCount(static_cast<std::uint64_t>(old_count), 1);
    for (std::int64_t i = 0; i < old_count; ++i) old_names.push_back(archive.ReadString());
  } else {
    archive.CheckCount(static_cast<std::uint64_t>(old_count + new_count), 4);
    ids.reserve(static_cast<std::size_t>(old_count + new_count));
    for (std::int64_t i = 0; i < old_count + new_count; ++i) ids.push_back(archive.ReadInt());
  }

  // The names: the current patch alone for a preset, else patches 0..P-1 (names past 127 are
  // read and dropped).
  const std::int64_t stored_patches = ReadCountOf(archive);
  if (check != nullptr) {
    check->stored_patches = stored_patches;
    check->entries = old_count + new_count;
    // The layouts this system writes hold one patch in a preset and all of them in a bank: a
    // chunk of the other kind can only be read wrongly (or into the wrong patches).
    if (HasHandles(version) && (stored_patches == 1) != preset) return;
  }
  const int first = preset ? currentPatch_ : 0;
  const std::int64_t range = preset ? 1 : stored_patches;
  archive.CheckCount(static_cast<std::uint64_t>(range), 1);
  for (std::int64_t k = 0; k < range; ++k) {
    const std::u16string name = archive.ReadString();
    if (apply && first + k < kPatches) SetPatchName(static_cast<int>(first + k), name);
  }

  int failures = 0;
  const std::int64_t entries = old_count + new_count;
  auto report_failures = [&] {
    if (apply && failures > 0) {
      wv::ShowMessage(wv::FormatWide("Some parameters could not be loaded. (%d of %d)", failures,
                                     static_cast<long long>(entries)));
    }
  };
  auto found_one = [&] {
    if (check != nullptr) ++check->matched;
  };

  // Old entries: text values, matched by position, old id or name among the parameters of
  // legacy kind 1 sorted by name (equal names: the one later in the manager's order first).
  if (old_count > 0) {
    std::vector<std::pair<std::size_t, PatchParameter_base*>> indexed;
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
      if (parameters_[i]->GetLegacyKind() == 1) indexed.emplace_back(i, parameters_[i].get());
    }
    std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) {
      if (a.second->GetName() != b.second->GetName()) {
        return a.second->GetName() < b.second->GetName();
      }
      return a.first > b.first;
    });
    std::vector<PatchParameter_base*> list;
    for (const auto& entry : indexed) list.push_back(entry.second);
    auto matches = [&](PatchParameter_base* p, std::int64_t j) {
      if (version == kVersionByPosition) return true;
      if (version == kVersionByName) return p->GetName() == old_names[static_cast<std::size_t>(j)];
      return p->GetLegacyId() == ids[static_cast<std::size_t>(j)];
    };
    std::size_t cursor = 0;
    for (std::int64_t j = 0; j < old_count; ++j) {
      PatchParameter_base* found = nullptr;
      if (!list.empty()) {
        std::size_t at = cursor;
        if (!matches(list[at], j)) {
          at = list.size();
          for (std::size_t i = 0; i < list.size(); ++i) {
            if (matches(list[i], j)) {
              at = i;
              break;
            }
          }
        }
        if (at < list.size()) {
          found = list[at];
          cursor = (at + 1) % list.size();
        }
      }
      if (found == nullptr) {
        ++failures;
      } else {
        found_one();
      }
      archive.CheckCount(static_cast<std::uint64_t>(range), 1);
      for (std::int64_t k = 0; k < range; ++k) {
        const std::u16string text = archive.ReadString();
        const std::int64_t patch = first + k;
        if (!apply || found == nullptr || patch >= kPatches || patch >= found->GetPatchCount()) {
          continue;
        }
        const std::vector<std::uint8_t> value = ConvertOldText(*found, text);
        if (value.empty() && !text.empty()) continue;
        const auto hold = found->HoldNoHostReport();
        found->SetFieldRaw(FT_VALUE, value.data(), static_cast<int>(value.size()), 0,
                           static_cast<int>(patch));
      }
    }
  }

  // A parameter block read and dropped: into a scratch parameter of the type `type_id` with every
  // patch. False when that type is unknown (or has no block): the chunk cannot be followed.
  auto skip_block = [&](int type_id, int patch) {
    std::unique_ptr<PersistentParameter> made = Types().Create(type_id);
    auto* scratch = dynamic_cast<PatchParameter_base*>(made.get());
    if (scratch == nullptr || scratch->GetPersistentTypeId() < 0) return false;
    scratch->CreateStorage(false, kPatches);
    scratch->SerializePatches(archive, patch, version, false);
    return true;
  };

  // New entries: by handle (852173, 852174) or by new id, each a typed block.
  std::unordered_map<std::int32_t, PatchParameter_base*> by_handle;
  if (HasHandles(version)) {
    for (const auto& p : parameters_) by_handle.try_emplace(p->GetHandle(), p.get());
  }
  const bool typed = version >= kVersionTypedNew && version <= kVersionCurrent;
  const int block_patch = range == 1 ? first : -1;
  for (std::int64_t i = 0; i < new_count; ++i) {
    const std::int32_t id = ids[static_cast<std::size_t>(old_count + i)];
    PatchParameter_base* found = nullptr;
    if (HasHandles(version)) {
      const auto it = by_handle.find(id);
      if (it != by_handle.end()) found = it->second;
    } else {
      found = FindParameterById(id, 0);
    }
    const std::int32_t type_id = typed ? archive.ReadInt() : -1;
    if (found != nullptr && (type_id == -1 || type_id == found->GetPersistentTypeId())) {
      found_one();
      if (HasHandles(version) || found->GetPersistentTypeId() != 0) {
        if (apply && found->IsModuleReading()) {
          // Chunks written before readings were left out carry one: read, not applied.
          skip_block(found->GetPersistentTypeId(), block_patch < 0 ? 0 : block_patch);
        } else if (apply) {
          found->SerializePatches(archive, block_patch, version, true);
        } else if (!skip_block(found->GetPersistentTypeId(), block_patch < 0 ? 0 : block_patch)) {
          // A type with no scratch form cannot be read ahead: the check ends here.
          check->unchecked = true;
          return;
        }
      } else {
        // An enum parameter of layouts 852171 and 852172: 16-bit values.
        const std::int64_t count = ReadCountOf(archive);
        archive.CheckCount(static_cast<std::uint64_t>(count), 2);
        const auto hold = found->HoldNoHostReport();
        for (std::int64_t k = 0; k < count; ++k) {
          const std::int32_t value = archive.ReadI16();
          if (apply && first + k < found->GetPatchCount()) {
            found->SetFieldRaw(FT_VALUE, &value, 4, 0, static_cast<int>(first + k));
          }
        }
      }
      continue;
    }
    ++failures;
    if (type_id == -1) {
      // Without a type id the entry's length is unknown: nothing further can be read.
      if (apply) wv::ShowMessage(u"Parameters could not be loaded (old file version)");
      return;
    }
    if (HasHandles(version) || type_id != 0) {
      // A parameter that is gone (or changed its type): its block is read and dropped.
      if (!skip_block(type_id, 0)) {
        // An unknown type (or one without a value block): the entry cannot be followed.
        report_failures();
        if (apply && host_ != nullptr) host_->UpdateDisplay();
        return;
      }
    } else {
      const std::int64_t count = ReadCountOf(archive);
      archive.CheckCount(static_cast<std::uint64_t>(count), 2);
      archive.ReadBytes(static_cast<std::uint64_t>(count) * 2);
    }
  }

  report_failures();
  if (apply && host_ != nullptr) host_->UpdateDisplay();
}

CPatchManager::ChunkCheck CPatchManager::CheckChunk(std::span<const std::uint8_t> bytes,
                                                    bool preset) noexcept {
  ChunkCheck result;
  ChunkReading reading;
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
  } else if (HasHandles(reading.version) && (reading.stored_patches == 1) != preset) {
    result.verdict = preset ? ChunkVerdict::kBankAsPreset : ChunkVerdict::kPresetAsBank;
  } else if (reading.matched == 0 && !reading.unchecked &&
             (reading.entries > 0 ||
              std::any_of(parameters_.begin(), parameters_.end(), [](const auto& p) {
                return IsInChunk(*p) && !p->IsOptionalInChunk();
              }))) {
    // Not one value in it is for a parameter of this design (or it holds none while this design
    // has some that every chunk of it holds): all it would do is rename the programs.
    result.verdict = ChunkVerdict::kAnotherDesign;
  }
  return result;
}

void CPatchManager::ReportChunkRefusal(const ChunkCheck& check) {
  const char16_t* const prefix = u"The saved state was not loaded: ";
  switch (check.verdict) {
    case ChunkVerdict::kLoads:
      return;
    case ChunkVerdict::kUnknownVersion:
      wv::ShowMessage(prefix + wv::FormatWide("its format (version %d) is not known.",
                                              static_cast<int>(check.version)));
      return;
    case ChunkVerdict::kPresetAsBank:
      wv::ShowMessage(prefix + std::u16string(u"it holds one program where a bank was asked for."));
      return;
    case ChunkVerdict::kBankAsPreset:
      wv::ShowMessage(prefix + std::u16string(u"it holds a bank where one program was asked for."));
      return;
    case ChunkVerdict::kAnotherDesign:
      wv::ShowMessage(prefix + std::u16string(u"it belongs to another design."));
      return;
    case ChunkVerdict::kDamaged:
      wv::ShowMessage(prefix + wv::FormatWide("it is damaged (%s).", check.detail.c_str()));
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
    wv::Archive archive(bytes);
    LoadPatchMemory(archive, preset);
    return true;
  } catch (...) {
    // Only memory running out can fail here, once the same bytes read whole above.
    return false;
  }
}
