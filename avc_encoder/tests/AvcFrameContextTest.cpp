// Frame and slice contexts for every format: the plane area, the slice areas
// and table, the starting state, the identification byte order, the kernel
// table by format and the refusal of records that name no format.
#include <gtest/gtest.h>

#include <cstring>

#include "avc_encoder/intra/AvcPass1Detect.h"
#include "avc_encoder/tests/AvcFormatTestData.h"
#include "avc_encoder/tests/AvcTestFormats.h"

namespace {

using avctest::FormatRow;

// 16 bytes is what the aligned SSE loads and stores require.
bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// In 4:2:2 the two half-width chroma planes together are as large as luma, so 16-bit samples take
// width * height * 4 bytes: 1920 * 1088 * 4 = 8355840. Class 50 has larger areas of its own, given
// as plain numbers.
size_t PlaneBytesOf(const FormatRow& f) {
  if (f.height == 1088) return f.class50 ? 12994560 : 8355840;
  if (f.height == 720) return f.class50 ? 5760000 : 3686400;
  return size_t(f.width) * f.height * 4;
}

TEST(AvcFrameContext, EveryFormat) {
  for (const FormatRow& f : avctest::kFormats) {
    SCOPED_TRACE(testing::Message() << "code " << f.code);
    avctest::Contexts c = avctest::ContextsFor(f.code);
    // The slice context points into both the parameter record and the frame context, so the three
    // are kept together in c for as long as the slice is used.
    ASSERT_TRUE(c.frame && c.slice);
    avciFrameContext& fr = *c.frame;
    EXPECT_EQ(fr.planeBytes, PlaneBytesOf(f));
    EXPECT_EQ(avciPlaneAreaBytes(f.width, f.height, f.class50), PlaneBytesOf(f));
    const int slices = f.uhd ? 8 : 10;
    EXPECT_EQ(fr.sliceCount, slices);
    for (int s = 0; s < 10; ++s) {
      // Entries past the slice count must be zero in the frame's own copy of the table too.
      EXPECT_EQ(fr.sliceTable[s][0], s < slices ? c.params->sliceTable[s][0] : 0);
      EXPECT_EQ(fr.sliceTable[s][1], s < slices ? c.params->sliceTable[s][1] : 0);
    }
    EXPECT_EQ(fr.qp, 26);
    EXPECT_EQ(fr.aqParameters.maxOffset, 0) << "the first picture has no adaptive quantisation";
    // The rate samples start at zero, so the first picture has no measurements of an earlier one.
    for (int32_t v : fr.bitSamples) EXPECT_EQ(v, 0);
    for (int32_t v : fr.binSamples) EXPECT_EQ(v, 0);
    EXPECT_EQ(fr.height, f.height);
    EXPECT_EQ(fr.macroblockCount, f.macroblocks);
    EXPECT_EQ(fr.rateCode, f.formatByte);
    EXPECT_EQ(fr.codedFrameSize, f.codedFrameSize);
    EXPECT_EQ(fr.sliceBudget, f.sliceBudget);
    EXPECT_EQ(fr.binTarget, f.class50 ? f.binTarget : 0u);
    // Pictures n mod 3 = 0, 1, 2 carry the third, first and second byte.
    EXPECT_EQ(fr.idBytes[0], c.params->identificationBytes[2]);
    // The order is rotated by one against the parameter record: hex 47, 37, 27 there become 27,
    // 47, 37 here.
    EXPECT_EQ(fr.idBytes[1], c.params->identificationBytes[0]);
    EXPECT_EQ(fr.idBytes[2], c.params->identificationBytes[1]);
    // Layout: slice areas, header copy, macroblock records, planes; all aligned
    // and writable end to end.
    EXPECT_TRUE(Aligned(fr.sliceStreams) && Aligned(fr.headerCopy) && Aligned(fr.macroblocks) &&
                Aligned(fr.planes));
    // Every slice has an area of a whole coded frame, so a single slice may grow far past its
    // budget without reaching its neighbour.
    EXPECT_GE(fr.headerCopy, fr.sliceStreams + size_t(slices) * f.codedFrameSize);
    EXPECT_GE(reinterpret_cast<uint8_t*>(fr.macroblocks), fr.headerCopy + f.codedFrameSize + 512);
    EXPECT_GE(reinterpret_cast<uint8_t*>(fr.planes),
              reinterpret_cast<uint8_t*>(fr.macroblocks + f.macroblocks));
    // The areas are written up to their last byte, so under a memory checker an allocation that is
    // too small shows as a bad write.
    std::memset(fr.sliceStreams, 1, size_t(slices) * f.codedFrameSize);
    std::memset(fr.headerCopy, 2, f.codedFrameSize + 512);
    std::memset(fr.planes, 3, fr.planeBytes);
    // The coded planes: luma, Cb, Cr with the coded width as stride.
    const avciPlanes planes = avciPlanesOf(fr.planes, f.width, f.height, f.class50);
    // The pointers step in samples, not bytes. Chroma is half as wide in every format and half as
    // high only in Class 50.
    EXPECT_EQ(planes.cb - planes.luma, ptrdiff_t(f.width) * f.height);
    EXPECT_EQ(planes.cr - planes.cb, ptrdiff_t(f.width / 2) * (f.class50 ? f.height / 2 : f.height));
    // The left side is the end of the Cr plane in bytes, at two bytes a sample; it may not pass
    // the plane area.
    EXPECT_LE(size_t(planes.cr - planes.luma) * 2 + size_t(f.width / 2) * planes.chromaHeight * 2,
              fr.planeBytes);

    // The slice context.
    avciSliceContext& s = *c.slice;
    EXPECT_EQ(s.width, f.width);
    EXPECT_EQ(s.height, f.height);
    EXPECT_EQ(s.mbWidth, f.mbWidth);
    EXPECT_EQ(s.macroblockCount, f.macroblocks);
    EXPECT_EQ(s.interlaced, f.interlaced);
    EXPECT_EQ(s.class50, f.class50);
    EXPECT_EQ(s.codedFrameSize, f.codedFrameSize);
    // These are the frame's own areas and not copies, so what one slice context writes is visible
    // to the frame and to the other workers.
    EXPECT_EQ(s.macroblocks, fr.macroblocks);
    EXPECT_EQ(s.sliceStreams, fr.sliceStreams);
    EXPECT_EQ(s.bitSamples, fr.bitSamples);
    // The frame has bin samples in every format, but a slice sees them only in Class 50. Code that
    // uses binSamples or cabacStore must therefore check the class first.
    EXPECT_EQ(s.binSamples, f.class50 ? fr.binSamples : nullptr);
    EXPECT_EQ(s.cabacStore != nullptr, f.class50);
    EXPECT_EQ(s.quant8x8, c.params->quant8x8);
    // Entry 56 is 8 * 7 + 0. It must be 7 << 12 = 28672 in a progressive format and 6 << 12 =
    // 24576 in an interlaced one.
    const bool sameOffsets = s.lumaOffsets[0][56] == (f.interlaced ? 6u : 7u) << 12;  // u = 7, v = 0 at q6 0
    EXPECT_TRUE(sameOffsets) << "interlaced formats take the interlaced offsets";
    // Interlaced formats need neighbour areas of twice the size. A row above has 16 samples more
    // than the picture is wide, so at 1920 interlaced it takes (1920 + 16) * 2 * 2 = 7744 bytes.
    const size_t twice = f.interlaced ? 2 : 1;
    std::memset(s.lumaRowAbove, 0, (f.width + 16) * twice * 2);
    std::memset(s.lumaLeft, 0, 16 * twice * 2);
    for (int comp = 0; comp < 2; ++comp) {
      std::memset(s.chromaRowAbove[comp], 0, (f.width / 2 + 16) * twice * 2);
      // The left chroma column of a macroblock has 8 rows in 4:2:0 and 16 in 4:2:2.
      std::memset(s.chromaLeft[comp], 0, (f.class50 ? 8 : 16) * twice * 2);
    }
  }
}

// Four empty functions that serve only as distinct addresses, to show which conversion a format
// was given; the test compares them and does not call them.
void Marker1080Dub(avciSliceContext*, int, int, int) {}
void Marker1080Pic(avciSliceContext*, int, int, int) {}
void Marker720Dub(avciSliceContext*, int, int, int) {}
void Marker720Pic(avciSliceContext*, int, int, int) {}

TEST(AvcFrameContext, KernelTablesByFormat) {
  AvcDsp dsp;
  avcDspInit(&dsp, 0);
  avciChromaConversions conversions{};
  conversions.Dub1080i_422To420 = Marker1080Dub;
  conversions.Pic1080i_422To420 = Marker1080Pic;
  conversions.Dub720p_422To420 = Marker720Dub;
  conversions.Pic720p_422To420 = Marker720Pic;
  // mbaff selects the pass 1 detector, chroma420 the chroma kernels, and dub and pic are the
  // conversions expected, null where the source stays 4:2:2.
  struct Expect {
    uint32_t code;
    bool mbaff, chroma420;
    AvcChromaConversionKernel dub, pic;
  };
  const Expect cases[] = {
      {1, true, true, Marker1080Dub, Marker1080Pic}, {3, false, true, Marker1080Dub, Marker1080Pic},
      {8, false, true, Marker720Dub, Marker720Pic},  {33, true, false, nullptr, nullptr},
      {35, false, false, nullptr, nullptr},          {40, false, false, nullptr, nullptr},
      {48, false, false, nullptr, nullptr},          {66, true, false, nullptr, nullptr},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(testing::Message() << "code " << e.code);
    avctest::Contexts c = avctest::ContextsFor(e.code, &dsp, &conversions);
    ASSERT_TRUE(c.slice);
    const avciSliceKernels& k = c.slice->kernels;
    EXPECT_EQ(k.pass1Detect, e.mbaff ? pass1_detect_one_slice_MBAFF : pass1_detect_one_slice_NOMBAFF);
    for (int m = 0; m < kAvciChromaModes; ++m) {
      // The chroma kernels depend on the sampling alone, while the luma kernels below are the same
      // for every format.
      EXPECT_EQ(k.chromaCost[m], e.chroma420 ? dsp.chromaCost420[m] : dsp.chromaCost422[m]);
      EXPECT_EQ(k.chromaPredict[m], e.chroma420 ? dsp.chromaPredict8_420[m] : dsp.chromaPredict8_422[m]);
      EXPECT_EQ(k.pass2ChromaPredict[m],
                e.chroma420 ? dsp.chromaPredict16_420[m] : dsp.chromaPredict16_422[m]);
    }
    for (int m = 0; m < kAvciLumaModes; ++m) {
      EXPECT_EQ(k.lumaCost[m], dsp.lumaCost[m]);
      EXPECT_EQ(k.lumaPredict[m], dsp.lumaPredict8[m]);
      EXPECT_EQ(k.pass2LumaPredict[m], dsp.lumaPredict16[m]);
    }
    // Codes 1 and 3 both expect the 1080 pair although only code 1 is interlaced, so the choice
    // follows the line count and not the interlacing.
    EXPECT_EQ(c.slice->recover422To420, e.dub);
    EXPECT_EQ(c.slice->filter422To420, e.pic);
  }
}

TEST(AvcFrameContext, EachWorkerHasItsOwnSliceContext) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avctest::SlicePtr second(AllocateASlice(c.frame.get(), c.params.get()));
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), c.slice.get());
  // The macroblock records are shared through the frame, but the row above is private, so two
  // workers coding different slices do not overwrite each other's neighbours.
  EXPECT_EQ(second->macroblocks, c.slice->macroblocks);
  EXPECT_NE(second->lumaRowAbove, c.slice->lumaRowAbove);
}

TEST(AvcFrameContext, RecordsThatNameNoFormatAreRefused) {
  EXPECT_EQ(AllocateAFrame(nullptr), nullptr);
  auto p = avctest::ParametersFor(35);
  // Each case starts again from a good copy, so a refusal has a single cause.
  auto broken = *p;
  broken.macroblockCount = 8161;
  EXPECT_EQ(AllocateAFrame(&broken), nullptr);
  broken = *p;
  // 9000 lies past the 8160 macroblocks of the picture.
  broken.sliceTable[3][1] = 9000;
  EXPECT_EQ(AllocateAFrame(&broken), nullptr);
  broken = *p;
  // 1090 is not a multiple of 16, so it is no whole number of macroblock rows.
  broken.height = 1090;
  EXPECT_EQ(AllocateAFrame(&broken), nullptr);
  auto interlaced = *avctest::ParametersFor(33);
  // Both sides of the border move to 815, so the slices still meet without a gap and only the odd
  // address is wrong.
  interlaced.sliceTable[0][1] = 815;  // a pair split between slices
  interlaced.sliceTable[1][0] = 815;
  EXPECT_EQ(AllocateAFrame(&interlaced), nullptr);
  avctest::Contexts c = avctest::ContextsFor(35);
  EXPECT_EQ(AllocateASlice(nullptr, p.get()), nullptr);
  // Both records are valid by themselves; the refusal comes from a frame of code 35 being paired
  // with the parameters of code 40.
  auto other = avctest::ParametersFor(40);
  EXPECT_EQ(AllocateASlice(c.frame.get(), other.get()), nullptr);
}

}  // namespace
