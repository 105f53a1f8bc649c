// Basefold objects: counting, equality, number reads, collections, property
// lists and bundles.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/basefold/Basefold.h"

namespace {

// Samples the number of live objects before the test body and compares it afterwards, so a test
// passes only if it releases what it creates. A create call that returns null owes no release. An
// ASSERT that fails leaves the test early, before the releases, so a leak message may follow it as
// a side effect.
class BasefoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the count is taken: the main bundle stays alive once made, so the first
    // test to touch it would otherwise end above its starting count.
    BFBundleGetMainBundle();  // made once per process
    live_ = BFLiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked"; }
  int64_t live_ = 0;
};

TEST_F(BasefoldTest, RetainReleaseCountsLiveObjects) {
  BFStringRef s = BFStringCreateWithCString(kBFAllocatorDefault, "abc");
  EXPECT_EQ(BFLiveObjectCount(), live_ + 1);
  // A new object starts with one reference, owned by its creator. The retain below makes it two,
  // so it takes two releases to bring the live count back.
  EXPECT_EQ(BFGetRetainCount(s), 1);
  BFRetain(s);
  EXPECT_EQ(BFGetRetainCount(s), 2);
  BFRelease(s);
  BFRelease(s);
  EXPECT_EQ(BFLiveObjectCount(), live_);
  // Constants are shared and never counted.
  EXPECT_EQ(BFSTR("key"), BFSTR("key"));
  // Must change nothing: the next line still reads the text, and the constant was never retained
  // here.
  BFRelease(BFSTR("key"));
  EXPECT_STREQ(BFStringGetCStringPtr(BFSTR("key")), "key");
}

TEST_F(BasefoldTest, StringsFormatCompareAndCopyOut) {
  int marker = 0;
  BFStringRef s =
      BFStringCreateWithFormat(kBFAllocatorDefault, "<%s %p>", "Name", static_cast<void*>(&marker));
  char expected[64];
  // The text of %p differs between platforms, so the expected string comes from snprintf on the
  // same pointer instead of being spelled out.
  std::snprintf(expected, sizeof expected, "<Name %p>", static_cast<void*>(&marker));
  EXPECT_STREQ(BFStringGetCStringPtr(s), expected);
  char small[4];
  // Four bytes cannot hold even "<Name" and its terminator. The copy has to report failure, not
  // pass off a shortened text as success.
  EXPECT_FALSE(BFStringGetCString(s, small, sizeof small));
  char big[64];
  EXPECT_TRUE(BFStringGetCString(s, big, sizeof big));
  EXPECT_STREQ(big, expected);
  // A second object with the same characters, so equality has to look at content and not at
  // addresses.
  BFStringRef same = BFStringCreateWithCString(kBFAllocatorDefault, expected);
  EXPECT_TRUE(BFEqual(s, same));
  EXPECT_FALSE(BFEqual(s, BFSTR("other")));
  BFRelease(s);
  BFRelease(same);
}

// One number and what a 32-bit read of it should do. isFloat picks the type it is stored as, and
// as32 counts only when readsAs32 is true.
struct NumberCase {
  const char* name;
  double value;
  bool isFloat;
  bool readsAs32;
  int32_t as32;
};

TEST_F(BasefoldTest, NumbersReadAs32BitOnlyWhenExact) {
  // 4294967296 is 2 to the power 32, whose low 32 bits are all zero: a read that merely cut it
  // down would succeed with 0. 42.0 is stored as a float but is whole, so it reads; 1.5 would lose
  // its half, so it does not.
  const NumberCase cases[] = {
      {"small", 7, false, true, 7},
      {"negative", -12902, false, true, -12902},
      {"too large", 4294967296.0, false, false, 0},
      {"float whole", 42.0, true, true, 42},
      {"float fraction", 1.5, true, false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    BFNumberRef n;
    if (c.isFloat) {
      n = BFNumberCreate(kBFAllocatorDefault, kBFNumberFloat64Type, &c.value);
    } else {
      // Exact, since the table's non-float values are whole and far below the range where a double
      // skips integers.
      const int64_t v = int64_t(c.value);
      n = BFNumberCreate(kBFAllocatorDefault, kBFNumberSInt64Type, &v);
    }
    // No case expects -1, so finding it afterwards shows that a refused read left the output
    // untouched.
    int32_t out = -1;
    EXPECT_EQ(BFNumberGetValue(n, kBFNumberSInt32Type, &out), c.readsAs32);
    EXPECT_EQ(out, c.readsAs32 ? c.as32 : -1);
    BFRelease(n);
  }
  // A string is not a number.
  int32_t out = 0;
  // The cast silences the compiler, so the refusal has to come from the type the object itself
  // carries at run time.
  EXPECT_FALSE(BFNumberGetValue(reinterpret_cast<BFNumberRef>(BFSTR("1")), kBFNumberSInt32Type, &out));
}

TEST_F(BasefoldTest, ArrayCopiesAreDistinctAndEqual) {
  BFNumberRef a = BFNumberCreateSInt32(kBFAllocatorDefault, 1);
  BFNumberRef b = BFNumberCreateSInt32(kBFAllocatorDefault, 2);
  BFTypeRef values[] = {a, b};
  BFArrayRef array = BFArrayCreate(kBFAllocatorDefault, values, 2);
  // The array must hold references of its own: the creator's are gone from here on, yet the
  // elements are still compared below through both the array and its copy.
  BFRelease(a);
  BFRelease(b);
  BFArrayRef copy = BFArrayCreateCopy(kBFAllocatorDefault, array);
  EXPECT_NE(copy, array);
  EXPECT_TRUE(BFEqual(copy, array));
  EXPECT_EQ(BFArrayGetCount(copy), 2);
  // New objects with values 2 and 3, so the search has to compare values. An address comparison
  // would miss the 2.
  BFNumberRef two = BFNumberCreateSInt32(kBFAllocatorDefault, 2);
  BFNumberRef three = BFNumberCreateSInt32(kBFAllocatorDefault, 3);
  EXPECT_TRUE(BFArrayContainsValue(copy, two));
  EXPECT_FALSE(BFArrayContainsValue(copy, three));
  // Index 2 is one past the last element and gives null instead of reading beyond the end.
  EXPECT_EQ(BFArrayGetValueAtIndex(copy, 2), nullptr);
  BFRelease(two);
  BFRelease(three);
  BFRelease(array);
  BFRelease(copy);
}

TEST_F(BasefoldTest, DictionaryKeysCompareByContentAndKeepOrder) {
  // The 0 is no limit on the size, as two entries go in below and a third later.
  BFMutableDictionaryRef d = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  BFStringRef key = BFStringCreateWithCString(kBFAllocatorDefault, "Width");
  // This key is a string object separate from the constant "Width" used two lines on. Three sets
  // therefore leave two entries, and the replaced one keeps its first place, ahead of "Height".
  BFDictionarySetSInt32(d, key, 1920);
  BFDictionarySetSInt32(d, BFSTR("Height"), 1080);
  BFDictionarySetSInt32(d, BFSTR("Width"), 1440);  // replaces, by content
  int32_t v = 0;
  EXPECT_EQ(BFDictionaryGetCount(d), 2);
  EXPECT_TRUE(BFDictionaryGetSInt32(d, key, &v));
  EXPECT_EQ(v, 1440);
  BFTypeRef keys[2];
  // Null for the values asks for keys alone. The array has room for exactly the two entries
  // counted above, so this must run before "Name" is added. The keys are borrowed and not released
  // here.
  BFDictionaryGetKeysAndValues(d, keys, nullptr);
  EXPECT_TRUE(BFEqual(keys[0], BFSTR("Width")));
  EXPECT_TRUE(BFEqual(keys[1], BFSTR("Height")));
  BFDictionarySetValue(d, BFSTR("Name"), BFSTR("x"));
  // The key exists but holds a string, so the number read fails just as it would for a missing
  // key.
  EXPECT_FALSE(BFDictionaryGetSInt32(d, BFSTR("Name"), &v));
  BFDictionaryRef copy = BFDictionaryCreateCopy(kBFAllocatorDefault, d);
  EXPECT_TRUE(BFEqual(copy, d));
  BFRelease(copy);
  BFRelease(key);
  BFRelease(d);
}

TEST_F(BasefoldTest, InjectedCreationFailureHitsTheChosenType) {
  // The 1 is how many dictionary creations still succeed: the first works, the second returns
  // null, the third works again. The string made in between neither fails nor uses up the count.
  BFInjectCreationFailure(kBFDictionaryTypeID, 1);
  BFStringRef s = BFStringCreateWithCString(kBFAllocatorDefault, "not a dictionary");
  ASSERT_NE(s, nullptr);
  BFMutableDictionaryRef first = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(BFDictionaryCreateMutable(kBFAllocatorDefault, 0), nullptr);
  BFMutableDictionaryRef after = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  EXPECT_NE(after, nullptr);  // one shot
  BFRelease(s);
  BFRelease(first);
  BFRelease(after);
}

TEST_F(BasefoldTest, PropertyListRoundTrip) {
  BFMutableDictionaryRef d = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  // The ampersand and angle brackets are markup in XML, so they must be escaped on writing and
  // restored on reading for the final comparison to hold.
  BFDictionarySetValue(d, BFSTR("name"), BFSTR("Vosker & <co>"));
  BFDictionarySetSInt32(d, BFSTR("count"), -42);
  // One half is exact in binary, so writing it as text and reading it back cannot change it by
  // rounding.
  const double half = 0.5;
  BFNumberRef real = BFNumberCreate(kBFAllocatorDefault, kBFNumberFloat64Type, &half);
  BFDictionarySetValue(d, BFSTR("real"), real);
  BFDictionarySetValue(d, BFSTR("yes"), kBFBooleanTrue);
  // Includes a zero byte and 0xFF, so neither a terminator nor a text encoding can stand in for
  // the length. Five bytes make one full base64 group, AAEC, and a two-byte remainder, /xA, padded
  // with one equals sign.
  const uint8_t bytes[] = {0, 1, 2, 0xFF, 0x10};
  BFDataRef data = BFDataCreate(kBFAllocatorDefault, bytes, sizeof bytes);
  BFDictionarySetValue(d, BFSTR("data"), data);
  BFMutableArrayRef array = BFArrayCreateMutable(kBFAllocatorDefault, 0);
  BFArrayAppendValue(array, BFSTR("a"));
  BFArrayAppendValue(array, kBFBooleanFalse);
  BFDictionarySetValue(d, BFSTR("list"), array);

  BFDataRef xml = BFPropertyListCreateData(kBFAllocatorDefault, d);
  ASSERT_NE(xml, nullptr);
  const std::string text(reinterpret_cast<const char*>(BFDataGetBytePtr(xml)), size_t(BFDataGetLength(xml)));
  EXPECT_NE(text.find("<key>count</key>"), std::string::npos);
  EXPECT_NE(text.find("<integer>-42</integer>"), std::string::npos);
  EXPECT_NE(text.find("<data>AAEC/xA=</data>"), std::string::npos);  // base64 of the five bytes
  BFTypeRef back = BFPropertyListCreateWithData(kBFAllocatorDefault, xml);
  // Covers what the text searches leave out: the real, the booleans, the nested array and the
  // escaped string must all come back equal.
  EXPECT_TRUE(BFEqual(back, d));
  for (BFTypeRef o :
       {BFTypeRef(back), BFTypeRef(xml), BFTypeRef(array), BFTypeRef(data), BFTypeRef(real), BFTypeRef(d)})
    BFRelease(o);
}

TEST_F(BasefoldTest, DamagedPropertyListsAreRefused) {
  // In order: no text at all, a key without a value, a letter after the digits, a string where a
  // key belongs, a single base64 character (six bits, too few for a byte), a wrong root element,
  // and text that ends inside an open element.
  const char* inputs[] = {
      "",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><dict><string>a</string><string>b</string></dict></plist>",
      "<plist><data>A</data></plist>",
      "<notplist/>",
      "<plist><array><string>unterminated",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, reinterpret_cast<const uint8_t*>(input),
                                  BFIndex(std::strlen(input)));
    // Nothing is returned to release, so the count in TearDown also shows whether a container that
    // was half built when parsing stopped has been freed.
    EXPECT_EQ(BFPropertyListCreateWithData(kBFAllocatorDefault, data), nullptr);
    BFRelease(data);
  }
}

TEST_F(BasefoldTest, BundleReadsIdentifierAndExecutable) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("bundle-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // bundle reads it.
  std::ofstream(folder / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BFBundleIdentifier</key>"
         "<string>com.example.test</string><key>BFBundleExecutable</key><string>Test.so</string></dict></"
         "plist>";
  BFStringRef path = BFStringCreateWithCString(kBFAllocatorDefault, folder.c_str());
  BFURLRef url = BFURLCreateWithFileSystemPath(kBFAllocatorDefault, path, true);
  BFBundleRef bundle = BFBundleCreate(kBFAllocatorDefault, url);
  ASSERT_NE(bundle, nullptr);
  EXPECT_STREQ(BFStringGetCStringPtr(BFBundleGetIdentifier(bundle)), "com.example.test");
  // The URL and the path taken from it are owned here and released below, while the identifier
  // above is borrowed from the bundle.
  BFURLRef exe = BFBundleCopyExecutableURL(bundle);
  BFStringRef exePath = BFURLCopyFileSystemPath(exe);
  // Test.so is never created: the path is put together from the bundle folder and the name in
  // Info.plist, without needing the file.
  EXPECT_EQ(std::string(BFStringGetCStringPtr(exePath)), (folder / "Test.so").string());
  for (BFTypeRef o : {BFTypeRef(exePath), BFTypeRef(exe), BFTypeRef(bundle), BFTypeRef(url), BFTypeRef(path)})
    BFRelease(o);
  std::filesystem::remove_all(folder);

  // An Info.plist that is a folder, or missing, makes no bundle (and does
  // not throw out of the call).
  for (bool folderPlist : {true, false}) {
    SCOPED_TRACE(folderPlist ? "Info.plist is a folder" : "no Info.plist");
    std::filesystem::create_directories(folder);
    // A folder of that name satisfies a plain existence check but cannot be read as a file.
    if (folderPlist) std::filesystem::create_directories(folder / "Info.plist");
    BFStringRef text = BFStringCreateWithCString(kBFAllocatorDefault, folder.c_str());
    BFURLRef where = BFURLCreateWithFileSystemPath(kBFAllocatorDefault, text, true);
    EXPECT_EQ(BFBundleCreate(kBFAllocatorDefault, where), nullptr);
    BFRelease(where);
    BFRelease(text);
    std::filesystem::remove_all(folder);
  }

  // The main bundle is shared by the whole process, so the identifier is cleared again below to
  // keep it out of later tests.
  BFBundleSetMainBundleIdentifier("com.varnel.Host");
  EXPECT_STREQ(BFStringGetCStringPtr(BFBundleGetIdentifier(BFBundleGetMainBundle())), "com.varnel.Host");
  BFBundleSetMainBundleIdentifier(nullptr);
  EXPECT_EQ(BFBundleGetIdentifier(BFBundleGetMainBundle()), nullptr);
}

// A live bundle is found by its identifier until it is freed; its strings
// tables give the text of a key, the value given (or the key) otherwise.
TEST_F(BasefoldTest, BundleByIdentifierAndItsStringsTables) {
  const auto folder = std::filesystem::temp_directory_path() / ("strings-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "Resources");
  std::ofstream(folder / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
         "BFBundleIdentifier</key><string>com.example.strings</string></dict></plist>";
  std::ofstream(folder / "Resources" / "Names.strings")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>greeting</key><string>hello</string>"
         "<key>number</key><integer>3</integer></dict></plist>";
  BFStringRef path = BFStringCreateWithCString(kBFAllocatorDefault, folder.c_str());
  BFURLRef url = BFURLCreateWithFileSystemPath(kBFAllocatorDefault, path, true);
  BFStringRef id = BFStringCreateWithCString(kBFAllocatorDefault, "com.example.strings");
  // Not known yet: the lookup finds live bundles, and none has this identifier until the create
  // below.
  EXPECT_EQ(BFBundleGetBundleWithIdentifier(id), nullptr);
  BFBundleRef bundle = BFBundleCreate(kBFAllocatorDefault, url);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(BFBundleGetBundleWithIdentifier(id), bundle);
  // Looks up one key and returns the result as a std::string, copied before the releases because
  // the characters belong to the found object. A null value means no fallback, so the loop has to
  // skip it.
  auto text = [&](const char* key, const char* value, const char* table) {
    BFStringRef k = BFStringCreateWithCString(kBFAllocatorDefault, key);
    BFStringRef v = value ? BFStringCreateWithCString(kBFAllocatorDefault, value) : nullptr;
    BFStringRef t = BFStringCreateWithCString(kBFAllocatorDefault, table);
    BFStringRef found = BFBundleCopyLocalizedString(bundle, k, v, t);
    std::string result = found ? BFStringGetCStringPtr(found) : "(null)";
    for (BFTypeRef o : {BFTypeRef(found), BFTypeRef(k), BFTypeRef(v), BFTypeRef(t)})
      if (o) BFRelease(o);
    return result;
  };
  EXPECT_EQ(text("greeting", nullptr, "Names"), "hello");
  EXPECT_EQ(text("missing", "fallback", "Names"), "fallback");
  EXPECT_EQ(text("missing", nullptr, "Names"), "missing");
  EXPECT_EQ(text("number", nullptr, "Names"), "number");  // not a string
  // There is no Other.strings, and a missing table ends like a missing key: the key itself comes
  // back.
  EXPECT_EQ(text("greeting", nullptr, "Other"), "greeting");
  // This one release frees the bundle, so neither the earlier lookup nor the list it searches may
  // hold a counted reference.
  BFRelease(bundle);
  EXPECT_EQ(BFBundleGetBundleWithIdentifier(id), nullptr);
  for (BFTypeRef o : {BFTypeRef(id), BFTypeRef(url), BFTypeRef(path)}) BFRelease(o);
  std::filesystem::remove_all(folder);
}

}  // namespace
