/*
 * Checks the archive format from the bottom up: strings, counts and primitives through ByteWriter
 * and ByteReader, then object tags and ownership through Archive, and last the plain bytes of
 * MemoryFile. The object tests build their input by hand with B and read it against the registry
 * from Classes, which knows the three small classes defined here. Class records and objects share
 * one run of indices starting at 1, so a number inside a tag depends on what came before it in the
 * stream. Tests of refused input mostly compare the cause held in the ArchiveError, since a throw
 * alone would not tell one refusal from another.
 */
#include "platform/archive/archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/archive/memory_file.h"

namespace archive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small stored class: an int, then one object reference to any TestNode.
class TestNode : public wv::Serializable {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // The order of the two reads is the stored layout that the hand-written bytes follow: four bytes
  // of value, then the child's tag. Reading the child comes back here for a new object, so nesting
  // in the data becomes recursion.
  void Serialize(wv::Archive& ar) override {
    value = ar.ReadInt();
    child = ar.ReadObjectOf<TestNode>();
  }
  int value = 0;
  // Not owned: the archive keeps the child unless it is taken, so this pointer dangles once the
  // archive is gone.
  TestNode* child = nullptr;
};
// Inherits Serialize, so its stored data has the same layout as a TestNode's and only the class
// name in the tag differs.
class TestDerived : public TestNode {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};
// Versionable, no data.
class TestVersioned : public wv::Serializable {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Reads nothing, so an object of this class ends right after its tag. That is why the cases
  // below put no data behind it.
  void Serialize(wv::Archive&) override {}
};

// The record gives the stored name, the schema, whether other schemas are accepted, the base
// record and the factory. Being a function-local static, it keeps one address for the registry and
// for the requested-class arguments.
const wv::ClassRecord& TestNode::RuntimeClass() {
  static const wv::ClassRecord r{
      "TestNode", 1, false, nullptr,
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<TestNode>(); }};
  return r;
}
// The link to the base record is what lets a TestDerived fill a slot that asks for a TestNode.
const wv::ClassRecord& TestDerived::RuntimeClass() {
  static const wv::ClassRecord r{
      "TestDerived", 1, false, &TestNode::RuntimeClass(),
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<TestDerived>(); }};
  return r;
}
const wv::ClassRecord& TestVersioned::RuntimeClass() {
  static const wv::ClassRecord r{
      "TestVersioned", 95, true, nullptr,
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<TestVersioned>(); }};
  return r;
}

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  // The lambda runs on the first call only, so each class is registered once however many tests
  // ask for the registry.
  static const bool once = [] {
    classes.Register(TestNode::RuntimeClass());
    classes.Register(TestDerived::RuntimeClass());
    classes.Register(TestVersioned::RuntimeClass());
    return true;
  }();
  (void)once;
  return classes;
}

// Byte builders for hand-written tags.
struct B {
  Bytes bytes;
  // Low byte first, so 0x8001 becomes 01 80. Returning the builder lets a whole stream be written
  // as one chain.
  B& u16(std::uint16_t v) {
    bytes.push_back(v & 0xFF);
    bytes.push_back(v >> 8);
    return *this;
  }
  B& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Writes the tag of a class seen for the first time: the marker 0xFFFF, the schema, the name's
  // length and the name without a terminator. For "TestNode" that is 6 + 8 = 14 bytes. The
  // object's own data has to follow.
  B& cls(const std::string& name, std::uint16_t schema = 1) {
    u16(0xFFFF).u16(schema).u16(static_cast<std::uint16_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return *this;
  }
};

// Returns 0 when the read succeeds, so accepted and refused forms fit in one table. A null
// requested class accepts any class for the outermost object.
int CauseOf(const Bytes& bytes, const wv::ClassRecord* requested) {
  wv::Archive ar(bytes, Classes());
  try {
    ar.ReadObject(requested);
    return 0;
  } catch (const wv::ArchiveError& e) {
    return e.cause();
  }
}

TEST(ArchiveStrings, WideStringOf300CharactersHasTheKnownPrefix) {
  const std::u16string text(300, u'\u00e9');
  wv::ByteWriter w;
  w.WriteString(text);
  const Bytes& bytes = w.bytes();
  ASSERT_EQ(bytes.size(), 6u + 600u);
  // FF FE FF marks wide text, the next FF says that a 16-bit length follows, and 2C 01 is 300 with
  // the low byte first. The text then takes two bytes a character, hence 600.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
  EXPECT_EQ(bytes[6], 0xE9);
  EXPECT_EQ(bytes[7], 0x00);
  wv::ByteReader r(bytes);
  EXPECT_EQ(r.ReadString(), text);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ArchiveStrings, BothFormsRoundTripAtEveryLengthBoundary) {
  // The lengths straddle the changes of form. 254 still fits the single length byte, while 255 is
  // the value that announces a 16-bit length. In 16 bits, 0xFFFE would look like the wide-text
  // marker and 0xFFFF announces a 32-bit length, so both need the longest form.
  for (std::size_t length : {0u, 1u, 254u, 255u, 300u, 0xFFFDu, 0xFFFEu, 0xFFFFu, 0x10000u}) {
    std::u16string text(length, u'a');
    if (length > 0) text[0] = u'\u20ac';  // the euro sign has a Windows-1252 byte (0x80)
    wv::ByteWriter w;
    w.WriteString(text);
    w.WriteSingleByteString(text);
    // ReadString serves both forms and tells them apart by the prefix alone.
    wv::ByteReader r(w.bytes());
    EXPECT_EQ(r.ReadString(), text) << "wide, length " << length;
    EXPECT_EQ(r.ReadString(), text) << "single-byte, length " << length;
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST(ArchiveStrings, SingleByteTextIsWindows1252) {
  // The leading 3 is the length. Byte 0x80 tells Windows-1252 from Latin-1, which would give
  // U+0080 instead of the euro sign.
  const Bytes bytes{3, 'a', 0x80, 0xE9};
  wv::ByteReader r(bytes);
  EXPECT_EQ(r.ReadString(), u"a\u20ac\u00e9");
}

TEST(ArchiveStrings, LengthsThatCannotFitFailAsEndOfFile) {
  // 2^31 wide characters are 2^32 bytes, which wraps to 0 in 32-bit arithmetic and would then pass
  // as a text that fits. The all-ones lengths would likewise turn into -1 if taken as signed.
  const std::vector<Bytes> cases = {
      {5, 'a', 'b'},                                                 // short single-byte text
      {0xFF, 0x10, 0x00},                                            // 16-bit length, no text
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},                    // all-ones 32-bit length
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // all-ones, wide
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},  // 2^31 wide characters
      {0xFF, 0xFE, 0xFF, 2, 'a', 0},                                 // odd byte count for UTF-16
      {0xFF, 0xFE},                                                  // marker cut short
  };
  for (const Bytes& bytes : cases) {
    wv::ByteReader r(bytes);
    try {
      r.ReadString();
      ADD_FAILURE() << "read a string from " << bytes.size() << " bytes";
    } catch (const wv::ArchiveError& e) {
      EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
    }
  }
}

TEST(ArchiveCounts, BothEncodingsAndCheckedAgainstWhatRemains) {
  wv::ByteWriter w;
  w.WriteCount(0xFFFE);
  w.WriteCount(0xFFFF);
  w.WriteCount(70000);
  // A count below 0xFFFF takes two bytes. From 0xFFFF on, that value serves as a marker with a
  // 32-bit count behind it, six bytes in all. Unlike in string lengths, 0xFFFE has no special
  // meaning here.
  EXPECT_EQ(w.size(), 2u + 6u + 6u);
  wv::ByteReader r(w.bytes());
  EXPECT_EQ(r.ReadCount(), 0xFFFEu);
  EXPECT_EQ(r.ReadCount(), 0xFFFFu);
  EXPECT_EQ(r.ReadCount(), 70000u);

  const Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  wv::ByteReader huge(bytes);
  // ReadCount returns even an absurd count without complaint; holding it against the data is
  // CheckCount's part. Two bytes remain here, so two items of at least one byte fit, but two items
  // of two bytes would need four.
  const std::uint32_t count = huge.ReadCount();
  EXPECT_THROW(huge.CheckCount(count, 1), wv::ArchiveError);
  EXPECT_NO_THROW(huge.CheckCount(2, 1));
  EXPECT_THROW(huge.CheckCount(2, 2), wv::ArchiveError);
}

TEST(ArchivePrimitives, LittleEndianAndShortReads) {
  wv::ByteWriter w;
  w.WriteInt(-2);
  w.WriteFloat(1.5f);
  w.WriteU16(0x1234);
  EXPECT_EQ(Bytes(w.bytes().begin(), w.bytes().begin() + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  wv::ByteReader r(w.bytes());
  EXPECT_EQ(r.ReadInt(), -2);
  EXPECT_EQ(r.ReadFloat(), 1.5f);
  try {
    // The int and the float used eight of the ten bytes, so two are left where four are needed.
    // They must still be there for the ReadU16 below.
    r.ReadU32();
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
  }
  EXPECT_EQ(r.Position(), 8u);  // a failed read consumes nothing
  EXPECT_EQ(r.ReadU16(), 0x1234);
}

TEST(ArchiveObjects, TagForms) {
  Classes();
  // null
  {
    const Bytes bytes = B().u16(0).bytes;
    wv::Archive ar(bytes, Classes());
    EXPECT_EQ(ar.ReadObject(&TestNode::RuntimeClass()), nullptr);
  }
  // New class record (index 1) + object (2) holding a second object of the class (0x8001 -> 3)
  // whose child is a back-reference to object 2; then a plain back-reference to 3 and both
  // 0x7FFF forms.
  {
    B b;
    // The tags nest: 0x8001 is the outer object's child, and the closing 2 is the inner object's
    // child. A set high bit means "new object of the class with this index", a clear one means
    // "object already read".
    b.cls("TestNode").u32(10).u16(0x8001).u32(20).u16(2);
    b.u16(3);                                      // back-reference to the inner object
    // In the big form the class flag moves to bit 31, so 0x80000001 is again class 1. The object's
    // data follows as usual: value 30 and a null child.
    b.u16(0x7FFF).u32(0x80000001).u32(30).u16(0);  // big class form: new object 4
    b.u16(0x7FFF).u32(4);                          // big object form
    b.u16(0x7FFF).u32(0);                          // big null
    wv::Archive ar(b.bytes, Classes());
    auto* outer = ar.ReadObjectOf<TestNode>();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->value, 10);
    ASSERT_NE(outer->child, nullptr);
    EXPECT_EQ(outer->child->value, 20);
    EXPECT_EQ(outer->child->child, outer);  // refers back to an object still being read
    // A back-reference must give the same pointer, not a second copy of the object.
    EXPECT_EQ(ar.ReadObjectOf<TestNode>(), outer->child);
    auto* big = ar.ReadObjectOf<TestNode>();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->value, 30);
    EXPECT_EQ(ar.ReadObjectOf<TestNode>(), big);
    EXPECT_EQ(ar.ReadObjectOf<TestNode>(), nullptr);
    EXPECT_EQ(ar.Remaining(), 0u);
  }
}

TEST(ArchiveObjects, ErrorCauses) {
  const wv::ClassRecord* node = &TestNode::RuntimeClass();
  const wv::ClassRecord* derived = &TestDerived::RuntimeClass();
  const wv::ClassRecord* versioned = &TestVersioned::RuntimeClass();
  struct Case {
    const char* what;
    Bytes bytes;
    const wv::ClassRecord* requested;
    int cause;
  };
  // In the cases that start with a full TestNode record, the record takes index 1 and its object
  // index 2. So 0x8002 asks for a class where an object stands, and a plain 1 asks for an object
  // where a class record stands. A schema of 0x8001 passes as 1 because its top bit is dropped,
  // while 2 differs from TestNode's 1 and is refused.
  const std::vector<Case> cases = {
      {"reference to an index not yet read", B().u16(1).bytes, node, wv::kArchiveBadIndex},
      {"class index 0", B().u16(0x8000).bytes, node, wv::kArchiveBadIndex},
      {"class index not yet read", B().u16(0x8005).bytes, node, wv::kArchiveBadIndex},
      {"class index naming an object", B().cls("TestNode").u32(1).u16(0x8002).bytes, nullptr,
       wv::kArchiveBadIndex},
      {"object reference naming a class record", B().cls("TestNode").u32(1).u16(1).bytes, nullptr,
       wv::kArchiveBadIndex},
      {"big object index not yet read", B().u16(0x7FFF).u32(9).bytes, node, wv::kArchiveBadIndex},
      {"big class index 0", B().u16(0x7FFF).u32(0x80000000).bytes, node, wv::kArchiveBadIndex},
      {"unknown class", B().cls("NoSuchClass").bytes, nullptr, wv::kArchiveBadClass},
      {"name longer than 63", B().cls(std::string(64, 'x')).bytes, nullptr, wv::kArchiveBadClass},
      {"other class than asked", B().cls("TestVersioned").bytes, node, wv::kArchiveBadClass},
      {"base asked for derived slot", B().cls("TestNode").u32(1).u16(0).bytes, derived,
       wv::kArchiveBadClass},
      {"wrong schema, not versionable", B().cls("TestNode", 2).bytes, node, wv::kArchiveBadSchema},
      {"short data in the object", B().cls("TestNode").u16(1).bytes, node, wv::kArchiveEndOfFile},
      {"short class name", B().u16(0xFFFF).u16(1).u16(8).bytes, node, wv::kArchiveEndOfFile},
      {"no tag", B().bytes, node, wv::kArchiveEndOfFile},
      {"big tag cut short", B().u16(0x7FFF).u16(1).bytes, node, wv::kArchiveEndOfFile},
      // Accepted forms.
      {"derived in a base slot", B().cls("TestDerived").u32(1).u16(0).bytes, node, 0},
      {"schema flag bit masked", B().cls("TestNode", 0x8001).u32(1).u16(0).bytes, node, 0},
      {"versionable, other schema", B().cls("TestVersioned", 7).bytes, versioned, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CauseOf(c.bytes, c.requested), c.cause) << c.what;
}

TEST(ArchiveObjects, BackReferenceOfTheWrongClassIsRefused) {
  // The class record is index 1 and its object index 2, so the second tag refers to the object
  // just read. The first read accepts any class; the second must check an object that already
  // exists, not only new ones.
  const Bytes bytes = B().cls("TestVersioned").u16(2).bytes;
  wv::Archive ar(bytes, Classes());
  ASSERT_NE(ar.ReadObject(nullptr), nullptr);
  try {
    ar.ReadObject(&TestNode::RuntimeClass());
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveBadClass);
  }
}

TEST(ArchiveObjects, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  B b;
  b.cls("TestNode").u32(0);
  // Each pass adds a node as the child of the one before, and each level is a nested read. The
  // data stops before the last child's tag, so a reader without a depth limit could at best report
  // the end of the file, not the generic cause expected here.
  for (int i = 0; i < 100000; ++i) b.u16(0x8001).u32(0);
  EXPECT_EQ(CauseOf(b.bytes, nullptr), wv::kArchiveGeneric);
}

TEST(ArchiveObjects, OwnershipStaysWithTheArchiveUntilTaken) {
  const Bytes bytes = B().cls("TestNode").u32(1).u16(0x8001).u32(2).u16(0).bytes;
  // Declared outside the block so that the object outlives the archive it came from.
  std::unique_ptr<TestNode> taken;
  {
    wv::Archive ar(bytes, Classes());
    auto* outer = ar.ReadObjectOf<TestNode>();
    taken = ar.TakeObjectAs(outer);
    EXPECT_EQ(taken.get(), outer);
    EXPECT_EQ(ar.TakeObject(outer), nullptr);  // never handed out twice
    // The inner object is deleted with the archive (the leak checker watches).
  }
  // Only value may be read now: the child stayed with the archive and was deleted with it.
  EXPECT_EQ(taken->value, 1);
}

TEST(ArchiveDirection, ReadingAStoringArchiveAndWritingALoadingOne) {
  wv::Archive store(wv::Archive::StoreTag{}, u"chunk");
  store.WriteInt(7);
  store.WriteString(u"x");
  // Four bytes for the int, four for the wide prefix with its length byte, and two for the one
  // character.
  EXPECT_EQ(store.StoredBytes().size(), 4u + 4u + 2u);
  try {
    store.ReadInt();
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveWriteOnly);
    // The name given to the constructor travels with the error, so a message can say which archive
    // failed.
    EXPECT_EQ(e.file_name(), u"chunk");
  }
  const Bytes bytes{1, 2, 3, 4};
  wv::Archive load(bytes, Classes());
  try {
    load.WriteInt(1);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveReadOnly);
  }
}

TEST(MemoryFile, ReadsWritesAndSeeksWithinItsLength) {
  wv::MemoryFile file;
  file.Write("abcdef", 6);
  EXPECT_EQ(file.GetLength(), 6u);
  // Writing in the middle replaces bytes without inserting or cutting, so the length stays 6. A
  // seek past the end stops at the length, and a read there returns 0 rather than failing.
  EXPECT_EQ(file.Seek(2), 2u);
  file.Write("XY", 2);
  EXPECT_EQ(file.Seek(100), 6u);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 8), 0u);
  file.Seek(0);
  EXPECT_EQ(file.Read(buffer, 8), 6u);
  EXPECT_EQ(std::string(buffer, 6), "abXYef");
  // Detach hands the bytes over and leaves the file empty.
  const Bytes bytes = file.Detach();
  EXPECT_EQ(bytes.size(), 6u);
  EXPECT_EQ(file.GetLength(), 0u);
}

}  // namespace

}  // namespace archive_test
