#include "document/ug_with_patches.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/conversions.h"
#include "platform/gfx/device_context.h"
#include "platform/system/byte_source.h"
#include "platform/system/message_box.h"
#include "platform/text/fourcc.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"

namespace ug_with_patches_cpp {
namespace {

std::int32_t FourCC32(const char (&code)[5]) { return static_cast<std::int32_t>(wv::FourCC(code)); }

// Program and bank files are read whole, and only when they are regular files of at most this
// size: well above the largest bank a design can hold (128 patches of every parameter), far below
// what a mistaken choice could cost (a device, a disk image).
constexpr std::uint64_t kMaxFxFileBytes = std::uint64_t{256} << 20;

void ReportOpenFailure(const std::u16string& path, const std::string& reason) {
  std::string cut = reason;
  if (cut.size() > 1024) cut.resize(1024);
  wv::ShowMessage(u"Couldn't open file: " + path + u" (" + StdStringToCString(cut) + u")",
                  wv::kMbIconWarning);
}

void ReportOpenFailure(const std::u16string& path, int error_number) {
  ReportOpenFailure(path, std::strerror(error_number));
}

// Reads a program or bank file whole through the bounded source the design's files use: a
// folder, FIFO or device is refused without blocking or reading, a file too large for a bank
// is refused before anything is allocated. Each refusal is reported once; nullopt then.
std::optional<std::vector<std::uint8_t>> ReadFxFileBytes(const std::u16string& path) {
  wv::DiskSource::Refusal refusal = wv::DiskSource::Refusal::kNone;
  int error_number = 0;
  const std::unique_ptr<wv::DiskSource> source =
      wv::DiskSource::Open(wv::ToNativePath(path), &refusal, &error_number);
  if (source == nullptr) {
    if (refusal == wv::DiskSource::Refusal::kNotRegularFile) {
      ReportOpenFailure(path, "not a regular file");
    } else {
      ReportOpenFailure(path, error_number);
    }
    return std::nullopt;
  }
  if (source->Size() > kMaxFxFileBytes) {
    ReportOpenFailure(path, "larger than 256 MiB: not a program or bank file");
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = wv::ReadWhole(*source, kMaxFxFileBytes);
  if (!bytes) ReportOpenFailure(path, "the file could not be read whole");
  return bytes;
}

void ReportWriteFailure(const std::u16string& path, int error_number) {
  wv::ShowMessage(u"Couldn't write file: " + path + u" (" +
                      StdStringToCString(std::strerror(error_number)) + u")",
                  wv::kMbIconWarning);
}

// Creates a new temporary file beside `target`, exclusively and with mode 0666, so that the
// kernel applies the process's file mode mask (and a folder's default ACL) as it does for any new
// file: the mask is never read by setting it, which would change it for the host's other threads
// meanwhile. -1 with errno set when no name could be made.
int CreateTemporaryBeside(const std::string& target, std::string* name) {
  static std::atomic<std::uint32_t> counter{0};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    *name = target + ".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name->push_back(kLetters[(seed >> 33) % (sizeof kLetters - 1)]);
    }
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// While alive, SIGXFSZ is blocked on this thread: a write past the process's file size limit
// then fails with EFBIG instead of the signal ending the host. A signal such a write raised is
// taken back before the thread's mask is restored (unless the thread had it blocked already).
class FileSizeSignalHold {
 public:
  FileSizeSignalHold() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
  }
  ~FileSizeSignalHold() {
    if (!sigismember(&previous_, SIGXFSZ)) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
        const timespec now{};
        while (sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  FileSizeSignalHold(const FileSizeSignalHold&) = delete;
  FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;

 private:
  sigset_t signal_;
  sigset_t previous_;
};

// Writes the bytes to a new temporary file beside `path` and renames it into place; on any
// failure (no room, the file size limit, a refused rename) the temporary is removed, the old
// file stays whole, and the failure is reported.
bool WriteFileAtomically(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  const std::string target = wv::ToNativePath(path);
  std::string temporary;
  const int fd = CreateTemporaryBeside(target, &temporary);
  if (fd < 0) {
    ReportOpenFailure(path, errno);
    return false;
  }
  int error_number = 0;
  {
    const FileSizeSignalHold hold;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_number = n < 0 ? errno : EIO;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    ::unlink(temporary.c_str());
    ReportWriteFailure(path, error_number);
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
}  // namespace ug_with_patches_cpp

CUG_with_patches::CUG_with_patches() : hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}
CUG_with_patches::CUG_with_patches(Module_Info* type)
    : CUG(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}
// The selector leaves while the drawer part still answers.
CUG_with_patches::~CUG_with_patches() { CDocOb::NotifyRelease(kDocObGoingAway); }

const wv::ClassRecord& CUG_with_patches::RuntimeClass() {
  static const wv::ClassRecord record{"CUG_with_patches", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CUG_with_patches>};
  return record;
}

std::optional<std::vector<std::uint8_t>> CUG_with_patches::ReadFxBytes(const std::u16string& path) {
  return ug_with_patches_cpp::ReadFxFileBytes(path);
}

bool CUG_with_patches::WriteFxBytes(const std::u16string& path,
                                    std::span<const std::uint8_t> bytes) {
  return ug_with_patches_cpp::WriteFileAtomically(path, bytes);
}

void CUG_with_patches::OpenPatchList() {
  if (IDesignDocument* document = GetDocument()) {
    document->ShowPatchList(this, VIEW_PANEL, GetTitle(), GetPatchListSize());
  }
}

void CUG_with_patches::NotifyPatchChanged() { Notify(kDocObProgramsChanged, nullptr); }

fx_file::Header CUG_with_patches::InitFxHeader(std::int32_t fx_magic) {
  fx_file::Header header;
  header.chunk_magic = ug_with_patches_cpp::FourCC32("CcnK");
  header.fx_magic = fx_magic;
  header.version = 1;
  header.fx_id = GetUniqueId();
  header.fx_version = GetFxVersion();
  header.programs = 1;
  return header;
}

namespace ug_with_patches_cpp {
namespace {

std::u16string WithExtension(std::u16string path, std::u16string_view extension) {
  const std::u16string name = wv::PathFileName(path);
  if (name.find(u'.') == std::u16string::npos) path.append(u".").append(extension);
  return path;
}

}  // namespace
}  // namespace ug_with_patches_cpp

void CUG_with_patches::ResolveFxPath(bool loading, std::u16string_view extension,
                                     std::u16string path, std::u16string_view proposed,
                                     std::function<void(std::u16string)> then) {
  if (!path.empty()) {
    then(ug_with_patches_cpp::WithExtension(std::move(path), extension));
    return;
  }
  // A chooser of its own (tests), else the editor's while one is open.
  IFileChooser* chooser = chooser_;
  if (chooser == nullptr && GetDocument() != nullptr) chooser = GetDocument()->GetFileChooser();
  if (chooser == nullptr) {
    wv::ShowMessage(u"No file was chosen: the plug-in's editor is not open.");
    return;
  }
  const std::u16string offered[] = {std::u16string(extension)};
  std::weak_ptr<bool> alive = alive_;
  chooser->ChooseFile(loading, extension, offered, proposed,
                      [alive, ext = std::u16string(extension),
                       then = std::move(then)](const std::u16string& chosen) {
                        if (chosen.empty() || alive.expired()) return;
                        then(ug_with_patches_cpp::WithExtension(chosen, ext));
                      });
}

bool CUG_with_patches::WriteFxChunkFile(bool program, std::u16string path) {
  const std::u16string_view extension = program ? u"fxp" : u"fxb";
  if (path.empty()) {
    ResolveFxPath(false, extension, {}, ug_with_patches_cpp::SafeFileName(GetTitle()),
                  [this, program](std::u16string chosen) { WriteFxChunkFile(program, chosen); });
    return false;
  }
  path = ug_with_patches_cpp::WithExtension(std::move(path), extension);
  fx_file::Header header = InitFxHeader(ug_with_patches_cpp::FourCC32(program ? "FPCh" : "FBCh"));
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
  return ug_with_patches_cpp::WriteFileAtomically(path, fx_file::Compose(header, program, chunk));
}

bool CUG_with_patches::ReadFxChunkFile(bool program, std::u16string path) {
  const std::u16string_view extension = program ? u"fxp" : u"fxb";
  if (path.empty()) {
    ResolveFxPath(true, extension, {}, {},
                  [this, program](std::u16string chosen) { ReadFxChunkFile(program, chosen); });
    return false;
  }
  path = ug_with_patches_cpp::WithExtension(std::move(path), extension);
  const std::optional<std::vector<std::uint8_t>> bytes = ug_with_patches_cpp::ReadFxFileBytes(path);
  if (!bytes) return false;
  fx_file::Contents contents;
  std::u16string error;
  if (!fx_file::Parse(*bytes, program, GetUniqueId(), &contents, &error)) {
    wv::ShowMessage(error);
    return false;
  }
  // A copy of its own, freed after the call: the chunk reader may keep nothing of it.
  const std::vector<std::uint8_t> chunk(contents.chunk.begin(), contents.chunk.end());
  if (!AcceptChunk(chunk, program)) return false;
  if (program) SetCurrentPatchName(contents.program_name);
  SetChunk(chunk, program);
  return true;
}

void CUG_with_patches::LoadFxFile(bool program, const std::u16string& path) {
  if (path.empty()) {
    ResolveFxPath(true, program ? u"fxp" : u"fxb", {}, {},
                  [this, program](std::u16string chosen) { LoadFxFile(program, chosen); });
    return;
  }
  if (IsChunkBased()) {
    ReadFxChunkFile(program, path);
  } else {
    LoadFxPlain(program, path);
  }
  OnPatchesChanged();
}

void CUG_with_patches::SaveFxFile(bool program, const std::u16string& path) {
  if (path.empty()) {
    ResolveFxPath(false, program ? u"fxp" : u"fxb", {},
                  ug_with_patches_cpp::SafeFileName(GetTitle()),
                  [this, program](std::u16string chosen) { SaveFxFile(program, chosen); });
    return;
  }
  if (IsChunkBased()) {
    WriteFxChunkFile(program, path);
  } else {
    SaveFxPlain(program, path);
  }
}

void CUG_with_patches::OpenPatchCopyDialog() {
  IDesignDocument* document = GetDocument();
  if (document == nullptr || !document->OpenPatchCopyDialog(this))
    wv::ShowMessage(u"Patch not copied: the plug-in's editor is not open.");
}

void CUG_with_patches::DoPatchCommand(int command) {
  switch (command) {
    case kPatchCommandCopy:
      OpenPatchCopyDialog();
      break;
    case kPatchCommandLoadProgram:
      LoadFxFile(true, {});
      break;
    case kPatchCommandSaveProgram: {
      const std::u16string proposed =
          ug_with_patches_cpp::SafeFileName(GetTitle() + u" - " + GetPatchName(GetCurrentPatch()));
      ResolveFxPath(false, u"fxp", {}, proposed,
                    [this](std::u16string path) { SaveFxFile(true, path); });
      break;
    }
    case kPatchCommandLoadBank:
      LoadFxFile(false, {});
      break;
    case kPatchCommandSaveBank: {
      ResolveFxPath(false, u"fxb", {}, ug_with_patches_cpp::SafeFileName(GetTitle()),
                    [this](std::u16string path) { SaveFxFile(false, path); });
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

// The program selector

namespace ug_with_patches_cpp {
namespace {

constexpr int kSelectorWidth = 128;
constexpr int kSelectorHeight = 50;
constexpr int kEditRight = 126;
constexpr int kEditTop = 20;
constexpr wv::gfx::COLORREF kArrowOutline = 0x00FF00;
constexpr wv::gfx::COLORREF kArrowFill = 0x009B00;
constexpr wv::gfx::POINT kArrow[3] = {{118, 2}, {126, 2}, {122, 6}};

}  // namespace
}  // namespace ug_with_patches_cpp

void CUG_with_patches::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr)
    *size =
        wv::gfx::SIZE{ug_with_patches_cpp::kSelectorWidth, ug_with_patches_cpp::kSelectorHeight};
}

void CUG_with_patches::PaintPatchSelector(CVisualOb* view, wv::gfx::DeviceContext& dc) {
  {
    OwnerDrawnTextStyle style(view, dc, u"tty", -1);
    dc.TextOut(0, 0, wv::FormatWide("%3d %s", GetCurrentPatch() + 1, GetCurrentPatchName()));
    const wv::gfx::SIZE edit = dc.GetTextExtentPoint32(u"EDIT");
    edit_field_ = {ug_with_patches_cpp::kEditRight - edit.cx, ug_with_patches_cpp::kEditTop,
                   ug_with_patches_cpp::kEditRight, ug_with_patches_cpp::kEditTop + edit.cy};
    dc.TextOut(edit_field_.left, ug_with_patches_cpp::kEditTop, u"EDIT");
  }
  const wv::gfx::Pen pen = dc.SelectObject(wv::gfx::Pen(1, ug_with_patches_cpp::kArrowOutline));
  const wv::gfx::Brush brush = dc.SelectObject(wv::gfx::Brush(ug_with_patches_cpp::kArrowFill));
  dc.Polygon(ug_with_patches_cpp::kArrow);
  dc.SelectObject(brush);
  dc.SelectObject(pen);
}

void CUG_with_patches::OnPatchSelectorClick(CVisualOb* view, unsigned, int x, int y) {
  const SelectorRect& edit = edit_field_;
  if (x >= edit.left && x < edit.right && y >= edit.top && y < edit.bottom) OpenPatchList();
  // The triangle's bounding box, its edges included.
  if (x >= ug_with_patches_cpp::kArrow[0].x && x <= ug_with_patches_cpp::kArrow[1].x &&
      y >= ug_with_patches_cpp::kArrow[0].y && y <= ug_with_patches_cpp::kArrow[2].y) {
    if (auto track = GetOwnerDrawnPanelHooks().track_enum_menu) {
      track(view, ug_with_patches_cpp::kArrow[0].x, ug_with_patches_cpp::kArrow[0].y,
            GetPatchSelectorList());
    }
  }
}

std::u16string CUG_with_patches::GetPatchSelectorList() {
  std::u16string list;
  const int count = std::clamp(GetPatchCount(), 0, 128);
  for (int i = 0; i < count; ++i) {
    std::u16string name = GetPatchName(i);
    std::replace(name.begin(), name.end(), u',', u';');
    std::replace(name.begin(), name.end(), u'=', u'-');
    list += name + u",";
  }
  return list;
}
