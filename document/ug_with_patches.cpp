#include "document/ug_with_patches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/conversions.h"
#include "platform/system/message_box.h"
#include "platform/text/fourcc.h"
#include "platform/text/paths.h"

namespace {

std::int32_t FourCC32(const char (&code)[5]) { return static_cast<std::int32_t>(wv::FourCC(code)); }

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(wv::ToNativePath(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void ReportOpenFailure(const std::u16string& path, int error_number) {
  std::string reason = std::strerror(error_number);
  if (reason.size() > 1024) reason.resize(1024);
  wv::ShowMessage(u"Couldn't open file: " + path + u" (" + StdStringToCString(reason) + u")",
                  wv::kMbIconWarning);
}

// Writes the bytes to a new temporary file beside `path` (created exclusively, readable by the
// owner only until renamed) and renames it into place; the old file stays whole on any failure.
bool WriteFileAtomically(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  const std::string target = wv::ToNativePath(path);
  std::string temporary = target + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    ReportOpenFailure(path, errno);
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = written == bytes.size();
  const int error_number = complete ? 0 : errno;
  // The permissions a newly created file would get (mkstemp makes it 0600).
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const bool closed = close(fd) == 0;
  if (!complete || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int reported = error_number != 0 ? error_number : errno;
    std::remove(temporary.c_str());
    ReportOpenFailure(path, reported);
    return false;
  }
  return true;
}

// A file name proposed from titles: path separators become "_".
std::u16string SafeFileName(std::u16string name) {
  for (char16_t& c : name) {
    if (wv::IsPathSeparator(c)) c = u'_';
  }
  return name;
}

}  // namespace

CUG_with_patches::CUG_with_patches() = default;
CUG_with_patches::CUG_with_patches(Module_Info* type) : CUG(type) {}
CUG_with_patches::~CUG_with_patches() = default;

const wv::ClassRecord& CUG_with_patches::RuntimeClass() {
  static const wv::ClassRecord record{"CUG_with_patches", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CUG_with_patches>};
  return record;
}

void CUG_with_patches::OpenPatchList() {
  if (IDesignDocument* document = GetDocument()) {
    document->ShowPatchList(this, VIEW_PANEL, GetTitle(), GetPatchListSize());
  }
}

void CUG_with_patches::NotifyPatchChanged() { Notify(kDocObProgramsChanged, nullptr); }

fx_file::Header CUG_with_patches::InitFxHeader(std::int32_t fx_magic) {
  fx_file::Header header;
  header.chunk_magic = FourCC32("CcnK");
  header.fx_magic = fx_magic;
  header.version = 1;
  header.fx_id = GetUniqueId();
  header.fx_version = GetFxVersion();
  header.programs = 1;
  return header;
}

std::u16string CUG_with_patches::ResolveFxPath(bool loading, std::u16string_view extension,
                                               std::u16string path, std::u16string_view proposed) {
  if (path.empty()) {
    if (chooser_ != nullptr) path = chooser_->ChooseFile(loading, extension, proposed);
    if (path.empty()) {
      if (chooser_ == nullptr) wv::ShowMessage(u"No file was chosen.");
      return {};
    }
  }
  const std::u16string name = wv::PathFileName(path);
  if (name.find(u'.') == std::u16string::npos) path.append(u".").append(extension);
  return path;
}

bool CUG_with_patches::WriteFxChunkFile(bool program, std::u16string path) {
  const std::u16string_view extension = program ? u"fxp" : u"fxb";
  path = ResolveFxPath(false, extension, std::move(path), SafeFileName(GetTitle()));
  if (path.empty()) return false;
  fx_file::Header header = InitFxHeader(FourCC32(program ? "FPCh" : "FBCh"));
  // The chunk is in hand before the file is touched.
  const std::span<const std::uint8_t> chunk = GetChunk(program);
  if (chunk.empty()) {
    wv::ShowMessage(u"Save Disabled by plugin");
    return false;
  }
  if (chunk.size() > 0x7FFFFFFF) return false;
  header.chunk_size = static_cast<std::int32_t>(chunk.size());
  if (program) {
    std::u16string name = GetCurrentPatchName();
    if (name.size() > fx_file::kNameCharacters) name.resize(fx_file::kNameCharacters);
    char buffer[fx_file::kNameCharacters + 1] = {};
    WideToWindows1252(name, buffer, sizeof buffer);
    std::memcpy(header.name, buffer, std::strlen(buffer));
  } else {
    header.programs = GetPatchCount();
  }
  return WriteFileAtomically(path, fx_file::Compose(header, program, chunk));
}

bool CUG_with_patches::ReadFxChunkFile(bool program, std::u16string path) {
  path = ResolveFxPath(true, program ? u"fxp" : u"fxb", std::move(path), {});
  if (path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    ReportOpenFailure(path, errno);
    return false;
  }
  fx_file::Contents contents;
  std::u16string error;
  if (!fx_file::Parse(bytes, program, GetUniqueId(), &contents, &error)) {
    wv::ShowMessage(error);
    return false;
  }
  if (program) SetCurrentPatchName(contents.program_name);
  // A copy of its own, freed after the call: the chunk reader may keep nothing of it.
  const std::vector<std::uint8_t> chunk(contents.chunk.begin(), contents.chunk.end());
  SetChunk(chunk, program);
  return true;
}

void CUG_with_patches::LoadFxFile(bool program, const std::u16string& path) {
  if (IsChunkBased()) {
    ReadFxChunkFile(program, path);
  } else {
    LoadFxPlain(program, path);
  }
  OnPatchesChanged();
}

void CUG_with_patches::SaveFxFile(bool program, const std::u16string& path) {
  if (IsChunkBased()) {
    WriteFxChunkFile(program, path);
  } else {
    SaveFxPlain(program, path);
  }
}

void CUG_with_patches::DoPatchCommand(int command) {
  switch (command) {
    case kPatchCommandCopy:
      // The "Patch Copy" dialog comes with the editor; without it there is nothing to ask.
      break;
    case kPatchCommandLoadProgram:
      LoadFxFile(true, {});
      break;
    case kPatchCommandSaveProgram: {
      const std::u16string proposed =
          SafeFileName(GetTitle() + u" - " + GetPatchName(GetCurrentPatch()));
      const std::u16string path = ResolveFxPath(false, u"fxp", {}, proposed);
      if (!path.empty()) SaveFxFile(true, path);
      break;
    }
    case kPatchCommandLoadBank:
      LoadFxFile(false, {});
      break;
    case kPatchCommandSaveBank: {
      const std::u16string path = ResolveFxPath(false, u"fxb", {}, SafeFileName(GetTitle()));
      if (!path.empty()) SaveFxFile(false, path);
      break;
    }
    default:
      break;
  }
}

void CUG_with_patches::OnMenuCommand(int view_kind, int command_id) {
  switch (command_id) {
    case kMenuLoadBank:
      LoadFxFile(false, {});
      return;
    case kMenuSaveBank:
      SaveFxFile(false, {});
      return;
    case kMenuLoadProgram:
      LoadFxFile(true, {});
      return;
    case kMenuSaveProgram:
      SaveFxFile(true, {});
      return;
    default:
      break;
  }
  if (command_id >= kMenuFirstProgram && command_id <= kMenuLastProgram) {
    SetCurrentPatch(command_id - kMenuFirstProgram);
    return;
  }
  CUG::OnMenuCommand(view_kind, command_id);
}

std::u16string CUG_with_patches::GetPatchNamesList() {
  std::u16string list;
  const int count = std::clamp(GetPatchCount(), 0, 128);
  for (int i = 0; i < count; ++i) list += GetPatchName(i) + u",";
  return list;
}
