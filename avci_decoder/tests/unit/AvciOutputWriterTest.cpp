// The output writer: the row-writer selection tables for every chroma format,
// destination format, scale level and sample-depth class, frames refused
// when there is no writer or the destination cannot take the frame, the
// scratch picture's life, and whole frames written through every writer into
// destinations whose last row ends at a guard page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "avci_decoder/output/AvciOutputKernels.h"
#include "avci_decoder/output/AvciRowWriters.h"
#include "avci_decoder/output/AvciUpscale.h"

namespace avci {
namespace {

// Checks which row writer is chosen for a stream and destination, which destinations are refused,
// and that whole frames stay within their memory. The selection test compares RowWriterFor with a
// second table written out by name; the later ones go through SelectRowWriter, which also judges
// row bytes and scale and manages the scratch picture. The last test then calls the bound writer
// for each macroblock, finishes the frame and relies on a protected page to stop any write past
// the end.
const std::map<std::string, RowWriter>& WritersByName() {
  static const std::map<std::string, RowWriter> writers = {
      {"Write422To2vuyFull8", Write422To2vuyFull8},
      {"Write422To2vuyFull10", Write422To2vuyFull10},
      {"Write422To2vuyQuarter8", Write422To2vuyQuarter8},
      {"Write422To2vuyQuarter10", Write422To2vuyQuarter10},
      {"Write422ToR408Full8", Write422ToR408Full8},
      {"Write422ToR408Full10", Write422ToR408Full10},
      {"Write422ToR408Quarter8", Write422ToR408Quarter8},
      {"Write422ToR408Quarter10", Write422ToR408Quarter10},
      {"Write422ToY416Full8", Write422ToY416Full8},
      {"Write422ToY416Full10", Write422ToY416Full10},
      {"Write422ToR4flFull8", Write422ToR4flFull8},
      {"Write422ToR4flFull10", Write422ToR4flFull10},
      {"Write422ToV216Full8", Write422ToV216Full8},
      {"Write422ToV216Full10", Write422ToV216Full10},
      {"Write420To2vuyFull", Write420To2vuyFull},
      {"Write420To2vuyFullMbaff", Write420To2vuyFullMbaff},
      {"Write420To2vuyQuarter", Write420To2vuyQuarter},
      {"Write420ToR408Full", Write420ToR408Full},
      {"Write420ToR408FullMbaff", Write420ToR408FullMbaff},
      {"Write420ToR408Quarter", Write420ToR408Quarter},
      {"Write420ToY416Full", Write420ToY416Full},
      {"Write420ToY416FullMbaff", Write420ToY416FullMbaff},
      {"Write420ToR4flFull", Write420ToR4flFull},
      {"Write420ToR4flFullMbaff", Write420ToR4flFullMbaff},
      {"Write420ToV216Full", Write420ToV216Full},
      {"Write420ToV216FullMbaff", Write420ToV216FullMbaff},
      {"Write444To2vuyFull10", Write444To2vuyFull10},
      {"Write444To2vuyFull12", Write444To2vuyFull12},
      {"Write444To2vuyQuarter10", Write444To2vuyQuarter10},
      {"Write444To2vuyQuarter12", Write444To2vuyQuarter12},
      {"Write444ToR408Full10", Write444ToR408Full10},
      {"Write444ToR408Full12", Write444ToR408Full12},
      {"Write444ToR4flFull10", Write444ToR4flFull10},
      {"Write444ToR4flFull12", Write444ToR4flFull12},
      {"Write444ToV216Full10", Write444ToV216Full10},
      {"Write444ToV216Full12", Write444ToV216Full12},
      {"Write444ToY416Full10", Write444ToY416Full10},
      {"Write444ToY416Full12", Write444ToY416Full12},
      {"Write444ToR4flQuarter", Write444ToR4flQuarter},
  };
  return writers;
}

// The selection tables as the Part gives them, by writer name ("" for none).
std::string ExpectedWriter(int chroma, const std::string& f, int scale, bool mbaff, int depth) {
  // These four share one writer because 'v210' and 'b64a' frames are first written as 'w216' into
  // the scratch picture and converted when the frame is finished.
  const bool v216Family = f == "v210" || f == "v216" || f == "w216" || f == "b64a";
  const std::string d = std::to_string(depth);
  if (chroma == 2) {
    if (f == "2vuy") return scale == 1 ? "Write422To2vuyFull" + d : "Write422To2vuyQuarter" + d;
    if (f == "r408") return scale == 1 ? "Write422ToR408Full" + d : "Write422ToR408Quarter" + d;
    // From here on the scale plays no part for 4:2:2: the table names the full-size writer even
    // for quarter size, and refusing such a frame is left to SelectRowWriter.
    if (f == "y416") return "Write422ToY416Full" + d;
    if (f == "r4fl") return "Write422ToR4flFull" + d;
    if (v216Family) return "Write422ToV216Full" + d;
    return "";
  }
  if (chroma == 1) {
    // 4:2:0 writers differ by MBAFF instead of by sample depth, and the quarter-size ones by
    // neither.
    const std::string full = mbaff ? "FullMbaff" : "Full";
    if (f == "2vuy") return scale == 1 ? "Write420To2vuy" + full : "Write420To2vuyQuarter";
    if (f == "r408") return scale == 1 ? "Write420ToR408" + full : "Write420ToR408Quarter";
    if (f == "y416") return "Write420ToY416" + full;
    if (f == "r4fl") return "Write420ToR4fl" + full;
    if (v216Family) return "Write420ToV216" + full;
    return "";
  }
  if (scale == 1) {
    if (f == "2vuy") return "Write444To2vuyFull" + d;
    if (f == "r408") return "Write444ToR408Full" + d;
    if (f == "r4fl") return "Write444ToR4flFull" + d;
    if (v216Family) return "Write444ToV216Full" + d;
    if (f == "y416") return "Write444ToY416Full" + d;
    return "";
  }
  // 4:4:4 has quarter-size writers for two formats only, and none at scale level 2.
  if (scale == 3 && f == "2vuy") return "Write444To2vuyQuarter" + d;
  if (scale == 3 && f == "r4fl") return "Write444ToR4flQuarter";
  return "";
}

uint32_t Code(const std::string& s) { return FourCC(s[0], s[1], s[2], s[3]); }

TEST(AvciOutputWriter, SelectionTablesForEveryCombination) {
  const AvciOutputKernels& k = AvciReferenceOutputKernels();
  const char* const formats[] = {"2vuy", "r408", "y416", "r4fl", "v210",
                                 "v216", "w216", "b64a", "BGRA", "v408"};
  // Codec types of each depth class per chroma format: the 8-bit types count
  // for 4:2:2 only, the 12-bit ones for 4:4:4 only.
  struct TypeDepth {
    int chroma;
    const char* type;
    int depth;
  };
  const TypeDepth types[] = {{2, "ai12", 10}, {2, "xfi8", 8},  {2, "Xfi8", 8},  {2, "ai44", 10},
                             {1, "ai52", 10}, {1, "xfi8", 10}, {3, "xf4a", 10}, {3, "ai44", 12},
                             {3, "xf4c", 12}, {3, "xfi8", 10}};
  int combinations = 0, none = 0;
  for (const TypeDepth& t : types)
    for (const char* f : formats)
      for (int scale : {1, 2, 3})
        for (int mbaff : {0, 1}) {
          const std::string want = ExpectedWriter(t.chroma, f, scale, mbaff != 0, t.depth);
          // Asks the table directly, without a destination, so size and row-byte checks cannot
          // hide a wrong entry.
          const RowWriter got = RowWriterFor(k, t.chroma, Code(f), scale, mbaff, Code(t.type));
          // A name missing from the map makes at() throw, so a misspelt entry in the expected
          // table cannot pass as "no writer".
          const RowWriter expected = want.empty() ? nullptr : WritersByName().at(want);
          EXPECT_EQ(got, expected) << t.type << " chroma " << t.chroma << " " << f << " scale " << scale
                                   << " mbaff " << mbaff << " wants " << (want.empty() ? "none" : want);
          ++combinations;
          none += want.empty();
        }
  // A rough lower bound that shows refusals are really exercised. 'BGRA' and 'v408' alone give 10
  // types * 2 formats * 3 scales * 2 = 120 of them.
  EXPECT_GT(none, 30);
  EXPECT_EQ(combinations, 10 * 10 * 3 * 2);
}

// Owns the pixels that d points into. A copy would still point into the first object's bytes, so a
// Frame is used where it was made.
struct Frame {
  std::vector<uint8_t> bytes;
  OutputDestination d;
  Frame(uint32_t format, int width, int height, size_t rowBytes) : bytes(rowBytes * size_t(height) + 16) {
    d.baseAddress = bytes.data();
    d.rowBytes = rowBytes;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
  }
};

TEST(AvciOutputWriter, FramesWithoutAWriterAreRefusedAndNoWriterStaysBound) {
  OutputWriter w;
  InitOutputWriter(w, 2, 0, 64, Code("ai12"));
  EXPECT_EQ(w.rowWriter, nullptr);
  Frame good(kPixel2vuy, 64, 32, 128);
  ASSERT_TRUE(SelectRowWriter(w, good.d, 1));
  EXPECT_EQ(w.rowWriter, Write422To2vuyFull10);
  // A format outside the tables, then 4:4:4 'r408' at quarter size.
  Frame bgra(Code("BGRA"), 64, 32, 256);
  // The writer bound for the '2vuy' frame before must not survive the refusal, or macroblocks
  // would go on being written in the wrong layout.
  EXPECT_FALSE(SelectRowWriter(w, bgra.d, 1));
  EXPECT_EQ(w.rowWriter, nullptr);
  OutputWriter w444;
  // The codec type outranks the chroma format passed in: 2 is given here, and the check below
  // expects 3.
  InitOutputWriter(w444, 2, 0, 64, Code("xf4a"));
  Frame r408(kPixelR408, 32, 16, 128);
  EXPECT_FALSE(SelectRowWriter(w444, r408.d, 3));
  EXPECT_EQ(w444.chromaFormat, 3) << "'xf4a' is 4:4:4";
  Frame r408Full(kPixelR408, 64, 32, 256);
  ASSERT_TRUE(SelectRowWriter(w444, r408Full.d, 1));
  EXPECT_EQ(w444.rowWriter, Write444ToR408Full10);
  // The destination is the one just accepted; the scale level alone makes the difference.
  EXPECT_FALSE(SelectRowWriter(w444, r408Full.d, 2));
  // A full-size writer at quarter size would write twice the rows.
  Frame y416(kPixelY416, 32, 16, 256);
  EXPECT_FALSE(SelectRowWriter(w, y416.d, 3));
  // The table does name a writer here, which shows that the refusal above comes from
  // SelectRowWriter's own check.
  EXPECT_EQ(RowWriterFor(AvciReferenceOutputKernels(), 2, kPixelY416, 3, 0, Code("ai12")),
            Write422ToY416Full10);
  // 4:4:4 12-bit.
  OutputWriter w12;
  InitOutputWriter(w12, 2, 0, 64, Code("ai44"));
  Frame v216(kPixelV216, 64, 32, 256);
  ASSERT_TRUE(SelectRowWriter(w12, v216.d, 1));
  EXPECT_EQ(w12.rowWriter, Write444ToV216Full12);
  DestroyOutputWriter(w);
  DestroyOutputWriter(w444);
  DestroyOutputWriter(w12);
}

TEST(AvciOutputWriter, DestinationsThatCannotTakeTheFrameAreRefused) {
  OutputWriter w;
  InitOutputWriter(w, 1, 0, 72, Code("ai5p"));  // 72 wide: macroblocks write 80 pixels
  struct Case {
    uint32_t format;
    int width;
    size_t rowBytes;
    int scale;
    Upscaler upscaler;
    bool accepted;
  };
  // 72 pixels take five macroblocks, so direct formats need rows of 80 pixels: 160 bytes for
  // '2vuy', 1280 for 'r4fl', and 40 * 2 = 80 at quarter size. Formats that go through the scratch
  // picture need only the visible width: 12 groups * 16 = 192 for 'v210' and 72 * 8 = 576 for
  // 'b64a'. Upscaling widens 72 to 96 pixels, 192 bytes.
  const Case cases[] = {
      {kPixel2vuy, 72, 160, 1, nullptr, true},
      {kPixel2vuy, 72, 144, 1, nullptr, false},  // the last macroblock's columns
      {kPixel2vuy, 36, 80, 3, nullptr, true},
      {kPixel2vuy, 36, 72, 3, nullptr, false},
      {kPixel2vuy, 96, 192, 1, AnamorphicUpscale2vuy, true},
      {kPixel2vuy, 96, 160, 1, AnamorphicUpscale2vuy, false},  // the widened row
      {kPixel2vuy, 96, 192, 1, AnamorphicUpscaleR408, false},  // an upscaler of another layout
      {kPixelV210, 72, 192, 1, nullptr, true},
      {kPixelV210, 72, 191, 1, nullptr, false},
      {kPixelB64a, 72, 576, 1, nullptr, true},
      {kPixelB64a, 72, 575, 1, nullptr, false},
      {kPixelR4fl, 72, 1280, 1, nullptr, true},
      {kPixelR4fl, 72, 1279, 1, nullptr, false},
  };
  for (const Case& c : cases) {
    Frame f(c.format, c.width, 32, c.rowBytes);
    f.d.upscaler = c.upscaler;
    EXPECT_EQ(SelectRowWriter(w, f.d, c.scale), c.accepted) << c.width << " " << c.rowBytes << " " << c.scale;
    // One writer object serves all cases, so a refusal that follows an accepted case also proves
    // that the old binding is dropped.
    EXPECT_EQ(w.rowWriter != nullptr, c.accepted);
  }
  Frame none(kPixel2vuy, 72, 32, 160);
  none.d.baseAddress = nullptr;
  EXPECT_FALSE(SelectRowWriter(w, none.d, 1));
  DestroyOutputWriter(w);
}

TEST(AvciOutputWriter, ScratchPictureLivesUntilADestinationOfAnotherSize) {
  OutputWriter w;
  InitOutputWriter(w, 2, 0, 64, Code("ai12"));
  // Setting up the writer allocates nothing; the scratch picture appears with the first
  // destination that needs it.
  EXPECT_EQ(w.scratch.baseAddress, nullptr);
  Frame v210(kPixelV210, 64, 32, 192);
  ASSERT_TRUE(SelectRowWriter(w, v210.d, 1));
  uint8_t* first = w.scratch.baseAddress;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w.scratch.pixelFormat, kPixelW216);
  // The scratch picture has its own row size, four bytes per 'w216' pixel, independent of the
  // destination's 192.
  EXPECT_EQ(w.scratch.rowBytes, 64u * 4);
  EXPECT_EQ(w.scratch.width, 64);
  EXPECT_EQ(w.scratch.height, 32);
  EXPECT_EQ(w.scratch.upscaler, nullptr);
  Frame two(kPixel2vuy, 64, 32, 128);
  ASSERT_TRUE(SelectRowWriter(w, two.d, 1));
  EXPECT_EQ(w.scratch.baseAddress, first) << "a '2vuy' frame leaves the scratch picture alone";
  ASSERT_TRUE(SelectRowWriter(w, v210.d, 1));
  EXPECT_EQ(w.scratch.baseAddress, first) << "the same size reuses it";
  Frame taller(kPixelB64a, 64, 48, 512);
  ASSERT_TRUE(SelectRowWriter(w, taller.d, 1));
  // Only the height is checked and not the address, since an allocator may hand out the same
  // address again.
  EXPECT_EQ(w.scratch.height, 48);
  // The scratch picture cannot be had: the frame is refused.
  w.failScratchAllocations = 1;
  // The width differs from the scratch picture's 64, which forces a new allocation and lets the
  // failure take effect. With the old width the picture might simply be reused.
  Frame wider(kPixelV210, 60, 32, 192);
  EXPECT_FALSE(SelectRowWriter(w, wider.d, 1));
  EXPECT_EQ(w.rowWriter, nullptr);
  // The old picture is gone as well, so nothing of the former size can be taken for the new
  // frame's.
  EXPECT_EQ(w.scratch.baseAddress, nullptr);
  // The same request now succeeds without the test resetting the counter: a value of 1 fails one
  // allocation.
  ASSERT_TRUE(SelectRowWriter(w, wider.d, 1));
  DestroyOutputWriter(w);
  EXPECT_EQ(w.scratch.baseAddress, nullptr);
}

// ---- Whole frames into destinations that end at a guard page ----

// Memory whose last byte lies just before a page the process may not touch.
class GuardedPage {
 public:
  explicit GuardedPage(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages and adds one for the guard. With pages of 4096, 5000 bytes
    // map 8192 + 4096, and the destination starts 3192 bytes into the mapping.
    mapped_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    // The destination is pushed against the guard, so the first byte past its end already faults.
    // The start is then generally not page-aligned.
    data_ = base_ + mapped_ - page - bytes;
    // Fills only up to the guard, which can no longer be written. Bytes before the destination
    // have no protection; headIntact looks for changes to this pattern instead.
    std::fill(base_, base_ + mapped_ - page, uint8_t(0x5C));
  }
  ~GuardedPage() { munmap(base_, mapped_); }
  uint8_t* data() const { return data_; }
  // Nothing before the destination was written.
  bool headIntact() const {
    for (const uint8_t* p = base_; p < data_; ++p)
      if (*p != 0x5C) return false;
    return true;
  }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;
};

// Macroblocks laid out over a frame as the slice driver lays them: frame
// macroblocks, MBAFF frame and field pairs (4:2:0 pairs written together),
// row counts cut at the picture's height.
void WriteFrame(const OutputWriter& w, int mbWidth, int mbRows, bool mbaff, bool fieldPairs) {
  // Room for two macroblocks, the halves of an MBAFF pair: 256 luma samples each, and up to 512
  // chroma samples each for 4:4:4.
  std::vector<uint16_t> luma(512), chroma(1024);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint16_t((i * 7) % 1024);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = uint16_t((i * 13) % 1024);
  const OutputDestination& d = w.destination;
  const bool scratch = d.pixelFormat == kPixelV210 || d.pixelFormat == kPixelB64a;
  MbRowOutput b;
  // Must match the choice made by SelectRowWriter: for 'v210' and 'b64a' the writer produces
  // 'w216', which would not fit the destination's own layout.
  b.pixels = scratch ? w.scratch.baseAddress : d.baseAddress;
  b.rowBytes = int32_t(scratch ? w.scratch.rowBytes : d.rowBytes);
  // Positions and row counts are in decoded lines, so a quarter-size destination of 20 lines
  // stands for 40.
  const int H = d.height * (w.scaleLevel == 3 ? 2 : 1);
  for (int row = 0; row < mbRows; ++row)
    for (int col = 0; col < mbWidth; ++col)
      for (int half = 0; half < (mbaff ? 2 : 1); ++half) {
        b.x = 16 * col;
        b.fieldRows = uint8_t(mbaff && fieldPairs ? 1 : 0);
        // The second macroblock of a field pair starts one line below the first and takes every
        // other line; in a frame pair it starts 16 lines below.
        b.y = mbaff ? 32 * row + (half ? (fieldPairs ? 1 : 16) : 0) : 16 * row;
        b.luma = luma.data() + (half ? 256 : 0);
        b.chroma = chroma.data() + (half ? (w.chromaFormat == 3 ? 512 : 128) : 0);
        b.rowCount = std::min(16, (H >> b.fieldRows) - (b.y >> b.fieldRows));
        // A macroblock wholly below the picture has a count of zero or less and is skipped.
        if (b.rowCount > 0) w.rowWriter(&b);
      }
}

TEST(AvciOutputWriter, WholeFramesStayInsideDestinationsOfExactRowBytes) {
  const char* const formats[] = {"2vuy", "r408", "y416", "r4fl", "v210", "v216", "w216", "b64a"};
  struct Stream {
    int chroma;
    const char* type;
    bool mbaff, fieldPairs;
  };
  const Stream streams[] = {{2, "ai12", false, false}, {2, "xfi8", true, false}, {2, "ai15", true, true},
                            {1, "ai5p", false, false}, {1, "ai55", true, false}, {1, "ai55", true, true},
                            {3, "ai44", false, false}, {3, "xf4a", false, false}};
  const int codedWidth = 48, codedHeight = 40;  // the last macroblock row is cut
  int frames = 0;
  for (const Stream& s : streams)
    for (const char* f : formats)
      for (int scale : {1, 3})
        for (bool upscale : {false, true}) {
          const uint32_t format = Code(f);
          Upscaler upscaler = nullptr;
          if (upscale) {
            upscaler = format == kPixel2vuy   ? AnamorphicUpscale2vuy
                       : format == kPixelV216 ? AnamorphicUpscaleV216
                       : format == kPixelR408 ? AnamorphicUpscaleR408
                                              : nullptr;
            // Formats without an upscaler would only repeat the frame already run without
            // upscaling.
            if (upscaler == nullptr) continue;
          }
          OutputWriter w;
          InitOutputWriter(w, s.chroma, s.mbaff, codedWidth, Code(s.type));
          const int decoded = codedWidth >> (scale == 3 ? 1 : 0);
          // 48 decoded pixels widen to 64, and 24 to 32 at quarter size; the height is not
          // upscaled.
          const int width = upscale ? decoded * 4 / 3 : decoded, height = codedHeight >> (scale == 3 ? 1 : 0);
          // The least row bytes the frame needs: whole macroblocks, the
          // packed or widened rows.
          const int64_t written = OutputRowBytes(format, decoded);
          // The largest of the three needs and not a byte more, so any write beyond the calculated
          // row size reaches the guard page on the last row. For '2vuy' the widened row of 64
          // pixels decides.
          const int64_t rowBytes = std::max(
              {written, OutputRowBytes(format, width), UpscaledRowBytes(format, upscale ? decoded : 0)});
          GuardedPage page(size_t(rowBytes) * size_t(height));
          OutputDestination d;
          d.baseAddress = page.data();
          d.rowBytes = size_t(rowBytes);
          d.pixelFormat = format;
          d.width = width;
          d.height = height;
          d.upscaler = upscaler;
          const bool selected = SelectRowWriter(w, d, scale);
          if (selected) {
            ++frames;
            // 40 lines make two rows of macroblock pairs or three rows of single macroblocks, the
            // last one cut in both cases.
            WriteFrame(w, codedWidth / 16, s.mbaff ? (codedHeight + 31) / 32 : (codedHeight + 15) / 16,
                       s.mbaff, s.fieldPairs);
            // Finishing writes to the destination too, and for 'v210' and 'b64a' it is the step
            // that fills it, so the guard page has to cover it as well.
            FinishOutputFrame(&w);
            EXPECT_TRUE(page.headIntact()) << s.type << " " << f << " scale " << scale;
          } else {
            // Some combinations have no writer that fits, such as 4:4:4 'r408' at quarter size; a
            // refusal is then correct as long as nothing stays bound.
            EXPECT_EQ(w.rowWriter, nullptr);
          }
          DestroyOutputWriter(w);
        }
  // Keeps the test from passing on refusals alone. Eight streams in eight formats at full size
  // without upscaling already make 64 frames.
  EXPECT_GT(frames, 60);
}

}  // namespace
}  // namespace avci
