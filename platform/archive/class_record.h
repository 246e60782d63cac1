// Serialisable classes and their class records. A class record names a class as stored designs
// name it, with its schema, whether other schemas are accepted, its registered base (for kind-of
// checks) and a factory. Records are program data; a ClassRegistry maps names to records.
//
// Classes register through an explicit, ordered registration function per folder before the
// first archive is read, never from static initialisers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace wv {

class Archive;
class Serializable;

struct ClassRecord {
  const char* name;                           // as stored, at most 63 single-byte characters
  std::uint16_t schema;                       // current schema
  bool versionable;                           // other stored schemas accepted
  const ClassRecord* base;                    // registered base class, or null
  std::unique_ptr<Serializable> (*create)();  // null for classes that are never stored alone
};

// True when `cls` is `base` or derives from it along the registered bases.
bool IsKindOf(const ClassRecord* cls, const ClassRecord* base);

// Base of every class that an archive can create by name.
class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual const ClassRecord& GetRuntimeClass() const = 0;
  // Loads or stores the object's own fields, base classes first.
  virtual void Serialize(Archive& archive) = 0;

  bool IsKindOf(const ClassRecord& base) const { return wv::IsKindOf(&GetRuntimeClass(), &base); }
};

// Class records by name. Thread-safe: lookups take a shared lock, registration an exclusive one.
class ClassRegistry {
 public:
  // Answers false (and keeps the first) when a record of that name is already registered.
  bool Register(const ClassRecord& record);
  const ClassRecord* Find(std::string_view name) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, const ClassRecord*, std::less<>> records_;
};

// The process-wide registry that loading archives use unless given another one.
ClassRegistry& GlobalClassRegistry();

}  // namespace wv
