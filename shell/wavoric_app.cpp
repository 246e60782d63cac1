#include "shell/wavoric_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "document/container.h"
#include "document/doc_ob.h"
#include "document/ug.h"
#include "document/ug_with_patches.h"
#include "engine/conversions.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/sample_rate.h"
#include "engine/ug_container.h"
#include "engine/unique_snowflake.h"
#include "engine/wv_exception.h"
#include "patch/ug_patch_param_setter.h"
#include "platform/system/file_rule.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace wavoric_app_cpp {
namespace {

constexpr std::int32_t Id(const char (&text)[5]) {
  return static_cast<std::int32_t>(static_cast<std::uint8_t>(text[0])) << 24 |
         static_cast<std::int32_t>(static_cast<std::uint8_t>(text[1])) << 16 |
         static_cast<std::int32_t>(static_cast<std::uint8_t>(text[2])) << 8 |
         static_cast<std::int32_t>(static_cast<std::uint8_t>(text[3]));
}

std::u16string FolderOf(std::u16string_view path) {
  const std::size_t sep = wv::FindLastSeparator(path);
  if (sep == std::u16string_view::npos) return {};
  std::u16string folder(path.substr(0, sep + 1));
  for (char16_t& c : folder) {
    if (c == u'\\') c = u'/';
  }
  return folder;
}

// A name as the system writes it into a folder and shows it in a message: every control
// character as "%" and two hex digits (the messages' own rule, wv::EscapeControlCharacters), so
// that no line break, terminal escape sequence or U+0000 reaches a file name or a message.
std::u16string Escaped(std::u16string_view name) { return wv::EscapeControlCharacters(name); }

// The embedded file's name as a file of the data folder: its last component, escaped; empty when
// that is "", "." or ".." (a stored name that is empty, a folder, or ends in a separator).
std::u16string SafeFileName(std::u16string_view stored) {
  std::u16string name = wv::PathFileName(stored);
  if (name.empty() || name == u"." || name == u"..") return {};
  return Escaped(name);
}

bool IsMediaExtension(std::u16string_view extension) {
  return extension == u"mid" || extension == u"wav" || extension == u"sf2";
}

// Whether a relative path steps out of the folder it is relative to.
bool ClimbsOut(std::u16string_view path) {
  int depth = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !wv::IsPathSeparator(path[end])) ++end;
    const std::u16string_view part = path.substr(start, end - start);
    if (part == u"..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != u".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

bool IsAbsolute(std::u16string_view path) { return !path.empty() && path[0] == u'/'; }

class DiskFile final : public AppFile {
 public:
  explicit DiskFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
  ~DiskFile() override { ::close(fd_); }
  std::size_t Read(void* out, std::size_t count) override {
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(fd_, to + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    position_ += done;
    return done;
  }
  bool Seek(std::uint64_t position) override {
    if (position > length_) return false;
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return false;
    position_ = position;
    return true;
  }
  std::uint64_t GetLength() const override { return length_; }
  std::uint64_t GetPosition() const override { return position_; }

 private:
  int fd_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

// Reads an embedded file's bytes in place: they stay owned by the application.
class MemoryView final : public AppFile {
 public:
  explicit MemoryView(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t Read(void* out, std::size_t count) override {
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    if (n > 0) std::memcpy(out, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  bool Seek(std::uint64_t position) override {
    if (position > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
  }
  std::uint64_t GetLength() const override { return bytes_.size(); }
  std::uint64_t GetPosition() const override { return position_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

// A regular file opened for reading; a FIFO, device or folder is refused without blocking.
std::unique_ptr<AppFile> OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<DiskFile>(fd, static_cast<std::uint64_t>(info.st_size));
}

// Makes the folder and those above it; true when it is a folder this process may write into.
// False with errno set otherwise.
bool MakeFolders(const std::string& folder) {
  std::string partial;
  std::size_t start = 0;
  while (start < folder.size()) {
    const std::size_t end = folder.find('/', start);
    const std::size_t stop = end == std::string::npos ? folder.size() : end;
    partial = folder.substr(0, stop);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return ::access(folder.c_str(), W_OK) == 0;
}

// Whether `path` is a regular file holding exactly `bytes`. A link is never followed: whatever
// it points to, it is not the design's copy.
bool HoldsTheseBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) == bytes.size();
  std::uint8_t chunk[16384];
  std::size_t done = 0;
  while (same && done < bytes.size()) {
    const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, bytes.size() - done));
    if (got < 0 && errno == EINTR) continue;
    same = got > 0 && std::memcmp(chunk, bytes.data() + done, static_cast<std::size_t>(got)) == 0;
    if (same) done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return same;
}

// Whether anything (a file, a link, a folder) has the name `path`.
bool Occupied(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// "take.wav" numbered 2 is "take (2).wav"; a name without an extension, or with only a leading
// dot, gets the number at its end.
std::string NumberedName(const std::string& name, int number) {
  const std::string mark = " (" + std::to_string(number) + ")";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

// Gives what is at `folder` + `name` a second name, the first free numbered one, so that it
// stays when the name is taken over. The new name is a hard link, made without following a link
// and never over anything there. Answers the new name, or empty with errno set.
std::string KeepAside(const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  for (int number = 1; number <= 999; ++number) {
    const std::string aside = NumberedName(name, number);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, (folder + aside).c_str(), 0) == 0) return aside;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

std::u16string ErrorText(int error) { return wv::Utf8ToUtf16(std::strerror(error)); }

}  // namespace
}  // namespace wavoric_app_cpp

// EngineBlockScope: the audio thread announces itself before it reads the engine pointer, and
// teardown clears the pointer before it looks for blocks inside (both sequentially consistent),
// so either teardown waits for the block or the block sees no engine.

EngineBlockScope::EngineBlockScope(CWavoricAppBase& app) noexcept : app_(app) {
  app_.blocksInside_.fetch_add(1, std::memory_order_seq_cst);
  WvAudioMaster* engine = app_.liveEngine_.load(std::memory_order_seq_cst);
  if (engine != nullptr && engine->IsRunning()) engine_ = engine;
}

EngineBlockScope::~EngineBlockScope() {
  app_.blocksInside_.fetch_sub(1, std::memory_order_seq_cst);
}

CWavoricAppBase::CWavoricAppBase()
    : dspToGui_(kDspToGuiBytes, kDspToGuiOverflowLimit), registry_(&GetModuleDatabase()) {}

CWavoricAppBase::~CWavoricAppBase() {
  StopIdleTimer();
  std::lock_guard lock(guiLock_);
  DestroyEngine();
}

void CWavoricAppBase::SetPluginPath(std::u16string path) { pluginPath_ = std::move(path); }

bool CWavoricAppBase::InitInstance() {
  registry_->InitFileTypes(GetPluginDataFolder());
  // Once per process, before the first design is read: its embedded libraries come after these.
  if (!registry_->IsInitialised()) ScanModulesFolder();
  return true;
}

void CWavoricAppBase::ScanModulesFolder() {
  const std::u16string folder = GetModulesFolder();
  if (!folder.empty()) registry_->ScanFolder(folder, u"wvm wvp");
}

bool CWavoricAppBase::SetSampleRate(float rate) {
  if (!IsSupportedSampleRate(rate)) return false;
  std::lock_guard lock(guiLock_);
  sampleRate_ = rate;
  // A running engine keeps its rate (the audio thread reads it); a stopped one takes it now.
  if (engine_ != nullptr && !engine_->IsRunning()) engine_->SetSampleRate(rate);
  return true;
}

bool CWavoricAppBase::SetBlockSize(int host_block_size) {
  if (host_block_size < 1) return false;
  std::lock_guard lock(guiLock_);
  hostBlockSize_ = host_block_size;
  return true;
}

std::u16string CWavoricAppBase::GetVendorText() {
  std::u16string vendor;
  std::u16string second;
  GetVendorStrings(vendor, second);
  return vendor.empty() ? kDefaultVendorText : vendor;
}

// Idle pass and messages.

void CWavoricAppBase::OnIdle() {
  std::lock_guard lock(guiLock_);
  OnIdleLocked();
}

void CWavoricAppBase::OnIdleLocked() {
  if (inIdle_) return;
  inIdle_ = true;
  if (engine_ != nullptr) engine_->FlushGuiToDsp();
  // Requests kept by a delivery outside a pass come first: they were queued first.
  if (deferredRefresh_) {
    deferredRefresh_ = false;
    OnEngineRefresh();
  }
  if (deferredRestart_) {
    deferredRestart_ = false;
    OnEngineRestart();
  }
  dispatching_ = true;
  dspToGui_.Dispatch(*this);
  dispatching_ = false;
  if (queueResetPending_) {
    queueResetPending_ = false;
    // Only while no engine writes: a restart during the pass has a new writer already.
    if (engine_ == nullptr) dspToGui_.Reset();
  }
  if (!idleRequests_.IsEmpty()) {
    for (IdleClient* client : idleRequests_.TakeAll()) AddIdleClient(client);
  }
  // A client may add or remove clients while it is called: the pass walks a copy and calls only
  // those still listed.
  idlePass_.assign(idleClients_.begin(), idleClients_.end());
  for (IdleClient* client : idlePass_) {
    auto listed = std::find(idleClients_.begin(), idleClients_.end(), client);
    if (listed == idleClients_.end()) continue;
    if (!client->OnIdle()) {
      listed = std::find(idleClients_.begin(), idleClients_.end(), client);
      if (listed != idleClients_.end()) idleClients_.erase(listed);
    }
  }
  inIdle_ = false;
}

void CWavoricAppBase::DeliverWaitingMessages() {
  std::lock_guard lock(guiLock_);
  if (dispatching_ || dspToGui_.IsEmpty()) return;
  deferAppRequests_ = true;
  dispatching_ = true;
  dspToGui_.Dispatch(*this);
  dispatching_ = false;
  deferAppRequests_ = false;
}

void CWavoricAppBase::AddIdleClient(IdleClient* client) {
  if (client == nullptr) return;
  if (!wv::IsGuiThread(guiLock_)) {
    idleRequests_.Post(client);
    return;
  }
  if (!client->OnIdle()) return;
  if (std::find(idleClients_.begin(), idleClients_.end(), client) == idleClients_.end()) {
    idleClients_.push_back(client);
  }
}

void CWavoricAppBase::RemoveIdleClient(IdleClient* client) {
  idleRequests_.Withdraw(client);
  std::lock_guard lock(guiLock_);
  idleClients_.erase(std::remove(idleClients_.begin(), idleClients_.end(), client),
                     idleClients_.end());
}

void CWavoricAppBase::OnInterThreadMessage(int handle, int id, my_input_stream& payload) {
  if (handle == kAppHandle) {
    DispatchAppMessage(id, payload);
    return;
  }
  SnowflakeRegistry* map = GetHandleMap();
  if (map == nullptr) return;
  // The queue hands each message over bounded by its own length: a skipped one leaves nothing
  // behind for the next.
  if (auto* target = dynamic_cast<ui_msg_target*>(map->Lookup(handle))) {
    target->OnMessage(id, payload);
  }
}

void CWavoricAppBase::DispatchAppMessage(int id, my_input_stream& payload) {
  switch (id) {
    case wavoric_app_cpp::Id("mbox"): {
      std::u16string text;
      std::uint32_t flags = 0;
      if (!payload.ReadString(text)) return;
      payload >> flags;
      wv::ShowMessage(text, flags);
      return;
    }
    case wavoric_app_cpp::Id("refr"):
      if (deferAppRequests_) {
        deferredRefresh_ = true;
      } else {
        OnEngineRefresh();
      }
      return;
    case wavoric_app_cpp::Id("rest"):
      if (deferAppRequests_) {
        deferredRestart_ = true;
      } else {
        OnEngineRestart();
      }
      return;
    default:
      return;
  }
}

void CWavoricAppBase::OnEngineRefresh() {
  if (engine_ != nullptr && !engine_->IsRunning() && !engine_->IsStopping()) DestroyEngine();
}

void CWavoricAppBase::OnEngineRestart() {
  if (CContainer* top = GetTopContainer()) RestartEngine(top);
}

void CWavoricAppBase::StartIdleTimer() {
  if (inTimer_) return;
  inTimer_ = true;
  wv::RegisterIdleInstance(this);
}

void CWavoricAppBase::StopIdleTimer() {
  if (!inTimer_) return;
  wv::UnregisterIdleInstance(this);
  inTimer_ = false;
}

LookupTable* CWavoricAppBase::GetLookupTable(std::u16string_view name, int key, bool integer) {
  if (integer) return lookupTables_.GetSharedLookupInteger(name, key);
  return lookupTables_.GetSharedLookup(name, key);
}

// The engine's life.

bool CWavoricAppBase::StartEngineOnRoot(CContainer* root) {
  std::lock_guard lock(guiLock_);
  // An engine left behind by a stop request would only stop again at its first block, and one
  // that missed panel changes while it was stopped would play a state nobody set: a start
  // replaces either.
  if (engine_ != nullptr && (engine_->IsStopRequested() || engine_->IsOutOfStep())) {
    CloseAndDestroyEngine();
  }
  if (engine_ != nullptr) {
    engine_->SetRunning(true);
    return true;
  }
  engineRoot_ = root;
  if (!CreateEngineLocked()) return false;
  engine_->Start(runtimeRoot_.get());
  engine_->SetRunning(true);
  return true;
}

bool CWavoricAppBase::CreateEngine() {
  std::lock_guard lock(guiLock_);
  return CreateEngineLocked();
}

bool CWavoricAppBase::CreateEngineLocked() {
  if (engineRoot_ == nullptr || engine_ != nullptr) return false;
  auto engine = std::make_unique<WvAudioMaster>(this);
  engine->SetSampleRate(sampleRate_);
  engine->SetBlockSize(hostBlockSize_);
  engine->SetLookupTables(&lookupTables_);
  if (!CanStartEngine()) return false;
  OnEngineBuilding();
  fileService_ = MakeFileService();
  engine->SetFileService(fileService_.get());
  std::unique_ptr<ug_container> graph = BuildRunTimeGraph(
      *engineRoot_, engine.get(),
      [this](const WvException& error) { return DescribeFeedback(error.first, error.second); });
  if (graph == nullptr) {
    engine.reset();
    ClearHostControlPlugs();
    return false;
  }
  runtimeRoot_ = std::move(graph);
  engine_ = std::move(engine);
  LinkPatchManagers(this);
  liveEngine_.store(engine_.get(), std::memory_order_seq_cst);
  return true;
}

template <typename Visit>
void CWavoricAppBase::ForEachPatchManager(Visit visit) {
  if (engineRoot_ == nullptr) return;
  if (CPatchManager* own = engineRoot_->GetOwnPatchManager()) visit(*engineRoot_, *own);
  it_doc_ob_recursive it(engineRoot_);
  for (it.First(); !it.IsDone(); it.Next()) {
    if (auto* container = dynamic_cast<CContainer*>(it.CurrentItem())) {
      if (CPatchManager* manager = container->GetOwnPatchManager()) visit(*container, *manager);
    }
  }
}

void CWavoricAppBase::ClearHostControlPlugs() {
  ForEachPatchManager([](CContainer&, CPatchManager& manager) { manager.ClearHostControlPlugs(); });
}

void CWavoricAppBase::LinkPatchManagers(IPatchEngineLink* link) {
  ForEachPatchManager([link](CContainer& container, CPatchManager& manager) {
    // A container the engine did not build (an excluded one) has no DSP side to send to.
    manager.SetEngineLink(container.GetDspObject() != nullptr ? link : nullptr);
  });
}

bool CWavoricAppBase::SendToDsp(int handle, const char* id, const void* payload, int bytes) {
  if (engine_ == nullptr) return false;
  if (!engine_->IsRunning() || !engine_->SendGuiMessage(handle, id, payload, bytes)) {
    engine_->MarkOutOfStep();
    return false;
  }
  return true;
}

// The design objects of the two run-time modules of a feedback path. A module without one of its
// own (an adder the build inserted, a module of a voice copy) is named by its clone master's, a
// parameter setter by its container's patch automator, else by the first module downstream
// that has one, at most four steps on.
std::vector<std::u16string> CWavoricAppBase::DescribeFeedback(ug_base* first, ug_base* second) {
  std::vector<CUG*> designs;
  if (auto* top = dynamic_cast<CUG*>(engineRoot_)) designs.push_back(top);
  it_doc_ob_recursive it(engineRoot_);
  for (it.First(); !it.IsDone(); it.Next()) {
    if (auto* module = dynamic_cast<CUG*>(it.CurrentItem())) designs.push_back(module);
  }
  auto design_of = [&](ug_base* module) -> CUG* {
    if (module == nullptr) return nullptr;
    for (CUG* design : designs) {
      if (design->GetDspObject() == module || design->GetDspObject() == module->cloneMaster) {
        return design;
      }
    }
    return nullptr;
  };
  auto find = [&](ug_base* module) -> CUG* {
    if (CUG* own = design_of(module)) return own;
    if (module == nullptr) return nullptr;
    if (dynamic_cast<ug_patch_param_setter*>(module) != nullptr) {
      auto* container = dynamic_cast<ug_container*>(module->GetContainer());
      if (container != nullptr && !container->voices.empty() && container->voices[0] != nullptr) {
        return design_of(container->voices[0]->FindPatchAutomator());
      }
      return nullptr;
    }
    ug_base* next = module;
    for (int step = 0; step < 4 && next != nullptr; ++step) {
      next = next->GetDownstreamModule();
      if (CUG* found = design_of(next)) return found;
    }
    return nullptr;
  };
  CUG* a = find(first);
  CUG* b = find(second);

  if (a == nullptr || b == nullptr) return {u"This patch contains a FEEDBACK path, Please remove."};
  auto parent_title = [](CUG* module) {
    CDocOb* parent = module->GetParent();
    return parent != nullptr ? parent->GetTitle() : std::u16string();
  };
  const bool marked = b->HighlightLinesTo(a);
  // Two lines of the message's own; the titles are the design's and break none.
  return {u"This patch contains a FEEDBACK path" +
              std::u16string(marked ? u" (highlighed in red)" : u"") + u", Please remove.",
          u" " + parent_title(a) + u"." + a->GetTitle() + u" -> " + parent_title(b) + u"." +
              b->GetTitle()};
}

void CWavoricAppBase::StopEngine() {
  std::lock_guard lock(guiLock_);
  if (engine_ == nullptr) return;
  engine_->SetStopping(true);
  engine_->RequestStop();
  // The engine clears its running mark at its next block; idle passes keep the panel's messages
  // flowing meanwhile.
  for (int poll = 0; poll < stopPolls_ && engine_ != nullptr && engine_->IsRunning(); ++poll) {
    OnIdleLocked();
    std::this_thread::sleep_for(stopInterval_);
  }
  if (engine_ == nullptr) return;  // an idle pass destroyed it
  if (engine_->IsRunning()) {
    wv::ShowMessage(u"Sound Engine not responding. Please Save and Exit", wv::kMbIconWarning);
    return;
  }
  CloseAndDestroyEngine();
}

void CWavoricAppBase::RestartEngine(CContainer* root) {
  std::lock_guard lock(guiLock_);
  if (engine_ != nullptr) StopEngine();
  if (engine_ != nullptr) return;  // it did not stop: it stays, reported
  engineRoot_ = root;
  if (!CreateEngineLocked()) return;
  engine_->Start(runtimeRoot_.get());
  engine_->SetRunning(true);
}

void CWavoricAppBase::DestroyEngine() {
  std::lock_guard lock(guiLock_);
  if (engine_ == nullptr) return;
  liveEngine_.store(nullptr, std::memory_order_seq_cst);
  while (blocksInside_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  // No block runs now: the messages the engine still holds go into the queue and the waiting
  // ones are shown before the queue goes with the engine. Requests for the engine go with it.
  engine_->FlushMessagesToGui();
  DeliverWaitingMessages();
  // Host changes still waiting in the engine's ring go with it: the effect keeps each host word
  // until the panel side took it, and the panel side hands it to the next engine.
  deferredRefresh_ = false;
  deferredRestart_ = false;
  // A queue being dispatched is reset once its pass is done.
  if (dispatching_) {
    queueResetPending_ = true;
  } else {
    dspToGui_.Reset();
  }
  LinkPatchManagers(nullptr);
  if (engineRoot_ != nullptr) engineRoot_->ClearDspObject();
  runtimeRoot_.reset();
  engine_.reset();
  OnEngineDestroyed();
}

void CWavoricAppBase::ReleaseEngineRoot() {
  std::lock_guard lock(guiLock_);
  DestroyEngine();
  engineRoot_ = nullptr;
}

void CWavoricAppBase::CloseAndDestroyEngine() {
  std::lock_guard lock(guiLock_);
  if (runtimeRoot_ != nullptr && engine_ != nullptr) {
    liveEngine_.store(nullptr, std::memory_order_seq_cst);
    while (blocksInside_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    runtimeRoot_->Close();
  }
  DestroyEngine();
}

void CWavoricAppBase::CloseAndDestroyEngineIfRunning() {
  std::lock_guard lock(guiLock_);
  if (IsEngineRunning()) CloseAndDestroyEngine();
}

void CWavoricAppBase::ToggleEngine() {
  std::lock_guard lock(guiLock_);
  if (IsEngineRunning()) {
    StopEngine();
    return;
  }
  if (CContainer* top = GetTopContainer()) RestartEngine(top);
}

bool CWavoricAppBase::IsEngineRunning() const {
  // Asked as a block would ask, so the engine cannot go while it is looked at.
  EngineBlockScope scope(const_cast<CWavoricAppBase&>(*this));
  return scope.engine() != nullptr;
}

// Embedded files.

void CWavoricAppBase::AdoptEmbeddedFiles(std::vector<std::unique_ptr<imbedded_file>> files) {
  std::lock_guard lock(guiLock_);
  AdoptEmbeddedModuleFiles(files);
  for (std::unique_ptr<imbedded_file>& file : files) {
    if (file == nullptr || wavoric_app_cpp::SafeFileName(file->GetName()).empty()) continue;
    embeddedFiles_.push_back(std::move(file));
  }
}

// Every file the design embeds is written and looked for by its file name, in any case: of files
// whose names give no file name, or one an earlier file of the design has, only the earlier one
// stays (on every load the same), and nothing is written for the others. Reported when `report`
// (the first load of the process: the design is the same for every instance), once each.
void CWavoricAppBase::KeepFirstOfEachName(std::vector<std::unique_ptr<imbedded_file>>& files,
                                          bool report) {
  std::map<std::u16string, const imbedded_file*> first;  // by the lower-case file name
  std::set<std::u16string> reported;
  for (std::unique_ptr<imbedded_file>& entry : files) {
    if (entry == nullptr) continue;
    const std::u16string name = wavoric_app_cpp::SafeFileName(entry->GetName());
    if (name.empty()) {
      if (report) {
        wv::ShowMessage(u"The design's file \"" + wavoric_app_cpp::Escaped(entry->GetName()) +
                            u"\" is not written: its name names no file.",
                        wv::kMbOk | wv::kMbIconWarning);
      }
      entry.reset();
      continue;
    }
    const std::u16string key = wv::ToLower(name);
    const auto [kept, inserted] = first.try_emplace(key, entry.get());
    if (inserted) continue;
    // Windows libraries are written nowhere: two of a name are reported as what they are.
    if (report && GetExtension(key) != u"dll" && reported.insert(key).second) {
      wv::ShowMessage(u"The design holds more than one file named " + name + u": only the first, " +
                          wavoric_app_cpp::Escaped(kept->second->GetName()) +
                          u", is written and used.",
                      wv::kMbOk | wv::kMbIconWarning);
    }
    entry.reset();
  }
}

void CWavoricAppBase::AdoptEmbeddedModuleFiles(std::vector<std::unique_ptr<imbedded_file>>& files) {
  std::lock_guard lock(guiLock_);
  ModuleDatabase& registry = *registry_;
  // Module files reach the registry once per process; media files belong to each instance.
  const bool register_modules = !registry.IsInitialised();
  KeepFirstOfEachName(files, register_modules);
  std::set<std::u16string> reported;
  for (std::unique_ptr<imbedded_file>& entry : files) {
    if (entry == nullptr) continue;
    const std::u16string name = wavoric_app_cpp::SafeFileName(entry->GetName());
    const std::u16string extension = GetExtension(name);
    if (wavoric_app_cpp::IsMediaExtension(extension)) continue;
    // Taken: a module file is handled here alone.
    const std::unique_ptr<imbedded_file> file = std::move(entry);
    if (!register_modules) continue;
    if (extension == u"dll") {
      if (reported.insert(wv::ToLower(name)).second) {
        wv::ShowMessage(u"Module library " + name +
                            u" is a Windows library and cannot be loaded on this system.",
                        wv::kMbOk | wv::kMbIconWarning);
      }
      continue;
    }
    std::u16string written;
    if (!WriteEmbeddedFile(name, file->GetBytes(), written)) continue;
    registry.LoadModuleFile(wavoric_app_cpp::FolderOf(written), name, written);
  }
}

// A copy that already holds the design's bytes, in either folder, is used as it is. Any other
// file of the name (the user's own, a recording, a library put there, a link) is neither loaded in
// place of the design's copy nor lost: it keeps a numbered name beside it, the design's copy takes
// the name, and the notifier says so. When it cannot be kept aside it stays as it is, the notifier
// says so, and the next folder is tried. A copy written nowhere is reported.
bool CWavoricAppBase::WriteEmbeddedFile(const std::u16string& file_name,
                                        const std::vector<std::uint8_t>& bytes,
                                        std::u16string& written_path) {
  // The system would read such a name only up to U+0000: another file's name.
  if (file_name.find(u'\0') != std::u16string::npos) {
    wv::ShowMessage(u"The design's file " + file_name.substr(0, file_name.find(u'\0')) +
                        u" is not written: its name holds U+0000.",
                    wv::kMbOk | wv::kMbIconWarning);
    return false;
  }
  const std::u16string folders[] = {GetPluginDataFolder(), GetUserDataFolder()};
  for (const std::u16string& folder : folders) {
    if (!folder.empty() &&
        wavoric_app_cpp::HoldsTheseBytes(wv::ToNativePath(folder + file_name), bytes)) {
      written_path = folder + file_name;
      return true;
    }
  }
  const std::string name = wv::ToNativePath(file_name);
  std::u16string failures;
  const auto fail = [&failures](const std::u16string& folder, int error) {
    failures += (failures.empty() ? u"" : u" nor ") + folder + u" (" +
                wavoric_app_cpp::ErrorText(error) + u")";
  };
  for (const std::u16string& folder : folders) {
    if (folder.empty()) continue;
    const std::string native_folder = wv::ToNativePath(folder);
    const std::string target = native_folder + name;
    // The bytes go into a temporary file beside the target first; a writer dropped before its
    // Commit removes it.
    std::unique_ptr<wv::ReplacingWriter> writer =
        wavoric_app_cpp::MakeFolders(native_folder) ? wv::ReplacingWriter::Create(target) : nullptr;
    if (writer == nullptr || !writer->Write(bytes.data(), bytes.size())) {
      fail(folder, errno);
      continue;
    }
    std::string aside;
    if (wavoric_app_cpp::Occupied(target)) {
      aside = wavoric_app_cpp::KeepAside(native_folder, name);
      if (aside.empty()) {
        const int error = errno;
        wv::ShowMessage(u"A different file named " + file_name + u" in " + folder +
                            u" could not be kept under another name (" +
                            wavoric_app_cpp::ErrorText(error) +
                            u"): it stays, and the design's own copy is not written there.",
                        wv::kMbOk | wv::kMbIconWarning);
        fail(folder, error);
        continue;
      }
    }
    if (!writer->Commit()) {
      const int error = errno;
      if (!aside.empty()) ::unlink((native_folder + aside).c_str());
      fail(folder, error);
      continue;
    }
    if (!aside.empty()) {
      wv::ShowMessage(u"A different file named " + file_name + u" was in " + folder +
                          u": it is kept there as " + wv::Utf8ToUtf16(aside) +
                          u", and the design's own copy takes its name.",
                      wv::kMbOk | wv::kMbIconInformation);
    }
    written_path = folder + file_name;
    return true;
  }
  wv::ShowMessage(
      u"The design's file " + file_name + u" could not be written" +
          (failures.empty() ? u": the plug-in has no data folder." : u" into " + failures + u"."),
      wv::kMbOk | wv::kMbIconWarning);
  return false;
}

// Folders and files.

std::u16string CWavoricAppBase::GetPluginFolder() const {
  return wavoric_app_cpp::FolderOf(pluginPath_);
}

std::string CWavoricAppBase::PluginFolderUtf8() { return wv::Utf16ToUtf8(GetPluginFolder()); }

// The file rule over the data folder (writes fall back to the user data folder) and the media
// files the design embeds.
std::unique_ptr<FileRuleService> CWavoricAppBase::MakeFileService() const {
  wv::FileRule rule(wv::Utf16ToUtf8(GetPluginDataFolder()), wv::Utf16ToUtf8(GetUserDataFolder()));
  std::vector<wv::EmbeddedFile> files;
  files.reserve(embeddedFiles_.size());
  for (const auto& file : embeddedFiles_) {
    files.push_back(
        {file->GetName(), std::make_shared<const std::vector<std::uint8_t>>(file->GetBytes())});
  }
  rule.SetEmbeddedFiles(std::move(files));
  return std::make_unique<FileRuleService>(std::move(rule));
}

std::u16string CWavoricAppBase::GetPluginDataFolder() const {
  if (pluginPath_.empty()) return {};
  return GetPluginFolder() + StripExtension(wv::PathFileName(pluginPath_)) + u"/";
}

std::u16string CWavoricAppBase::GetModulesFolder() const {
  if (pluginPath_.empty()) return {};
  return GetPluginFolder() + u"modules/";
}

std::u16string CWavoricAppBase::GetUserDataFolder() const {
  const std::u16string name = StripExtension(wv::PathFileName(pluginPath_));
  if (name.empty()) return {};
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  if (base.back() != '/') base += '/';
  return wv::Widen(base) + name + u"/";
}

std::u16string CWavoricAppBase::ResolveFilePath(std::u16string_view name,
                                                std::u16string_view default_extension) const {
  std::u16string result(name);
  if (GetExtension(wv::PathFileName(name)).empty()) {
    if (default_extension.empty()) return result;
    result += u".";
    result += default_extension;
  }
  if (result.find(u':') != std::u16string::npos || wavoric_app_cpp::IsAbsolute(result))
    return result;
  return CombinePath(GetPluginDataFolder(), result);
}

std::unique_ptr<AppFile> CWavoricAppBase::OpenFile(std::u16string_view name,
                                                   std::u16string_view default_extension) const {
  const std::u16string resolved = ResolveFilePath(name, default_extension);
  if (ReachesDisk(name, resolved)) {
    if (auto file = wavoric_app_cpp::OpenRegularFile(wv::ToNativePath(resolved))) return file;
  }
  if (const imbedded_file* file = FindEmbeddedFile(resolved))
    return std::make_unique<wavoric_app_cpp::MemoryView>(file->GetBytes());
  return nullptr;
}

// A Windows path names another machine's file; a relative one may not climb out of the data
// folder. Both may still be served by an embedded file.
bool CWavoricAppBase::ReachesDisk(std::u16string_view name, const std::u16string& resolved) const {
  const std::u16string data_folder = GetPluginDataFolder();
  const bool in_data_folder =
      !data_folder.empty() && resolved.compare(0, data_folder.size(), data_folder) == 0;
  return !wv::HasDriveLetter(resolved) && resolved.find(u':') == std::u16string::npos &&
         (wavoric_app_cpp::IsAbsolute(name) ||
          (in_data_folder && !wavoric_app_cpp::ClimbsOut(resolved.substr(data_folder.size()))));
}

const imbedded_file* CWavoricAppBase::FindEmbeddedFile(const std::u16string& resolved) const {
  const std::u16string wanted = wv::PathFileName(resolved);
  for (const std::unique_ptr<imbedded_file>& file : embeddedFiles_) {
    if (wv::EqualsNoCase(wv::PathFileName(file->GetName()), wanted)) return file.get();
  }
  return nullptr;
}

std::u16string CWavoricAppBase::LocateDesignFile(std::u16string_view name) {
  std::lock_guard lock(guiLock_);
  const std::u16string resolved = ResolveFilePath(name, u"");
  if (ReachesDisk(name, resolved)) {
    struct stat status {};
    if (::stat(wv::ToNativePath(resolved).c_str(), &status) == 0 &&
        (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
      return resolved;
  }
  const imbedded_file* file = FindEmbeddedFile(resolved);
  if (file == nullptr) return {};
  const std::u16string file_name = wavoric_app_cpp::SafeFileName(file->GetName());
  if (file_name.empty()) return {};
  std::u16string written;
  if (!WriteEmbeddedFile(file_name, file->GetBytes(), written)) return {};
  return written;
}

bool CWavoricAppBase::GetGuiToDspQueueState(QueueFillState* state) {
  std::lock_guard lock(guiLock_);
  WvAudioMaster* engine = engine_.get();
  if (engine == nullptr || !IsEngineRunning() || engine->IsStopRequested()) return false;
  interThreadQue& queue = engine->GuiToDspQueue();
  if (state != nullptr) *state = {queue.capacity(), queue.FreeBytes(), queue.IsOverflowing()};
  return true;
}

bool CWavoricAppBase::GetDspToGuiQueueState(QueueFillState* state) {
  if (state != nullptr)
    *state = {dspToGui_.capacity(), dspToGui_.FreeBytes(), dspToGui_.IsOverflowing()};
  return true;
}

void CWavoricAppBase::ShowFileDialog(bool open, std::u16string_view extension,
                                     std::u16string_view path, FileDialogDone done) {
  if (fileChooser_ == nullptr) {
    wv::ShowMessage(u"No file chosen: the plug-in's editor is not open.",
                    wv::kMbOk | wv::kMbIconInformation);
    if (done) done(false, {});
    return;
  }
  std::u16string proposed(path);
  for (char16_t& c : proposed) {
    if (c == u'\\') c = u'/';
  }
  FileTypeInfo& type = registry_->GetFileType(extension);
  if (proposed.empty()) {
    proposed = type.folder;
  } else if (!wavoric_app_cpp::IsAbsolute(proposed) && !wv::HasDriveLetter(proposed)) {
    const std::u16string below = extension == u"bmp" ? u"skins/default/" : u"";
    proposed = CombinePath(GetPluginDataFolder() + below, proposed);
  }
  std::vector<std::u16string> offered;
  if (!extension.empty()) offered.emplace_back(extension);
  if (extension == u"bmp") offered.emplace_back(u"png");
  const std::u16string ext(extension);
  fileChooser_->ChooseFile(
      open, extension, offered, proposed,
      [this, ext, done = std::move(done)](const std::u16string& answer) {
        if (answer.empty()) {
          if (done) done(false, {});
          return;
        }
        std::u16string chosen = answer;
        registry_->GetFileType(ext).folder = wavoric_app_cpp::FolderOf(chosen);
        const std::u16string data_folder = GetPluginDataFolder();
        if (!data_folder.empty() && chosen.size() >= data_folder.size() &&
            wv::EqualsNoCase(std::u16string_view(chosen).substr(0, data_folder.size()),
                             data_folder)) {
          chosen.erase(0, data_folder.size());
        }
        if (ext == u"bmp") chosen = wv::PathFileName(chosen);
        if (done) done(true, chosen);
      });
}
