// The Corlen compressor component, driven as a host would: through the
// component manager; its frames decoded by the decompressor component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "component_base/testing/ComponentTableCheck.h"
#include "corlen/component/CorComponentResources.h"
#include "corlen/component/CorCompressor.h"
#include "corlen/component/CorDecompressor.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

// Writes and reads in these tests name a property by class and id together. Setters go through
// 'KeyG', while the field and aspect values are read back and listened to through 'imco' under
// other ids.
constexpr OSType kImco = SVFourCC("imco"), kKeyG = SVFourCC("KeyG");

// Packs four characters with the first in the highest byte, so "crcn" becomes 0x6372636E. Each
// character goes through uint8_t first, because a signed char above 0x7F would otherwise smear
// ones over the higher bytes. The string must have four readable characters.
OSType fourCC(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The five subtypes that OpenBySubtype expects to open. Only 'cr4h' starts with its alpha
// undecided.
const OSType kProfiles[] = {SVFourCC("crch"), SVFourCC("crcn"), SVFourCC("crcs"), SVFourCC("crco"),
                            SVFourCC("cr4h")};

// Every source type preCompress asks for.
const OSType kWantedSources[] = {kCorPixelARGB, kCorPixel2vuy, kCorPixelR10k, kCorPixelB64a, kCorPixelN302,
                                 kCorPixelR210, kCorPixelR408, kCorPixelR4fl, kCorPixelV210, kCorPixelV216,
                                 kCorPixelV408, kCorPixelY408, kCorPixelY416, kCorPixelYuvs};

// Picks the lower PSNR floor in EverySourceEncodesUnderEveryProfile. The 4:4:4:4 types such as
// kCorPixelR408 and kCorPixelR4fl are not counted here and must meet the higher floor.
bool rgbFormat(OSType f) {
  return f == kCorPixelARGB || f == kCorPixelB64a || f == kCorPixelR10k || f == kCorPixelR210 ||
         f == kCorPixelN302;
}

// Counts notifications and keeps the class and id of the latest one. The callback is a plain
// static function, so the object to update travels in refCon; registering the same proc with two
// Listener objects keeps their counts apart.
struct Listener {
  int calls = 0;
  OSType lastClass = 0, lastID = 0;
  static int32_t proc(SVComponentInstance, OSType propClass, OSType propID, void* refCon) {
    Listener* l = static_cast<Listener*>(refCon);
    ++l->calls;
    l->lastClass = propClass;
    l->lastID = propID;
    return 0;
  }
};

struct FlushLog {
  int calls = 0;
  // Starts at -1 so that a procedure that was never called differs from one called with zero
  // bytes.
  int32_t bytes = -1;
  // Returned to the component by proc, so a test can make the flush fail by setting it to a
  // nonzero status.
  int32_t answer = 0;
  static int32_t proc(void* data, int32_t bytes, void* refCon) {
    FlushLog* l = static_cast<FlushLog*>(refCon);
    ++l->calls;
    l->bytes = bytes;
    return l->answer;
  }
};

class CorCompressorTest : public testing::Test {
 protected:
  // The state reset here is shared by the whole process. Both first-open flags must be cleared for
  // each test: the vector unit check runs only until it has passed once, so without the reset
  // FirstOpenNeedsTheVectorUnit would depend on which tests ran earlier.
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
    CorResetSystemVersionCacheForTesting();
    CorCompressor::resetFirstOpenForTesting();
    CorDecompressor::resetFirstOpenForTesting();
    CorSetVectorUnitQueryForTesting(nullptr);
    resources = CorMakeComponentResources();
  }
  // Closes what openType recorded, then requires that no instance, handle or listener collection
  // is left, so a leak in any test fails that test. The counts are read before SVResetForTesting,
  // and the vector query is put back because a test may leave a failing one installed.
  void TearDown() override {
    for (SVComponentInstance i : open) SVCloseComponent(i);
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    EXPECT_EQ(HVCountLiveListenerCollections(), 0);
    CorSetVectorUnitQueryForTesting(nullptr);
    SVResetForTesting();
  }

  // Registers a component and opens it. A successful instance belongs to the fixture from then on
  // and is closed in TearDown, so a test must not close it itself. A failed open is not recorded,
  // which lets tests pass subtypes that are meant to be refused.
  int32_t openType(OSType type, OSType subtype, SVComponentEntry entry, SVComponentInstance* instance) {
    SVComponent c = SVRegisterComponent({type, subtype, SVFourCC("vrn0"), 0, 0}, entry, resources);
    const int32_t status = SVOpenComponent(c, instance);
    if (status == 0) open.push_back(*instance);
    return status;
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed open is
  // therefore reported here, but the test goes on with the returned value.
  SVComponentInstance openCompressor(OSType subtype) {
    SVComponentInstance i = nullptr;
    EXPECT_EQ(openType(kHVCompressorComponentType, subtype, CorCompressorComponentDispatch, &i), 0);
    return i;
  }
  SVComponentInstance openDecompressor(OSType subtype) {
    SVComponentInstance i = nullptr;
    EXPECT_EQ(openType(kHVDecompressorComponentType, subtype, CorDecompressorComponentDispatch, &i), 0);
    return i;
  }
  // The instance storage is the C++ object itself, which lets tests look at settings and tables
  // that no selector returns. The cast is unchecked: pass only instances from the compressor
  // dispatch, and only while they are open.
  static CorCompressor* objectOf(SVComponentInstance i) {
    return static_cast<CorCompressor*>(SVGetComponentInstanceStorage(i));
  }

  std::shared_ptr<SVResourceTable> resources;
  std::vector<SVComponentInstance> open;
};

int32_t setProperty(SVComponentInstance i, OSType c, OSType id, uint32_t size, const void* value) {
  return SVCallComponentSelector(i, kHVSetComponentPropertySelect, c, id, size, value);
}
// For the one-byte 'KeyG' properties. The address passed is that of the parameter, so it is good
// only during the call.
int32_t setByte(SVComponentInstance i, const char* id, uint8_t value) {
  return setProperty(i, kKeyG, fourCC(id), 1, &value);
}

// One frame through preCompress and bandCompress.
struct Compressed {
  int32_t status = 0;
  std::vector<uint8_t> frame;
  HVImageDescription desc;
  // Tests read the plain results from here: dataSize, similarity and wantedSourcePixelType. The
  // description and the frame bytes are taken from desc and frame.
  HVCompressParams params;
  HVCodecCapabilities caps;
};

// Describes the pixels of a CorSourceWithTruth without copying them, so the source must outlive
// the map. Tests change the public map afterwards to try odd bounds, row lengths and gammas.
struct SourceMap {
  HVPixMap map;
  // The default of -1 leads to neither a gamma table nor a gamma tag, as GammaPaths shows. A value
  // of 0 would instead bring in the system's default gamma.
  explicit SourceMap(CorSourceWithTruth& s, OSType format, int32_t width, int32_t height,
                     SVFixed gamma = -1) {
    map.baseAddr = s.source.bytes.data();
    map.rowBytes = int32_t(s.source.image.bytesPerRow);
    // The order is top, left, bottom, right, so height comes before width.
    map.bounds = {0, 0, int16_t(height), int16_t(width)};
    map.pixelFormat = format;
    map.gammaLevel = gamma;
  }
};

// Runs the calls in the order a host needs: preCompress, then the size query, then the band. A
// refusal by preCompress returns at once with an empty frame. A bufferSize below 0 declares
// exactly the needed size; 0 is passed on as 0, because the component gives it a meaning of its
// own.
Compressed compress(SVComponentInstance c, HVPixMap* map, int16_t depth = 24, int32_t bufferSize = -1,
                    HVFlushProcRecord flush = {}) {
  Compressed out;
  // The same for every profile; the profile under test comes from the opened instance.
  out.desc.cType = SVFourCC("crcn");
  out.desc.width = int16_t(map->bounds.right - map->bounds.left);
  out.desc.height = int16_t(map->bounds.bottom - map->bounds.top);
  out.desc.depth = depth;
  out.params.imageDescription = &out.desc;
  out.params.sourcePixMap = map;
  out.params.capabilities = &out.caps;
  out.status = SVCallComponentSelector(c, kHVImageCodecPreCompressSelect, &out.params);
  if (out.status != 0) return out;
  int32_t needed = 0;
  EXPECT_EQ(SVCallComponentSelector(c, kHVImageCodecGetMaxCompressionSizeSelect, map, &map->bounds,
                                    int16_t(24), uint32_t(1023), &needed),
            0);
  // Allocates the full needed size even when the test declares a smaller bufferSize, so a refusal
  // comes from the declared number. At least one byte keeps data() usable if the query failed and
  // left needed at 0.
  out.frame.assign(size_t(std::max(needed, 1)), 0);
  out.params.data = out.frame.data();
  out.params.bufferSize = bufferSize < 0 ? needed : bufferSize;
  out.params.flushProcRecord = flush;
  out.status = SVCallComponentSelector(c, kHVImageCodecBandCompressSelect, &out.params);
  // Trims the frame to what was written. After a failure dataSize is not relied on and the frame
  // keeps its full length.
  if (out.status == 0) out.frame.resize(size_t(out.params.dataSize));
  return out;
}

// Decodes a frame through the decompressor component into '2vuy'.
std::vector<uint8_t> decompressTo2vuy(SVComponentInstance d, const Compressed& c, int32_t width,
                                      int32_t height, int32_t* status) {
  const int32_t rowBytes = width * 2;
  // The fill makes untouched pixels visible: a row the decoder skipped would read as luma 165 and
  // pull the PSNR down.
  std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height), 0xA5);
  // A copy, because the parameters take a pointer to a description that can be changed and the
  // caller's result is const.
  HVImageDescription desc = c.desc;
  HVPixMap map;
  map.baseAddr = pixels.data();
  map.rowBytes = rowBytes;
  map.bounds = {0, 0, int16_t(height), int16_t(width)};
  map.pixelFormat = kCorPixel2vuy;
  HVCodecCapabilities caps;
  HVDecompressParams params;
  params.imageDescription = &desc;
  params.data = c.frame.data();
  params.bufferSize = int32_t(c.frame.size());
  params.destinationPixMap = &map;
  params.destinationRect = map.bounds;
  params.accuracy = 1024;
  params.capabilities = &caps;
  *status = SVCallComponentSelector(d, kHVImageCodecPreDecompressSelect, &params);
  // The band runs only after a successful preDecompress, so *status holds the first failure or the
  // result of the band.
  if (*status == 0) *status = SVCallComponentSelector(d, kHVImageCodecBandDecompressSelect, &params);
  return pixels;
}

// Compares luma only; errors in chroma or alpha do not show up here.
double lumaPsnr(const CorSourceWithTruth& s, const std::vector<uint8_t>& pixels, int32_t width,
                int32_t height) {
  double sse = 0;
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x) {
      // '2vuy' stores chroma in the even bytes and luma in the odd ones. For width 96, row 1 and
      // column 3 the byte is 192 + 6 + 1 = 199, while the true luma is packed one value per pixel
      // at 96 + 3 = 99.
      const double d = pixels[size_t(r) * size_t(width) * 2 + size_t(x) * 2 + 1] - s.y[size_t(r) * width + x];
      sse += d * d;
    }
  return CorPsnrOf(sse, double(width) * height);
}

TEST_F(CorCompressorTest, SelectorTableMatchesTheLayouts) {
  // The table check returns the selectors that have a handler. Adding or removing one in
  // kSelectorTable means changing the expected list too.
  const std::vector<int16_t> handled = ComponentCheckTableLayouts(CorCompressor::kSelectorTable);
  const std::vector<int16_t> expected = {-15,  -14,  -13,  -12,  -11,  -4,   -3,   -2,
                                         -1,   0x00, 0x01, 0x02, 0x03, 0x04, 0x0B, 0x0C,
                                         0x0D, 0x1A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33};
  EXPECT_EQ(handled, expected);
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  // Samples of selectors absent from the list above, including the gap from -10 to -5. They must
  // answer with the bad-selector status and not reach a handler.
  for (int16_t s : {-10, -9, -8, -7, -6, -5, 0x05, 0x10, 0x42, 0x43, 0x200})
    EXPECT_EQ(SVCallComponentSelector(i, s), kSVBadComponentSelector) << s;
  EXPECT_EQ(SVCallComponentVersion(i), 0x20107);
  EXPECT_EQ(SVCallComponentCanDo(i, 0x04), 1);
  EXPECT_EQ(SVCallComponentCanDo(i, 0x05), 0);
  // The starting values differ from the expected answers, so an output that was never written
  // fails the checks: spatial must rise from 0 to 1023 and temporal must drop from 9 to 0.
  uint32_t spatial = 0, temporal = 9, time = 9;
  HVPixMap map;
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetCompressionTimeSelect, &map, &map.bounds, int16_t(24),
                                    &spatial, &temporal, &time),
            0);
  EXPECT_EQ(spatial, 1023u);
  EXPECT_EQ(temporal, 0u);
}

TEST_F(CorCompressorTest, OpenBySubtype) {
  struct Row {
    const char* subtype;
    int32_t status;
    int32_t codecInfoID;
    // 255 means no alpha and 1 means alpha. The 0 that 'cr4h' starts with means undecided, and the
    // first band settles it from the image depth.
    uint8_t alphaState;
  } rows[] = {{"crch", 0, 257, 255}, {"crcn", 0, 258, 255}, {"crcs", 0, 259, 255}, {"crco", 0, 260, 255},
              {"cr4h", 0, 261, 0},   {"cr4x", -2005, 0, 0}, {"avc1", -2005, 0, 0}};
  for (const Row& row : rows) {
    SVComponentInstance i = nullptr;
    ASSERT_EQ(openType(kHVCompressorComponentType, fourCC(row.subtype), CorCompressorComponentDispatch, &i),
              row.status)
        << row.subtype;
    if (row.status != 0) continue;
    EXPECT_EQ(objectOf(i)->codecInfoID, row.codecInfoID);
    EXPECT_EQ(objectOf(i)->settings.alphaState, row.alphaState);
    // Code 1 is the default: an RGB source with another gamma is converted to 2.2. Code 2 tags the
    // description instead; see GammaPaths.
    EXPECT_EQ(objectOf(i)->settings.gammaCode, 1);
    HVCodecInfo info;
    EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetCodecInfoSelect, &info), 0);
  }
}

TEST_F(CorCompressorTest, FirstOpenNeedsTheVectorUnit) {
  // The query succeeds but reports zero, which stands for a machine without the unit. The failed
  // open must leave no instance behind and must not count as the first open, so the next attempt
  // checks again.
  CorSetVectorUnitQueryForTesting([](const char*, void* value, size_t* size) {
    std::memset(value, 0, *size);
    return 0;
  });
  SVComponentInstance i = nullptr;
  EXPECT_EQ(openType(kHVCompressorComponentType, SVFourCC("crcn"), CorCompressorComponentDispatch, &i),
            -2097);
  EXPECT_EQ(SVCountOpenInstances(), 0);
  CorSetVectorUnitQueryForTesting(nullptr);
  EXPECT_EQ(openType(kHVCompressorComponentType, SVFourCC("crcn"), CorCompressorComponentDispatch, &i), 0);
  // Checked only until it passes once.
  CorSetVectorUnitQueryForTesting([](const char*, void*, size_t*) { return -1; });
  // The query now fails outright, yet the open succeeds even for another subtype, since the check
  // passed in the open before it.
  EXPECT_EQ(openType(kHVCompressorComponentType, SVFourCC("crch"), CorCompressorComponentDispatch, &i), 0);
}

// In the flags, 2 marks a property that can be set and 8 one that can be read. 'enfi' and 'enpa'
// start at 0 because they have no value until 'KeyG' 'fiel' or 'pasp' is set.
TEST_F(CorCompressorTest, PropertyInfo) {
  SVComponentInstance i = openCompressor(SVFourCC("cr4h"));
  struct Row {
    const char* cls;
    const char* id;
    const char* type;
    uint32_t size, flags;
  } rows[] = {{"imco", "enfi", "fiel", 2, 0},  {"imco", "enpa", "pasp", 8, 0}, {"imco", "fiel", "fiel", 2, 8},
              {"KeyG", "alph", "bool", 1, 2},  {"KeyG", "csiz", "bool", 1, 2}, {"KeyG", "filt", "bool", 1, 2},
              {"KeyG", "gamm", "uin8", 1, 2},  {"KeyG", "ispr", "bool", 1, 8}, {"KeyG", "fiel", "fiel", 2, 2},
              {"KeyG", "nclc", "nclc", 10, 2}, {"KeyG", "pasp", "pasp", 8, 2}};
  for (const Row& row : rows) {
    OSType type = 0;
    // 99 is not an expected answer, so a flags value of 0 proves that the output was written.
    uint32_t size = 0, flags = 99;
    EXPECT_EQ(SVCallComponentSelector(i, kHVGetComponentPropertyInfoSelect, fourCC(row.cls), fourCC(row.id),
                                      &type, &size, &flags),
              0)
        << row.id;
    EXPECT_EQ(type, fourCC(row.type)) << row.id;
    EXPECT_EQ(size, row.size) << row.id;
    EXPECT_EQ(flags, row.flags) << row.id;
    // Null outputs are skipped.
    EXPECT_EQ(SVCallComponentSelector(i, kHVGetComponentPropertyInfoSelect, fourCC(row.cls), fourCC(row.id),
                                      nullptr, nullptr, nullptr),
              0);
  }
  // The first two pairs join a known class with an id that exists only in the other class, so the
  // lookup has to match both parts. The third has an unknown class.
  for (auto [cls, id] : {std::pair{"imco", "alph"}, {"KeyG", "enfi"}, {"abcd", "fiel"}})
    EXPECT_EQ(SVCallComponentSelector(i, kHVGetComponentPropertyInfoSelect, fourCC(cls), fourCC(id), nullptr,
                                      nullptr, nullptr),
              -2195);
  // Once set, 'enfi' and 'enpa' become readable.
  const uint8_t field[2] = {2, 14};
  const int32_t aspect[2] = {10, 11};
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, field), 0);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, aspect), 0);
  for (const char* id : {"enfi", "enpa"}) {
    uint32_t flags = 0;
    EXPECT_EQ(SVCallComponentSelector(i, kHVGetComponentPropertyInfoSelect, kImco, fourCC(id), nullptr,
                                      nullptr, &flags),
              0);
    EXPECT_EQ(flags, 8u) << id;
  }
}

TEST_F(CorCompressorTest, PropertyReadsAndWrites) {
  SVComponentInstance i = openCompressor(SVFourCC("cr4h"));
  CorCompressor* c = objectOf(i);
  // Leaves used null unless a test asks for it, which also exercises the optional output.
  auto get = [&](const char* cls, const char* id, uint32_t bufferSize, void* value,
                 uint32_t* used = nullptr) {
    return SVCallComponentSelector(i, kHVGetComponentPropertySelect, fourCC(cls), fourCC(id), bufferSize,
                                   value, used);
  };
  uint8_t buffer[16] = {};
  uint32_t used = 0;
  // Not yet set.
  EXPECT_EQ(get("imco", "enpa", 8, buffer), -2195);
  EXPECT_EQ(get("imco", "enfi", 2, buffer), -2195);
  // The field information is always readable as 'imco' 'fiel'.
  EXPECT_EQ(get("imco", "fiel", 16, buffer, &used), 0);
  EXPECT_EQ(used, 2u);
  // The default is one field with detail 0. It can be read here although 'enfi', the same
  // information, still answers -2195 because nobody has set it.
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(get("KeyG", "ispr", 1, buffer), 0);
  EXPECT_EQ(buffer[0], 1);
  // Set-only properties, wrong sizes, unknown properties and null values.
  for (const char* id : {"alph", "filt", "gamm", "fiel", "nclc", "pasp"})
    EXPECT_EQ(get("KeyG", id, 16, buffer), -2195);
  // A read buffer may be larger than the value, as with the 16 bytes above where used came back as
  // 2, but a smaller one is refused. Writes are stricter: the two bytes offered for the one-byte
  // 'csiz' below are refused as well.
  EXPECT_EQ(get("imco", "fiel", 1, buffer), -2184);
  EXPECT_EQ(get("KeyG", "none", 16, buffer), -2195);
  EXPECT_EQ(get("KeyG", "csiz", 1, nullptr), -50);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("csiz"), 1, nullptr), -50);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("csiz"), 2, buffer), -2184);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("none"), 1, buffer), -2195);
  // The refusals differ. 'enfi' and 'enpa' are known but read-only through 'imco' and give -2191,
  // while writing 'imco' 'fiel' or 'KeyG' 'ispr' is answered like an unknown property.
  EXPECT_EQ(setProperty(i, kImco, SVFourCC("enfi"), 2, buffer), -2191);
  EXPECT_EQ(setProperty(i, kImco, SVFourCC("enpa"), 8, buffer), -2191);
  EXPECT_EQ(setProperty(i, kImco, SVFourCC("fiel"), 2, buffer), -2195);
  EXPECT_EQ(setByte(i, "ispr", 0), -2195);

  // The write column.
  EXPECT_EQ(setByte(i, "csiz", 1), 0);
  EXPECT_EQ(c->constrainSize, 1);
  EXPECT_EQ(get("KeyG", "csiz", 1, buffer), 0);
  EXPECT_EQ(buffer[0], 1);
  // Any nonzero byte is stored as 1, so 7 does not survive as 7.
  EXPECT_EQ(setByte(i, "filt", 7), 0);
  EXPECT_EQ(c->settings.chromaFilter, 1);
  EXPECT_EQ(setByte(i, "filt", 0), 0);
  EXPECT_EQ(c->settings.chromaFilter, 0);
  EXPECT_EQ(setByte(i, "gamm", 2), 0);
  EXPECT_EQ(c->settings.gammaCode, 2);
  EXPECT_EQ(setByte(i, "alph", 3), 0);
  EXPECT_EQ(c->settings.alphaState, 1);
  // Clearing alpha stores 255, not 0. A 0 would mean undecided and let the first band turn alpha
  // on again for a 32-bit image.
  EXPECT_EQ(setByte(i, "alph", 0), 0);
  EXPECT_EQ(c->settings.alphaState, 255);

  // Four bytes of tag and three 16-bit values make 10 bytes, the size the property demands. The
  // calls pass 10 rather than sizeof, which alignment rounds up to 12.
  struct {
    OSType tag;
    uint16_t p, t, m;
  } color{SVFourCC("nclc"), 9, 16, 9};
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("nclc"), 10, &color), 0);
  EXPECT_EQ(c->settings.colorSet, 1);
  EXPECT_EQ(c->settings.primaries, 9);
  EXPECT_EQ(c->settings.transferFunction, 16);
  EXPECT_EQ(c->settings.matrix, 9);
  // With the wrong tag the whole record is refused. The primaries stay at 9 although 1 was
  // offered, so a refused write changes nothing.
  color.tag = SVFourCC("prof");
  color.p = 1;
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("nclc"), 10, &color), -50);
  EXPECT_EQ(c->settings.primaries, 9);

  const int32_t aspect[2] = {40, 33};
  // Written as 'KeyG' 'pasp' and read back as 'imco' 'enpa': two names for one value.
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, aspect), 0);
  int32_t read[2] = {};
  EXPECT_EQ(get("imco", "enpa", 8, read, &used), 0);
  EXPECT_EQ(used, 8u);
  EXPECT_EQ(read[0], 40);
  EXPECT_EQ(read[1], 33);
  const uint8_t field[2] = {2, 9};
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, field), 0);
  EXPECT_EQ(get("imco", "enfi", 2, buffer), 0);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1], 9);
}

TEST_F(CorCompressorTest, AlphaPropertyOnlyCountsForThe4444Family) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  // The write reports success but has no effect, so a host can send the same settings to every
  // profile. The state stays at 255.
  EXPECT_EQ(setByte(i, "alph", 1), 0);
  EXPECT_EQ(objectOf(i)->settings.alphaState, 255);
}

TEST_F(CorCompressorTest, ListenersHearOfChangedValuesOnce) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  Listener field, aspect;
  EXPECT_EQ(SVCallComponentSelector(i, kHVAddComponentPropertyListenerSelect, kImco, SVFourCC("enfi"),
                                    &Listener::proc, &field),
            0);
  EXPECT_EQ(SVCallComponentSelector(i, kHVAddComponentPropertyListenerSelect, kImco, SVFourCC("enpa"),
                                    &Listener::proc, &aspect),
            0);
  // Only the 'imco' names can be listened to, and 'imco' 'fiel' cannot even though it can be read.
  // Both attempts reuse the field listener, so a registration made by mistake would raise its
  // counts below.
  EXPECT_EQ(SVCallComponentSelector(i, kHVAddComponentPropertyListenerSelect, kKeyG, SVFourCC("enfi"),
                                    &Listener::proc, &field),
            -2195);
  EXPECT_EQ(SVCallComponentSelector(i, kHVAddComponentPropertyListenerSelect, kImco, SVFourCC("fiel"),
                                    &Listener::proc, &field),
            -2195);

  // The first value counts as a change even when it equals the default.
  const uint8_t progressive[2] = {1, 0}, interlaced[2] = {2, 14};
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, progressive), 0);
  EXPECT_EQ(field.calls, 1);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, interlaced), 0);
  // The repeated value must stay silent: one call for progressive and one for interlaced make two.
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, interlaced), 0);
  EXPECT_EQ(field.calls, 2);
  EXPECT_EQ(field.lastClass, kImco);
  EXPECT_EQ(field.lastID, SVFourCC("enfi"));
  EXPECT_EQ(aspect.calls, 0);

  const int32_t square[2] = {1, 1}, wide[2] = {4, 3};
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, wide), 0);
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, wide), 0);
  EXPECT_EQ(aspect.calls, 1);
  EXPECT_EQ(aspect.lastID, SVFourCC("enpa"));
  // Going back to 1:1 is a change from 4:3 and is reported like any other.
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, square), 0);
  EXPECT_EQ(aspect.calls, 2);

  // Settings that change the fields reach the same listeners.
  CorCompressorSettings next = objectOf(i)->settings;
  next.fieldCount = 1;
  next.fieldDetail = 0;
  uint8_t record[kCorSettingsRecordSize];
  CorWriteSettingsRecord(next, record);
  SVHandle h = SVNewHandle(sizeof(record));
  std::memcpy(SVHandleData(h), record, sizeof(record));
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecSetSettingsSelect, h), 0);
  // The test made the handle and disposes of it after the call; TearDown counts live handles.
  SVDisposeHandle(h);
  EXPECT_EQ(field.calls, 3);

  EXPECT_EQ(SVCallComponentSelector(i, kHVRemoveComponentPropertyListenerSelect, kImco, SVFourCC("enfi"),
                                    &Listener::proc, &field),
            0);
  // A real change, from one field to two, so the unchanged count shows that the listener was
  // removed and not merely that the value stayed the same.
  EXPECT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, interlaced), 0);
  EXPECT_EQ(field.calls, 3);
}

TEST_F(CorCompressorTest, RemovingWithoutACollectionAnswersZero) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  Listener l;
  // Nothing was ever added on this instance. Removal still answers 0 for a property that can be
  // listened to, and the check at the end shows that it creates no collection on the way. 'csiz'
  // cannot be listened to and is refused even so.
  EXPECT_EQ(SVCallComponentSelector(i, kHVRemoveComponentPropertyListenerSelect, kImco, SVFourCC("enpa"),
                                    &Listener::proc, &l),
            0);
  EXPECT_EQ(SVCallComponentSelector(i, kHVRemoveComponentPropertyListenerSelect, kImco, SVFourCC("csiz"),
                                    &Listener::proc, &l),
            -2195);
  EXPECT_EQ(HVCountLiveListenerCollections(), 0);
}

TEST_F(CorCompressorTest, MaxCompressionSize) {
  struct Row {
    const char* profile;
    OSType format;
    int16_t width, height;
    bool constrain;
  } rows[] = {{"crcn", kCorPixel2vuy, 1920, 1080, false}, {"crcn", kCorPixel2vuy, 1920, 1080, true},
              {"crch", kCorPixelB64a, 720, 486, false},   {"cr4h", kCorPixelB64a, 1920, 1080, false},
              {"cr4h", kCorPixelARGB, 721, 30, false},    {"cr4h", kCorPixelARGB, 721, 30, true}};
  for (const Row& row : rows) {
    SVComponentInstance i = openCompressor(fourCC(row.profile));
    ASSERT_EQ(setByte(i, "csiz", row.constrain ? 1 : 0), 0);
    HVPixMap map;
    // Only the pixel format is filled in: the size follows from the format and the rectangle, with
    // no pixels needed.
    map.pixelFormat = row.format;
    const HVRect rect{0, 0, row.height, row.width};
    const int64_t m = CorMaxFrameSize(fourCC(row.profile), row.width * row.height, row.format);
    int64_t expected = m;
    // The constrained size takes precedence and drops the 'cr4h' addition. Otherwise 'cr4h' adds
    // 48 bytes per row for each 16-pixel block, with a partial block counted whole: width 721
    // gives 46 blocks, so 30 rows add 46 * 48 * 30 = 66240 bytes.
    if (row.constrain)
      expected = m * 8 / 9;
    else if (fourCC(row.profile) == SVFourCC("cr4h"))
      expected = m + int64_t((row.width + 15) / 16) * 48 * row.height;
    int32_t size = 0;
    EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetMaxCompressionSizeSelect, &map, &rect, int16_t(24),
                                      uint32_t(0), &size),
              0);
    EXPECT_EQ(size, expected) << row.profile << " " << row.width;
    EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetMaxCompressionSizeSelect, &map, &rect, int16_t(24),
                                      uint32_t(0), nullptr),
              -50);
    EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetMaxCompressionSizeSelect, &map, nullptr, int16_t(24),
                                      uint32_t(0), &size),
              -50);
  }
}

TEST_F(CorCompressorTest, PreCompressAsksForAFetchableSource) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  // Types the encoder can fetch are asked for as given. Others, including an unset format of 0,
  // are answered with kCorPixelARGB, which leaves the conversion to the host.
  struct Row {
    OSType given, wanted;
  } rows[] = {{kCorPixelARGB, kCorPixelARGB}, {kCorPixel2vuy, kCorPixel2vuy}, {kCorPixelR10k, kCorPixelR10k},
              {kCorPixelB64a, kCorPixelB64a}, {kCorPixelN302, kCorPixelN302}, {kCorPixelR210, kCorPixelR210},
              {kCorPixelR408, kCorPixelR408}, {kCorPixelR4fl, kCorPixelR4fl}, {kCorPixelV210, kCorPixelV210},
              {kCorPixelV216, kCorPixelV216}, {kCorPixelV408, kCorPixelV408}, {kCorPixelY408, kCorPixelY408},
              {kCorPixelY416, kCorPixelY416}, {kCorPixelYuvs, kCorPixelYuvs}, {kCorPixelL302, kCorPixelARGB},
              {kCorPixelBGRA, kCorPixelARGB}, {kCorPixelW216, kCorPixelARGB}, {0, kCorPixelARGB}};
  for (const Row& row : rows) {
    HVPixMap map;
    map.pixelFormat = row.given;
    // The top is not 0 on purpose. The band must equal the height, 58 - 10 = 48, and not the
    // bottom edge.
    map.bounds = {10, 0, 58, 64};
    HVImageDescription desc;
    HVCodecCapabilities caps;
    // Filled with stray bits to show that preCompress clears the flags instead of adding to them.
    caps.flags = 0x77;
    HVCompressParams params;
    params.imageDescription = &desc;
    params.sourcePixMap = &map;
    params.capabilities = &caps;
    ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecPreCompressSelect, &params), 0);
    EXPECT_EQ(params.wantedSourcePixelType, row.wanted) << row.given;
    EXPECT_EQ(caps.flags, 0);
    EXPECT_EQ(caps.bandMin, 48);
    EXPECT_EQ(caps.bandInc, 48);
    EXPECT_TRUE(desc.extensions.empty());
    EXPECT_NE(objectOf(i)->encoder, nullptr);
  }
}

TEST_F(CorCompressorTest, PreCompressWritesTheSetExtensionsInOrder) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  const uint8_t field[2] = {2, 14};
  const int32_t aspect[2] = {10, 11};
  struct {
    OSType tag;
    uint16_t p, t, m;
  } color{SVFourCC("nclc"), 1, 1, 1};
  // Set in the order field, colour, aspect, while the extensions must come out as aspect, colour,
  // field. The order is thus fixed by preCompress and not by the host's calls.
  ASSERT_EQ(setProperty(i, kKeyG, SVFourCC("fiel"), 2, field), 0);
  ASSERT_EQ(setProperty(i, kKeyG, SVFourCC("nclc"), 10, &color), 0);
  ASSERT_EQ(setProperty(i, kKeyG, SVFourCC("pasp"), 8, aspect), 0);
  HVPixMap map;
  map.pixelFormat = kCorPixel2vuy;
  map.bounds = {0, 0, 16, 16};
  HVImageDescription desc;
  HVCodecCapabilities caps;
  HVCompressParams params;
  params.imageDescription = &desc;
  params.sourcePixMap = &map;
  params.capabilities = &caps;
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecPreCompressSelect, &params), 0);
  ASSERT_EQ(desc.extensions.size(), 3u);
  EXPECT_EQ(desc.extensions[0].type, SVFourCC("pasp"));
  // Extension values are big-endian whatever the host: 10 becomes 0, 0, 0, 10. The colour values
  // are 16-bit and follow their 'nclc' tag.
  EXPECT_EQ(desc.extensions[0].bytes, (std::vector<uint8_t>{0, 0, 0, 10, 0, 0, 0, 11}));
  EXPECT_EQ(desc.extensions[1].type, SVFourCC("colr"));
  EXPECT_EQ(desc.extensions[1].bytes, (std::vector<uint8_t>{'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(desc.extensions[2].type, SVFourCC("fiel"));
  EXPECT_EQ(desc.extensions[2].bytes, (std::vector<uint8_t>{2, 14}));
}

TEST_F(CorCompressorTest, RefusedSourcesAndPositions) {
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 96, 32);
  // The left edge must fall on a whole pixel group: an even column for 2vuy, yuvs and v216, a
  // multiple of 6 for v210, any column for y408. The 10-bit RGB types are refused by the 4:2:2
  // profiles tried here and accepted by 'cr4h'.
  struct Row {
    const char* profile;
    OSType format;
    int16_t left;
    int32_t status;
  } rows[] = {
      {"crcn", kCorPixelR210, 0, -8972}, {"crch", kCorPixelR10k, 0, -8972}, {"crco", kCorPixelN302, 0, -8972},
      {"cr4h", kCorPixelR210, 0, 0},     {"crcn", kCorPixel2vuy, 1, -8972}, {"crcn", kCorPixel2vuy, 2, 0},
      {"crcn", kCorPixelYuvs, 3, -8972}, {"crcn", kCorPixelV210, 3, -8972}, {"crcn", kCorPixelV210, 6, 0},
      {"crcn", kCorPixelV216, 1, -8972}, {"crcn", kCorPixelL302, 0, -8972}, {"cr4h", kCorPixelL302, 0, -8972},
      {"crcn", kCorPixelBGRA, 0, -8972}, {"crcn", kCorPixelY408, 5, 0}};
  for (const Row& row : rows) {
    SVComponentInstance i = openCompressor(fourCC(row.profile));
    // For these two types the pixels are made as ARGB, while the map still declares the type under
    // test. preCompress accepts both and asks for ARGB, so the -8972 comes from the band, when a
    // host sends the original type anyway.
    const OSType made =
        row.format == kCorPixelL302 || row.format == kCorPixelBGRA ? kCorPixelARGB : row.format;
    CorSourceWithTruth s = CorMakeAnySource(picture, made, 6);
    SourceMap source(s, row.format, 96, 32);
    source.map.bounds.left = row.left;
    // Each region is 48 wide within a 96-wide picture, so even the largest offset, 6, ends at
    // column 54 and stays inside the row.
    source.map.bounds.right = int16_t(row.left + 48);
    const Compressed c = compress(i, &source.map);
    EXPECT_EQ(c.status, row.status) << row.profile << " " << row.format << " left " << row.left;
  }
}

TEST_F(CorCompressorTest, SourceWithoutRowBytes) {
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  CorSourceWithTruth s = CorMakeAnySource(CorMakePicture(CorContent::Gradient, 32, 16), kCorPixel2vuy);
  SourceMap source(s, kCorPixel2vuy, 32, 16);
  // A row length of 0 is refused as a bad parameter; it is not worked out from the width.
  source.map.rowBytes = 0;
  EXPECT_EQ(compress(i, &source.map).status, -50);
}

TEST_F(CorCompressorTest, BufferSizesAndTheFlushProcedure) {
  CorSourceWithTruth s = CorMakeAnySource(CorMakePicture(CorContent::Texture, 96, 32), kCorPixel2vuy);
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  SourceMap source(s, kCorPixel2vuy, 96, 32);
  int32_t needed = 0;
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecGetMaxCompressionSizeSelect, &source.map,
                                    &source.map.bounds, int16_t(24), uint32_t(0), &needed),
            0);
  // Too small: -8960 without a flush procedure, -8966 with one.
  EXPECT_EQ(compress(i, &source.map, 24, needed - 1).status, -8960);
  FlushLog log;
  EXPECT_EQ(compress(i, &source.map, 24, needed - 1, {&FlushLog::proc, &log}).status, -8966);
  // A buffer that is too small is refused before anything is handed to the flush procedure.
  EXPECT_EQ(log.calls, 0);
  // A size of 0 means the needed size, but not with a flush procedure.
  EXPECT_EQ(compress(i, &source.map, 24, 0).status, 0);
  EXPECT_EQ(compress(i, &source.map, 24, 0, {&FlushLog::proc, &log}).status, -8966);
  EXPECT_EQ(log.calls, 0);
  Compressed ok = compress(i, &source.map, 24, -1, {&FlushLog::proc, &log});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(log.calls, 1);
  // The flush procedure receives the whole frame in one call, with the same size as dataSize.
  EXPECT_EQ(log.bytes, ok.params.dataSize);
  EXPECT_GT(ok.params.dataSize, 0);
  EXPECT_EQ(ok.params.similarity, 0);
  // The procedure's own error does not reach the host; it is replaced by -8966. The count of 2
  // shows that this time the procedure was reached, unlike in the size refusals above.
  log.answer = -36;
  EXPECT_EQ(compress(i, &source.map, 24, -1, {&FlushLog::proc, &log}).status, -8966);
  EXPECT_EQ(log.calls, 2);
}

// The constrained size: the buffer is exactly what getMaxCompressionSize
// answered, followed by an inaccessible page; a frame fits or is refused.
TEST_F(CorCompressorTest, ConstrainedBufferIsNeverOverrun) {
  for (const OSType profile : {SVFourCC("crch"), SVFourCC("cr4h")}) {
    for (const CorContent content : {CorContent::Noise, CorContent::Gradient}) {
      SVComponentInstance i = openCompressor(profile);
      ASSERT_EQ(setByte(i, "csiz", 1), 0);
      CorSourceWithTruth s = CorMakeAnySource(CorMakePicture(content, 96, 32, 7), kCorPixelY416);
      SourceMap source(s, kCorPixelY416, 96, 32);
      // Makes the calls itself instead of using compress(), which always allocates its own vector.
      // Here the frame must be written straight into the guarded buffer.
      Compressed c;
      c.desc.width = 96;
      c.desc.height = 32;
      // A depth of 32 makes 'cr4h' code alpha as well, which adds to what has to fit.
      c.desc.depth = 32;
      c.params.imageDescription = &c.desc;
      c.params.sourcePixMap = &source.map;
      c.params.capabilities = &c.caps;
      ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecPreCompressSelect, &c.params), 0);
      int32_t needed = 0;
      ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecGetMaxCompressionSizeSelect, &source.map,
                                        &source.map.bounds, int16_t(24), uint32_t(0), &needed),
                0);
      const int32_t m = CorMaxFrameSize(profile, 96 * 32, kCorPixelY416);
      EXPECT_EQ(needed, int64_t(m) * 8 / 9);
      CorGuardedBuffer buffer{size_t(needed)};
      c.params.data = buffer.data();
      c.params.bufferSize = needed;
      c.status = SVCallComponentSelector(i, kHVImageCodecBandCompressSelect, &c.params);
      // Both outcomes are allowed, since hard content may not fit in 8/9 of the maximum. What is
      // ruled out is any other status, or a write past the end, which would fault on the guard
      // page.
      ASSERT_TRUE(c.status == 0 || c.status == -8960) << c.status;
      if (c.status == 0) {
        EXPECT_LE(c.params.dataSize, needed);
        // Copied out because decompressTo2vuy reads the frame from the vector. Decoding it proves
        // that a frame that fitted is also complete.
        c.frame.assign(buffer.data(), buffer.data() + c.params.dataSize);
        int32_t decoded = -1;
        decompressTo2vuy(openDecompressor(profile), c, 96, 32, &decoded);
        EXPECT_EQ(decoded, 0);
      }
    }
  }
}

TEST_F(CorCompressorTest, AnEncoderFailureIsACodecError) {
  // Rows too short for a v210 picture of this width: the encoder refuses the
  // frame and the band answers -8960.
  SVComponentInstance i = openCompressor(SVFourCC("crcn"));
  CorSourceWithTruth s = CorMakeAnySource(CorMakePicture(CorContent::Gradient, 96, 16), kCorPixelV210);
  SourceMap source(s, kCorPixelV210, 96, 16);
  // v210 packs 6 pixels into 16 bytes, so 96 pixels need 256 bytes per row and 16 hold only the
  // first 6.
  source.map.rowBytes = 16;
  const Compressed c = compress(i, &source.map);
  EXPECT_EQ(c.status, -8960);
  EXPECT_EQ(c.params.similarity, 0);
}

TEST_F(CorCompressorTest, GammaPaths) {
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 32, 16);
  // Gammas are 16.16 fixed point: 0x1CCCC is just under 1.8, 0x23333 just under 2.2, and 0x28000
  // below is 2.5.
  const SVFixed g18 = 0x1CCCC, g22 = 0x23333;
  struct Row {
    OSType format;
    SVFixed gamma;
    int32_t gammaCode;
    int32_t systemMinor;
    // A table is expected only for an RGB source under code 1 whose gamma is not 2.2. A tag is
    // expected when the gamma is known but not converted, either because the code is 2 or because
    // the source is not RGB.
    bool table;
    bool tagged;
    double exponent;
    // The largest component value of the format, which is also the last index of the table: 255,
    // 1023 or 65535.
    int32_t top;
  } rows[] = {
      {kCorPixelARGB, g18, 1, 6, true, false, SVFix2X(g18) / 2.2, 255},
      {kCorPixelARGB, g18, 2, 6, false, true, 0, 0},
      {kCorPixelARGB, g22, 1, 6, false, false, 0, 0},
      {kCorPixelARGB, -1, 1, 6, false, false, 0, 0},
      {kCorPixelARGB, 0, 1, 6, false, false, 0, 0},           // default 2.2
      {kCorPixelARGB, 0, 1, 5, true, false, 1.8 / 2.2, 255},  // default 1.8
      {kCorPixelARGB, 0, 2, 5, false, false, 0, 0},           // an unknown gamma is not tagged
      {kCorPixelB64a, g18, 1, 6, true, false, SVFix2X(g18) / 2.2, 65535},
      {kCorPixelR10k, 0x28000, 1, 6, true, false, 2.5 / 2.2, 1023},
      {kCorPixel2vuy, g18, 1, 6, false, true, 0, 0},  // not an RGB source: tagged
  };
  for (const Row& row : rows) {
    SVSetSystemVersionForTesting(10, row.systemMinor, 0);
    // The version is cached, so the cache must be dropped after each change and before the
    // compressor uses it. With a map gamma of 0, minor version 5 means 1.8 and 6 means 2.2.
    CorResetSystemVersionCacheForTesting();
    // 'cr4h' is used for every row because the 4:2:2 profiles refuse R10k.
    SVComponentInstance i = openCompressor(SVFourCC("cr4h"));
    ASSERT_EQ(setByte(i, "gamm", uint8_t(row.gammaCode)), 0);
    CorSourceWithTruth s = CorMakeAnySource(picture, row.format, 6);
    SourceMap source(s, row.format, 32, 16, row.gamma);
    const Compressed c = compress(i, &source.map);
    ASSERT_EQ(c.status, 0) << row.format;
    CorCompressor* object = objectOf(i);
    EXPECT_EQ(object->gammaFloatTable != nullptr, row.table) << row.format << " " << row.gamma;
    if (row.table) {
      EXPECT_EQ(object->gammaTableFormat, row.format);
      const int32_t t = row.top;
      // Checks both ends and a few points between. For ARGB at gamma 1.8, entry 85 is 255 * (85 /
      // 255)^(1.8 / 2.2), about 103.8. The tolerance grows with the range: 0.0255 for 255 and
      // about 6.6 for 65535.
      for (int32_t k : {0, 1, t / 3, t / 2, t - 1, t}) {
        const double expected = t * std::pow(double(k) / t, row.exponent);
        EXPECT_NEAR(object->gammaFloatTable[k], expected, 1e-4 * t) << k;
      }
    }
    SVFixed tag = 0;
    const bool tagged =
        TRQImageDescriptionGetProperty(&c.desc, SVFourCC("idsc"), SVFourCC("gama"), 4, &tag, nullptr) == 0;
    EXPECT_EQ(tagged, row.tagged) << row.format << " " << row.gamma;
    if (tagged) {
      EXPECT_EQ(tag, row.gamma);
    }
  }
}

TEST_F(CorCompressorTest, GammaTableIsRebuiltOnlyForANewFormatOrGamma) {
  SVComponentInstance i = openCompressor(SVFourCC("cr4h"));
  const CorPicture picture = CorMakePicture(CorContent::Gradient, 32, 16);
  CorSourceWithTruth argb = CorMakeAnySource(picture, kCorPixelARGB, 6);
  SourceMap source(argb, kCorPixelARGB, 32, 16, 0x1CCCC);
  ASSERT_EQ(compress(i, &source.map).status, 0);
  CorCompressor* object = objectOf(i);
  const float* table = object->gammaFloatTable.get();
  // The gamma formula never yields a negative entry, so -1 is a marker that survives only if the
  // table was not computed again.
  object->gammaFloatTable[7] = -1;  // kept when nothing changes
  ASSERT_EQ(compress(i, &source.map).status, 0);
  EXPECT_EQ(object->gammaFloatTable[7], -1);
  source.map.gammaLevel = 0x28000;
  ASSERT_EQ(compress(i, &source.map).status, 0);
  // The marker is gone and entry 7 follows the new exponent, about 4.29.
  EXPECT_NEAR(object->gammaFloatTable[7], 255 * std::pow(7 / 255.0, 2.5 / 2.2), 1e-3);
  EXPECT_EQ(object->gammaFloatTable.get(), table);  // one allocation at the largest size
  EXPECT_DOUBLE_EQ(object->gammaTableValue, 2.5);
}

TEST_F(CorCompressorTest, AlphaIsDecidedAtTheFirstBand) {
  for (const int16_t depth : {int16_t(32), int16_t(24)}) {
    SVComponentInstance i = openCompressor(SVFourCC("cr4h"));
    CorSourceWithTruth s = CorMakeAnySource(CorMakePicture(CorContent::Gradient, 32, 16), kCorPixelY416);
    SourceMap source(s, kCorPixelY416, 32, 16);
    ASSERT_EQ(compress(i, &source.map, depth).status, 0);
    EXPECT_EQ(objectOf(i)->settings.alphaState, depth == 32 ? 1 : 255);
    // Kept for later frames whatever their depth.
    ASSERT_EQ(compress(i, &source.map, depth == 32 ? 24 : 32).status, 0);
    EXPECT_EQ(objectOf(i)->settings.alphaState, depth == 32 ? 1 : 255);
  }
}

// Every source type preCompress asks for, under every profile and both
// chroma-filter values, encodes (or is refused where the profile cannot take
// it), and the frame decodes through the decompressor close to the source.
TEST_F(CorCompressorTest, EverySourceEncodesUnderEveryProfile) {
  const int32_t w = 96, h = 32;
  const CorPicture picture = CorMakePicture(CorContent::Gradient, w, h);
  for (const OSType profile : kProfiles) {
    SVComponentInstance d = openDecompressor(profile);
    for (const uint8_t filter : {uint8_t(0), uint8_t(1)}) {
      // One compressor takes all the source types of a filter value in turn, and one decompressor
      // serves the whole profile, so state left over from the previous format would show up here
      // too.
      SVComponentInstance c = openCompressor(profile);
      ASSERT_EQ(setByte(c, "filt", filter), 0);
      for (const OSType format : kWantedSources) {
        CorSourceWithTruth s = CorMakeAnySource(picture, format, 6);
        SourceMap source(s, format, w, h);
        const Compressed out = compress(c, &source.map);
        // The three 10-bit RGB types need a profile that is not 4:2:2. Their refusal is checked
        // like any other result, and then the decoding is skipped because there is no frame.
        const bool refused =
            (format == kCorPixelR10k || format == kCorPixelR210 || format == kCorPixelN302) &&
            CorIs422Profile(profile);
        ASSERT_EQ(out.status, refused ? -8972 : 0) << profile << " " << format << " filter " << int(filter);
        if (refused) continue;
        EXPECT_EQ(out.params.wantedSourcePixelType, format);
        int32_t status = -1;
        const std::vector<uint8_t> pixels = decompressTo2vuy(d, out, w, h, &status);
        ASSERT_EQ(status, 0);
        const double psnr = lumaPsnr(s, pixels, w, h);
        // The floor is 34 dB for RGB sources and 38 dB for the rest, measured on luma against the
        // truth that was made with the source.
        EXPECT_GT(psnr, rgbFormat(format) ? 34.0 : 38.0)
            << profile << " " << format << " filter " << int(filter);
      }
    }
  }
}

}  // namespace
