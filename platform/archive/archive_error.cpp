/*
 * Supplies the text for archive failures: fixed names for the cause numbers and a one-line
 * description of the exception being handled.
 */
#include "platform/archive/archive_error.h"

#include <new>
#include <utility>

namespace wv {

ArchiveError::ArchiveError(int cause, std::u16string file_name)
    : cause_(cause), file_name_(std::move(file_name)) {}

// Points at a string literal, so asking for the text allocates nothing.
const char* ArchiveError::what() const noexcept { return ArchiveCauseName(cause_); }

const char* ArchiveCauseName(int cause) {
  switch (cause) {
    case kArchiveNone:
      return "no error";
    case kArchiveGeneric:
      return "malformed archive";
    case kArchiveReadOnly:
      return "write on a loading archive";
    case kArchiveEndOfFile:
      return "end of file";
    case kArchiveWriteOnly:
      return "read on a storing archive";
    case kArchiveBadIndex:
      return "bad index";
    case kArchiveBadClass:
      return "bad class";
    case kArchiveBadSchema:
      return "bad schema";
  }
  return "unknown archive error";
}

std::string DescribeLoadFailure() noexcept {
  try {
    try {
      // Rethrows the current exception so that the handlers below can sort it by type; with none
      // being handled, this would end the program through std::terminate.
      throw;
    } catch (const ArchiveError& error) {
      return "archive error " + std::to_string(error.cause()) + " (" +
             ArchiveCauseName(error.cause()) + ")";
    } catch (const std::bad_alloc&) {
      return "out of memory";
    } catch (const std::exception& error) {
      // Has to come after ArchiveError and bad_alloc, since as their base it would take both.
      return error.what();
    } catch (...) {
      return "unknown failure";
    }
  } catch (...) {
    // Even the text could not be made (memory is short): an empty line still says "failed".
    return {};
  }
}

}  // namespace wv
