#include "panel/control_client.h"

#include <cstring>
#include <memory>

#include "document/doc_ob.h"
#include "document/file_version.h"
#include "platform/archive/archive.h"

namespace control_client_cpp {
namespace {

std::unique_ptr<wv::Serializable> CreateGraphicObject() {
  return std::make_unique<CGraphicObject>();
}

// Whether the object is a "CContainer" or of a class registered with it as a base.
bool IsContainer(const wv::Serializable& object) {
  for (const wv::ClassRecord* cls = &object.GetRuntimeClass(); cls != nullptr; cls = cls->base)
    if (std::strcmp(cls->name, "CContainer") == 0) return true;
  return false;
}

}  // namespace
}  // namespace control_client_cpp

const wv::ClassRecord& CGraphicObject::RuntimeClass() {
  static const wv::ClassRecord record{"CGraphicObject", 1, false, nullptr,
                                      &control_client_cpp::CreateGraphicObject};
  return record;
}

void CGraphicObject::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  if (get_file_version() >= 8) value_ = archive.ReadInt();
  // The container is the archive's: another object of the design owns it, or it goes with the
  // archive. A design may refer back to it later, so it is neither kept nor freed here.
  const wv::Serializable* container = archive.ReadObject(nullptr);
  if (container != nullptr && !control_client_cpp::IsContainer(*container))
    archive.Fail(wv::kArchiveBadClass);
  if (archive.Remaining() < 16) archive.Fail(wv::kArchiveEndOfFile);
  wv::gfx::RECT rect;
  rect.left = LimitStoredCoordinate(archive.ReadInt());
  rect.top = LimitStoredCoordinate(archive.ReadInt());
  rect.right = LimitStoredCoordinate(archive.ReadInt());
  rect.bottom = LimitStoredCoordinate(archive.ReadInt());
  rect_ = rect;
}
