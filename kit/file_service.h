// The files modules read and write by name, as the engine sees them. The application implements
// it over its data folder and the design's embedded files (FileRuleService below keeps the rule
// of platform/system/file_rule.h); the module bench over a temporary folder.
//
// Calls come from Open (set-up) or from the audio thread where a module (re)opens a file; opening
// allocates. Reading from an open source and writing to an open writer never allocate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system/file_rule.h"

class IFileService {
 public:
  virtual ~IFileService() = default;
  // A file named in the design, for reading: the disk first, else the embedded file of that
  // name. Null when neither gives one.
  virtual std::unique_ptr<wv::ByteSource> OpenForReading(std::u16string_view name,
                                                         std::u16string_view extension) = 0;
  // A file to write (completed by ReplacingWriter::Commit); null when the name is refused or the
  // file cannot be created. `path_tried` receives the path for the message.
  virtual std::unique_ptr<wv::ReplacingWriter> CreateForWriting(std::u16string_view name,
                                                                std::u16string_view extension,
                                                                std::u16string* path_tried) = 0;
};

// The file rule over a data folder and embedded files.
class FileRuleService final : public IFileService {
 public:
  explicit FileRuleService(wv::FileRule rule) : rule_(std::move(rule)) {}
  wv::FileRule& rule() { return rule_; }

  std::unique_ptr<wv::ByteSource> OpenForReading(std::u16string_view name,
                                                 std::u16string_view extension) override {
    return rule_.OpenForReading(name, extension);
  }
  std::unique_ptr<wv::ReplacingWriter> CreateForWriting(std::u16string_view name,
                                                        std::u16string_view extension,
                                                        std::u16string* path_tried) override {
    return rule_.CreateForWriting(name, extension, path_tried);
  }

 private:
  wv::FileRule rule_;
};
