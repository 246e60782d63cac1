/*
 * Lets the user pick a file to load or save, or a folder, and hands the path to a callback.
 * ChooseFile and BrowseForFolder both go through FileChooser::Open, which allows one open dialog
 * at a time and starts a Window for the request. In the Window, Go lists a folder and Accept
 * judges a typed name, which either leads to another folder, shows a message or ends in Answer.
 * The callback is taken out of done_ before it is called, so it runs at most once, and an empty
 * path means nothing was chosen. Paths are UTF-16 inside and UTF-8 at the file system.
 */
#include "controls/file_chooser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"
#include "platform/window/input.h"

namespace file_chooser_cpp {
namespace {

enum Mode { kLoad, kSave, kFolder };

std::u16string FromNative(const std::string& text) { return wv::Utf8ToUtf16(text); }
std::string ToNative(std::u16string_view text) { return wv::Utf16ToUtf8(text); }

// A Linux file name is bytes; the system's paths are UTF-16 text (designs, chunks and hosts keep
// them so). Only a name whose bytes come back unchanged from that text can be opened again.
bool IsTextName(const std::string& name) { return ToNative(FromNative(name)) == name; }

// Orders names without regard to case, so "a" comes before "B". Names that differ only in case
// fall back to the exact comparison, which keeps the order fixed from one listing to the next.
bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  const std::u16string la = wv::ToLower(a);
  const std::u16string lb = wv::ToLower(b);
  return la != lb ? la < lb : a < b;
}

// An empty folder becomes "/", and "/a" becomes "/a/"; a name can then be appended directly.
std::u16string WithSlash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

wv::win::DialogTemplate ChooserTemplate(int mode) {
  wv::win::DialogTemplate t;
  t.title = mode == kLoad ? u"Open File" : mode == kSave ? u"Save File" : u"Choose Folder";
  t.cx = 300;
  t.cy = 204;
  using K = wv::win::DialogControl;
  // The right edges line up at 293 of the 300 units: 7 + 286 for the path, 72 + 221 for the
  // entries, 205 + 88 for the filter and 243 + 50 for Cancel. A change to one width needs the
  // others checked.
  t.items = {
      {kChooserPath, K::kEdit, u"", 7, 7, 286, 12, wv::win::ES_AUTOHSCROLL},
      {kChooserPlaces, K::kListBox, u"", 7, 24, 60, 138},
      {kChooserEntries, K::kListBox, u"", 72, 24, 221, 138},
      {kChooserName, K::kEdit, u"", 72, 168, 128, 12, wv::win::ES_AUTOHSCROLL, mode == kFolder},
      {kChooserFilter, K::kComboBox, u"", 205, 168, 88, 60, 0, mode == kFolder},
      {wv::win::IDOK, K::kDefaultButton,
       mode == kLoad   ? u"Open"
       : mode == kSave ? u"Save"
                       : u"Choose",
       186, 185, 50, 14},
      {wv::win::IDCANCEL, K::kButton, u"Cancel", 243, 185, 50, 14},
      {-1, K::kStatic, mode == kFolder ? u"" : u"Name:", 7, 170, 60, 10},
      {kChooserMessage, K::kStatic, u"", 7, 187, 175, 10},
  };
  return t;
}

}  // namespace
}  // namespace file_chooser_cpp

// One request's dialog, made anew each time. List rows are looked up by index in places_ and
// rows_, so those vectors must keep the order of their list boxes.
class FileChooser::Window final : public wv::win::Dialog {
 public:
  Window(FileChooser& chooser, int mode, std::u16string extension,
         std::vector<std::u16string> offered, FileChosen done)
      : chooser_(chooser),
        mode_(mode),
        extension_(std::move(extension)),
        offered_(std::move(offered)),
        done_(std::move(done)) {}

  // Opens at `proposed`: a folder (trailing separator, or an existing folder), or a file whose
  // folder is shown and whose name fills the name field. A folder that does not exist: home.
  bool Start(std::u16string_view proposed) {
    if (!Open(chooser_.editor_, file_chooser_cpp::ChooserTemplate(mode_))) return false;
    std::u16string path(proposed);
    std::u16string folder = path;
    std::u16string name;
    std::error_code error;
    if (!path.empty() && path.back() != u'/' &&
        !std::filesystem::is_directory(file_chooser_cpp::ToNative(path), error)) {
      // "/a/b/x.wav" splits into the folder "/a/b/" and the name "x.wav". A bare "x.wav" leaves
      // the folder empty, so the dialog opens at home with the name still filled in.
      const std::size_t slash = path.rfind(u'/');
      folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
      name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    const bool known =
        !folder.empty() && std::filesystem::is_directory(file_chooser_cpp::ToNative(folder), error);
    places_ = {{u"Home", Home()}};
    if (!chooser_.data_folder_.empty()) places_.push_back({u"Data folder", chooser_.data_folder_});
    if (known) places_.push_back({u"Current file's folder", file_chooser_cpp::WithSlash(folder)});
    // The root is offered last and needs no lookup, whatever the other places are.
    places_.push_back({u"/", u"/"});
    auto* places = Item<wv::win::ListBox>(kChooserPlaces);
    for (const auto& place : places_) places->AddString(place.first);
    auto* filter = Item<wv::win::ComboBox>(kChooserFilter);
    if (!offered_.empty()) {
      std::u16string label;
      // The extensions are held without a dot: "wav" and "aif" give the label "*.wav;*.aif".
      for (const std::u16string& ext : offered_) label += (label.empty() ? u"*." : u";*.") + ext;
      filter->AddString(label);
    }
    filter->AddString(u"All files");
    // The selection must be set before the first Go, because Offered reads it. Row 0 is the
    // extension filter when there are offered extensions, otherwise "All files".
    filter->SetCurSel(0);
    // When the wanted folder cannot be read, the root is tried, so that folder_ holds a listed
    // folder for relative names.
    if (!Go(known ? folder : Home())) Go(u"/");
    if (mode_ != file_chooser_cpp::kFolder) {
      GetDlgItem(kChooserName)->SetWindowText(name);
      GetDlgItem(kChooserName)->SetFocus();
    } else {
      GetDlgItem(kChooserEntries)->SetFocus();
    }
    return true;
  }

  const std::u16string& Folder() const { return folder_; }
  // No window could be made: nothing is chosen.
  void Fail() {
    if (done_) std::exchange(done_, nullptr)(std::u16string());
  }

 protected:
  // What Return or the default button does depends on the focus: the path field is taken as a
  // typed path, and a folder row is entered. Otherwise the name field answers, or in folder mode
  // the selected folder, with the listed folder as the fallback.
  void OnOK() override {
    wv::win::Control* focus = dynamic_cast<wv::win::Control*>(GetFocus());
    const int focus_id = focus != nullptr ? focus->GetDlgCtrlID() : 0;
    if (focus_id == kChooserPath) {
      Accept(GetDlgItem(kChooserPath)->GetWindowText());
      return;
    }
    auto* entries = Item<wv::win::ListBox>(kChooserEntries);
    const int row = entries->GetCurSel();
    if (focus_id == kChooserEntries && row >= 0 && rows_[static_cast<std::size_t>(row)].folder) {
      Go(folder_ + rows_[static_cast<std::size_t>(row)].name);
      return;
    }
    if (mode_ == file_chooser_cpp::kFolder) {
      // This is reached with a row selected only when the focus has left the list, since a focused
      // folder row is entered above. With "b" selected in "/a/" the answer is "/a/b/"; with no
      // selection it is "/a/".
      Answer(row >= 0 && rows_[static_cast<std::size_t>(row)].folder
                 ? file_chooser_cpp::WithSlash(folder_ + rows_[static_cast<std::size_t>(row)].name)
                 : folder_);
      return;
    }
    const std::u16string name = GetDlgItem(kChooserName)->GetWindowText();
    if (name.empty()) {
      Say(u"Type or choose a file name.");
      return;
    }
    Accept(name);
  }

  void OnCancel() override { EndDialog(wv::win::IDCANCEL); }

  void OnClosed(int result) override {
    // Cancel, Escape, the window manager's close, the editor closing: no file.
    if (done_) std::exchange(done_, nullptr)(std::u16string());
  }

  void OnItemNotify(int id, unsigned code) override {
    if (id == kChooserPlaces && code == wv::win::LBN_SELCHANGE) {
      const int row = Item<wv::win::ListBox>(kChooserPlaces)->GetCurSel();
      if (row >= 0 && static_cast<std::size_t>(row) < places_.size())
        Go(places_[static_cast<std::size_t>(row)].second);
    } else if (id == kChooserEntries &&
               (code == wv::win::LBN_SELCHANGE || code == wv::win::LBN_DBLCLK)) {
      const int row = Item<wv::win::ListBox>(kChooserEntries)->GetCurSel();
      if (row < 0) return;
      // A copy, not a reference: Go and Accept can replace rows_ while the entry's name is still
      // in use.
      const Row entry = rows_[static_cast<std::size_t>(row)];
      if (code == wv::win::LBN_DBLCLK) {
        if (entry.folder) {
          Go(folder_ + entry.name);
        } else {
          GetDlgItem(kChooserName)->SetWindowText(entry.name);
          Accept(entry.name);
        }
      } else if (!entry.folder && mode_ != file_chooser_cpp::kFolder) {
        GetDlgItem(kChooserName)->SetWindowText(entry.name);
        // Picking another file withdraws a pending question about replacing one.
        confirm_.clear();
      }
    } else if (id == kChooserFilter && code == wv::win::CBN_SELCHANGE) {
      // Lists the same folder again, so that Offered applies the newly selected filter.
      Go(folder_);
    } else if (id == kChooserName && code == wv::win::EN_CHANGE) {
      confirm_.clear();
    }
  }

  bool OnPreTranslateKey(wv::win::Window* focus, unsigned key) override {
    // Only the entries list treats Backspace as "go up"; in the edit fields it must go on deleting
    // text.
    if (key == wv::win::VK_BACK && focus == GetDlgItem(kChooserEntries)) {
      Up();
      return true;
    }
    return wv::win::Dialog::OnPreTranslateKey(focus, key);
  }

 private:
  struct Row {
    std::u16string name;
    bool folder;
  };

  // An unset or empty HOME gives "/".
  static std::u16string Home() {
    const char* home = std::getenv("HOME");
    return file_chooser_cpp::WithSlash(
        home != nullptr && *home != 0 ? file_chooser_cpp::FromNative(home) : u"/");
  }

  void Say(std::u16string_view text) { GetDlgItem(kChooserMessage)->SetWindowText(text); }

  void Up() {
    // Stops at the root, and keeps the subtraction below from wrapping on a shorter text.
    if (folder_.size() <= 1) return;
    // The search starts before the trailing slash: in "/a/b/" it begins at index 3, finds the
    // slash at 2 and leaves "/a/".
    const std::size_t slash = folder_.rfind(u'/', folder_.size() - 2);
    Go(slash == std::u16string::npos ? u"/" : folder_.substr(0, slash + 1));
  }

  // Compares what follows the last dot, ignoring case: "x.WAV" matches "wav", while a name without
  // a dot is left out. With no extensions offered, or another filter row selected, every name
  // passes.
  bool Offered(const std::u16string& name) const {
    if (offered_.empty() || Item<wv::win::ComboBox>(kChooserFilter)->GetCurSel() != 0) return true;
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    const std::u16string_view ext = std::u16string_view(name).substr(dot + 1);
    return std::any_of(offered_.begin(), offered_.end(),
                       [&](const std::u16string& o) { return wv::EqualsNoCase(ext, o); });
  }

  // Lists `folder`; false, with the reason shown, when it cannot be read (nothing changes).
  bool Go(std::u16string folder) {
    folder = file_chooser_cpp::WithSlash(std::move(folder));
    std::error_code error;
    // The error code overload reports an unreadable folder here instead of throwing, before any
    // member is changed.
    std::filesystem::directory_iterator it(file_chooser_cpp::ToNative(folder), error);
    if (error) {
      Say(u"Cannot open " + folder + u": " + file_chooser_cpp::FromNative(error.message()) + u".");
      return false;
    }
    std::vector<Row> folders;
    std::vector<Row> files;
    int untext = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string native = it->path().filename().string();
      // Names that start with a dot are skipped before the UTF-8 test, so they do not add to the
      // count shown.
      if (native.empty() || native[0] == '.') continue;
      // Such a name would show with replacement characters and name no file: left out, and
      // counted below the list.
      if (!file_chooser_cpp::IsTextName(native)) {
        ++untext;
        continue;
      }
      const std::u16string name = file_chooser_cpp::FromNative(native);
      std::error_code kind_error;
      // A link to a folder counts as a folder, because the test follows links. If the kind cannot
      // be found out, the entry is handled as a file.
      if (it->is_directory(kind_error)) {
        folders.push_back({name, true});
      } else if (mode_ != file_chooser_cpp::kFolder && Offered(name)) {
        files.push_back({name, false});
      }
    }
    const auto by_name = [](const Row& a, const Row& b) {
      return file_chooser_cpp::LessNoCase(a.name, b.name);
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    // Folders come first, then files, exactly as the list box is filled below; the handlers use
    // the box's row number as an index here.
    rows_ = std::move(folders);
    rows_.insert(rows_.end(), files.begin(), files.end());
    folder_ = folder;
    auto* entries = Item<wv::win::ListBox>(kChooserEntries);
    entries->ResetContent();
    // The slash is for display only. The names in rows_ have none, so code that builds a folder
    // path adds it itself.
    for (const Row& row : rows_) entries->AddString(row.folder ? row.name + u"/" : row.name);
    GetDlgItem(kChooserPath)->SetWindowText(folder_);
    if (untext == 0) {
      Say(u"");
    } else {
      Say(wv::Utf8ToUtf16(std::to_string(untext)) +
          (untext == 1 ? u" name is not listed: it is not UTF-8 text."
                       : u" names are not listed: they are not UTF-8 text."));
    }
    // A question about replacing a file does not outlive a new listing.
    confirm_.clear();
    return true;
  }

  // A typed name or path: a folder is opened; a file answers (loading: when it exists; saving:
  // with the extension added, after asking when it would replace a file).
  void Accept(const std::u16string& typed) {
    if (typed.empty()) return;
    // Text that starts with "/" is a full path; anything else is taken from the listed folder, so
    // "b/x.wav" in "/a/" means "/a/b/x.wav".
    std::u16string path = typed[0] == u'/' ? typed : folder_ + typed;
    std::error_code error;
    if (std::filesystem::is_directory(file_chooser_cpp::ToNative(path), error)) {
      Go(path);
      return;
    }
    if (mode_ == file_chooser_cpp::kFolder) {
      Say(u"No such folder: " + path);
      return;
    }
    if (mode_ == file_chooser_cpp::kLoad) {
      // A device or a pipe is refused as well as a missing name; a link to a regular file is
      // accepted.
      if (!std::filesystem::is_regular_file(file_chooser_cpp::ToNative(path), error)) {
        Say(u"No such file: " + path);
        return;
      }
      Answer(path);
      return;
    }
    // The folder and the name are checked as typed, before the extension is added: a name that
    // ends in a separator names a folder, and a file goes only into a folder that exists.
    const std::size_t slash = path.rfind(u'/');
    const std::u16string parent = path.substr(0, slash + 1);
    if (!std::filesystem::is_directory(file_chooser_cpp::ToNative(parent), error)) {
      Say(u"No such folder: " + parent);
      return;
    }
    if (slash + 1 == path.size()) {
      Say(u"Type a file name.");
      return;
    }
    // Only a dot after the last slash counts as an extension: with "wav", "/a.b/x" becomes
    // "/a.b/x.wav" and "/a/x.old" stays as it is.
    if (!extension_.empty() && path.find(u'.', slash + 1) == std::u16string::npos)
      path += u"." + extension_;
    // The comparison uses the finished path, extension included. The first Save of an existing
    // "/a/x.wav" stores it and asks; a second Save of the same path passes, and a different
    // existing path asks again.
    if (std::filesystem::exists(file_chooser_cpp::ToNative(path), error) && confirm_ != path) {
      confirm_ = path;
      Say(path.substr(path.rfind(u'/') + 1) + u" exists: Save again to replace it.");
      return;
    }
    Answer(path);
  }

  void Answer(const std::u16string& path) {
    // The callback is moved out before the dialog ends, so OnClosed finds done_ empty and cannot
    // report a cancel too. It is called last, so the handler may ask for another file.
    FileChosen done = std::exchange(done_, nullptr);
    EndDialog(wv::win::IDOK);
    if (done) done(path);
  }

  FileChooser& chooser_;
  int mode_;
  std::u16string extension_;
  std::vector<std::u16string> offered_;
  // Empty once the request has been answered.
  FileChosen done_;
  // Label shown and folder opened, in list box order.
  std::vector<std::pair<std::u16string, std::u16string>> places_;
  std::vector<Row> rows_;
  // The listed folder, with its trailing slash; set only by a Go that succeeds.
  std::u16string folder_;
  std::u16string confirm_;  // the file Save would replace, asked about once
};

FileChooser::FileChooser(wv::win::TopLevel& editor, std::u16string data_folder)
    : editor_(editor), data_folder_(std::move(data_folder)) {}

// Ends the dialog as its Cancel button does; without an open dialog nothing happens.
void FileChooser::Cancel() {
  if (OpenDialog() != nullptr) open_->EndDialog(wv::win::IDCANCEL);
}

// Defined here, where Window is a complete type, as the unique_ptr members need it to delete one.
FileChooser::~FileChooser() = default;

// A closed dialog stays in open_ until the next request, so holding a pointer is not enough to
// count as open.
wv::win::Dialog* FileChooser::OpenDialog() const {
  return open_ != nullptr && open_->IsOpen() ? open_.get() : nullptr;
}

void FileChooser::ChooseFile(bool loading, std::u16string_view extension,
                             std::span<const std::u16string> offered, std::u16string_view proposed,
                             FileChosen done) {
  Open(loading ? file_chooser_cpp::kLoad : file_chooser_cpp::kSave, extension, offered, proposed,
       std::move(done));
}

void FileChooser::BrowseForFolder(std::u16string_view start, FileChosen done) {
  Open(file_chooser_cpp::kFolder, {}, {}, start, std::move(done));
}

void FileChooser::Open(int mode, std::u16string_view extension,
                       std::span<const std::u16string> offered, std::u16string_view proposed,
                       FileChosen done) {
  // A second request does not replace the first: the open dialog comes to the front and the new
  // caller gets an empty path at once.
  if (OpenDialog() != nullptr) {
    open_->Raise();
    if (done) done(std::u16string());
    return;
  }
  // The last closed dialog may be the one whose handler is asking now: it is kept one more turn.
  if (open_ != nullptr) retired_ = std::move(open_);
  // The dialog lives on after this call returns, so it needs its own copies of the caller's
  // extensions and texts.
  std::vector<std::u16string> exts(offered.begin(), offered.end());
  open_ = std::make_unique<Window>(*this, mode, std::u16string(extension), std::move(exts),
                                   std::move(done));
  if (!open_->Start(proposed)) {
    // open_ is emptied before the callback runs, so a handler that asks again at once does not
    // meet the failed window, which lives until the end of this block.
    std::unique_ptr<Window> failed = std::move(open_);
    failed->Fail();
  }
}
