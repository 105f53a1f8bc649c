// JPEG 2000 codestreams: the main-header reader on whole, commented, damaged
// and endless headers, and the picture coding a file's codestream refines.
#include <gtest/gtest.h>

#include "mxf_import/tests/MXImportTestSupport.h"

namespace MXImport {
namespace {

using namespace Testing;

void marker(Bytes& b, uint16_t code, const Bytes& body) {
  b.push_back(uint8_t(code >> 8));
  b.push_back(uint8_t(code));
  const size_t length = body.size() + 2;
  b.push_back(uint8_t(length >> 8));
  b.push_back(uint8_t(length));
  b.insert(b.end(), body.begin(), body.end());
}

// SOC, SIZ of three components of `depth` bits (Ssiz = depth - 1), an
// optional comment, COD with the wavelet transform (1: reversible 5-3), SOT.
Bytes codestream(uint8_t depth, uint8_t transform, bool comment = false) {
  Bytes b = {0xFF, 0x4F};
  Bytes siz(36, 0);
  siz[5] = 0x05;  // Xsiz 1280
  siz[4] = 0x00;
  siz[9] = 0xD0;  // Ysiz 720
  siz[8] = 0x02;
  siz[35] = 3;  // Csiz
  for (int c = 0; c < 3; ++c) {
    siz.push_back(uint8_t(depth - 1));
    siz.push_back(c == 0 ? 1 : 2);
    siz.push_back(1);
  }
  marker(b, 0xFF51, siz);
  if (comment) marker(b, 0xFF64, Bytes(300, 0x41));
  marker(b, 0xFF52, {0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0x04, 0x04, 0x00, transform});
  const Bytes sot = {0xFF, 0x90, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), sot.begin(), sot.end());
  b.insert(b.end(), 200, 0x77);
  return b;
}

struct Header {
  uint8_t depth;
  bool reversible;
};

Header readHeader(const Bytes& bytes, uint64_t limit) {
  MXMemoryStream s(bytes);
  s.seek(0);
  JPEG2000Header h;
  ::testing::internal::CaptureStderr();
  h.open(s, limit);
  ::testing::internal::GetCapturedStderr();
  return {h.componentBitDepth(0), h.isReversible()};
}

TEST(MXImportJpeg2000, MainHeaderGivesDepthAndTransform) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t depth;
    bool reversible;
  };
  Bytes noSoc = codestream(10, 1);
  noSoc[1] = 0x4E;
  Bytes shortLength = codestream(10, 1);
  shortLength[5] = 1;  // Lsiz 1
  Bytes cutSiz = codestream(10, 1);
  cutSiz.resize(30);
  Bytes tileFirst = {0xFF, 0x4F, 0xFF, 0x90, 0x00, 0x0A};
  tileFirst.insert(tileFirst.end(), 4000, 0xFF);
  Bytes noMarkers = {0xFF, 0x4F};
  noMarkers.insert(noMarkers.end(), 100000, 0x12);
  const Case cases[] = {
      {"10-bit reversible", codestream(10, 1), 10, true},
      {"8-bit irreversible", codestream(8, 0), 8, false},
      {"comment before COD", codestream(12, 1, true), 12, true},
      {"no SOC", noSoc, 0, false},
      {"length below 2", shortLength, 0, false},
      {"SIZ cut short", cutSiz, 0, false},
      {"tile before COD", tileFirst, 0, false},
      {"no marker after SOC", noMarkers, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Header h = readHeader(c.bytes, c.bytes.size());
    EXPECT_EQ(h.depth, c.depth);
    EXPECT_EQ(h.reversible, c.reversible);
  }
  // The element's length bounds the read: a header longer than the element
  // is not taken from the bytes behind it.
  const Bytes whole = codestream(10, 1, true);
  EXPECT_EQ(readHeader(whole, 100).reversible, false);
}

// A file of JPEG 2000 pictures in a CDCI descriptor: the first codestream
// refines the coding to 8 or 10 bits, lossy or lossless.
TEST(MXImportJpeg2000, CodestreamRefinesThePictureCoding) {
  struct Case {
    uint8_t depth, transform;
    uint32_t coding;
  };
  for (const Case c : {Case{8, 0, 157}, Case{8, 1, 159}, Case{10, 0, 158}, Case{10, 1, 160}}) {
    SCOPED_TRACE(int(c.depth) * 10 + c.transform);
    BuildFile f;
    f.picture.containerLabel = "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00";
    f.picture.elementNumber = 0x15010801;
    f.picture.elementItemType = 0x15;
    f.picture.frameLayout = 0;
    f.picture.componentDepth = c.depth;
    f.picture.storedWidth = 1280;
    f.picture.storedHeight = 720;
    f.picture.lineMap = {26, 0};
    f.index = IndexKind::Variable;
    for (int i = 0; i < 3; ++i) {
      Bytes p = codestream(c.depth, c.transform);
      p.insert(p.end(), size_t(50 * i), 0x55);
      f.pictures.push_back(p);
    }
    const BuiltFile b = buildFile(f);
    ReadFile r(b.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_NE(r.picture(), nullptr);
    EXPECT_EQ(r.picture()->getCodingKind(), c.coding);
    expectEntriesAre(r.picture(), b.pictures);
  }
}

}  // namespace
}  // namespace MXImport
