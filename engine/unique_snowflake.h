// Handles: UniqueSnowflake makes an object addressable by the inter-thread messages through a
// random non-negative 32-bit handle; SnowflakeRegistry hands handles out and maps them back to
// objects. Design objects, panel-side patch parameters and other message targets derive from
// UniqueSnowflake; the document holds the registry.
//
// Each registry draws handles from a generator of its own (SplitMix64), seeded when the registry
// is made: handles do not depend on the C library's rand or on other registries. An object that
// is made anew in every run of the same design (a patch parameter the design does not store)
// draws from a generator seeded with what identifies it instead (RegisterSeeded), so each run
// gives it the same handle and a chunk saved by one instance names it in another.
//
// Threads: the GUI thread only (the document's lock); nothing here locks.
#pragma once

#include <cstdint>
#include <map>

class UniqueSnowflake {
 public:
  static constexpr int kNoHandle = -1;  // not registered yet
  static constexpr int kReleased = -2;  // unregistered

  virtual ~UniqueSnowflake() = default;
  int GetHandle() const { return handle_; }
  void SetHandle(int handle) { handle_ = handle; }

 private:
  int handle_ = kNoHandle;
};

// The registry as objects see it (the design layer's fakes implement it too).
class IHandleRegistry {
 public:
  virtual ~IHandleRegistry() = default;
  // Enters the object under its handle; a handle held by another object (or a negative one) is
  // replaced by a new one.
  virtual void Register(UniqueSnowflake* object) = 0;
  // Gives the object a new random non-negative handle no other object holds, then Register.
  virtual void RegisterNew(UniqueSnowflake* object) = 0;
  // Gives the object the first handle no other object holds of the sequence the generator draws
  // when seeded with `seed`, then Register: the same seed over the same registered handles gives
  // the same handle.
  virtual void RegisterSeeded(UniqueSnowflake* object, std::uint64_t seed) = 0;
  virtual void Remove(int handle) = 0;
};

class SnowflakeRegistry : public IHandleRegistry {
 public:
  // Seeded from std::random_device and the registry's address.
  SnowflakeRegistry();
  // A fixed seed gives a repeatable sequence of handles (tests).
  explicit SnowflakeRegistry(std::uint64_t seed);

  void Register(UniqueSnowflake* object) override;
  void RegisterNew(UniqueSnowflake* object) override;
  void RegisterSeeded(UniqueSnowflake* object, std::uint64_t seed) override;
  void Remove(int handle) override;

  // A random handle in 0..0x7FFFFFFF that no registered object holds.
  int NewHandle();
  // Removes the object's entry (only when the entry is this object's) and sets its handle to -2.
  void Unregister(UniqueSnowflake* object);
  // The object under the handle; null when the handle is not registered.
  UniqueSnowflake* Lookup(int handle) const;
  UniqueSnowflake* Find(int handle) const { return Lookup(handle); }
  // True when the object's handle is registered to a different object.
  bool IsTakenByOther(const UniqueSnowflake* object) const;
  std::size_t Count() const { return objects_.size(); }

 private:
  // One SplitMix64 step of `state`: the top 32 bits of the output.
  static std::uint32_t Draw(std::uint64_t& state);
  std::uint32_t NextRandom() { return Draw(state_); }
  std::uint64_t state_;
  std::map<int, UniqueSnowflake*> objects_;
};
