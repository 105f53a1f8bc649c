// The AVC-Intra frame driver through the avcu calls: raw pictures become
// access units of exactly the coded size that the decoder core decodes to
// the encoder's reconstruction; the job batches of each class; the fitting
// loop with a scripted frame termination; null pictures; one worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "AvcTestDecoder.h"
#include "AvcTestSources.h"
#include "avc_encoder/intra/AvcHeaderArea.h"
#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/internal/AvcEncoderContext.h"
#include "avc_encoder/testing/AvcTestEncoder.h"

namespace {

using avctest::Content;

// Owns one encoder context for the length of a test: the constructor opens it and the destructor
// closes it, so an ASSERT that leaves the test early still closes it. Tests reach through e into
// the frame context and the parameters. A failed open can leave e null, and size() dereferences it
// without a check.
struct Encoder {
  avcuEncoderContext* e = nullptr;
  explicit Encoder(uint32_t code, uint8_t threads = 10) {
    const avcuOpenParams p{threads, code};
    // EXPECT rather than ASSERT, because the gtest ASSERT macros return from the function and
    // cannot be used in a constructor or destructor.
    EXPECT_EQ(avcuOpenEncoder(&p, &e), kAvcuOk);
  }
  ~Encoder() {
    if (e) {
      EXPECT_EQ(avcuCloseEncoder(e), kAvcuOk);
    }
  }
  uint32_t size() const { return e->frame->codedFrameSize; }
  // Codes one picture into a freshly refilled buffer. The flags word carries the pixel format as
  // well as the option bits, and the tests pass 0 with V210 data.
  uint32_t encode(const void* picture, uint32_t flags, std::vector<uint8_t>& out, avcuStreamOutput* o) {
    // Room for the coded frame, the 512-byte parameter-set block and 64 guard bytes. Refilling
    // with 0xEE on each call lets a test tell from out[0] that nothing was written, and from the
    // tail that nothing ran past the end.
    out.assign(size() + 512 + 64, 0xEE);
    *o = avcuStreamOutput{out.data(), 0, 0, 0, 0};
    const avcuStreamInput in{e, picture, flags};
    return avcuEncodeStream(&in, o);
  }
};

// Source pictures at the raster's full size for a format's coded planes.
avctest::Picture SourceFor(const avciEncodingParameters& p, Content c, int frame = 0) {
  // The raster follows from the coded height alone where the coded size differs from it: a height
  // of 1088 gives a 1920x1080 source whatever the coded width, 720 gives 1280x720, and any other
  // height keeps the coded width and height.
  const int w = p.height == 1088 ? 1920 : p.height == 720 ? 1280 : int(p.width);
  const int h = p.height == 1088 ? 1080 : int(p.height);
  return avctest::MakePicture(c, w, h, false, 5, frame);
}

struct StreamCase {
  uint32_t code;
  // Passed as the flags of the encode call, and also selects the packing of the source picture.
  uint8_t pixelFormat;
};

class Streams : public ::testing::TestWithParam<StreamCase> {};

// Three pictures of one format: sizes, decoding to the reconstruction, and
// the reconstruction close to the coded planes.
TEST_P(Streams, AccessUnitsOfTheCodedSizeDecodeToTheReconstruction) {
  const StreamCase k = GetParam();
  Encoder enc(k.code);
  ASSERT_NE(enc.e, nullptr);
  const avciEncodingParameters& p = *enc.e->params;
  avciFrameContext* f = enc.e->frame;
  // Views into the encoder's own planes, taken once; each encode refills them, so the comparisons
  // below must run before the next picture.
  const avciPlanes planes = avciPlanesOf(f->planes, p.width, p.height, p.class50);
  // Class 50 is 4:2:0, so each chroma plane has a quarter of the luma samples; the other formats
  // are 4:2:2 with half. A 1280x720 picture in 4:2:2 needs 921600 + 2 x 460800 = 1843200 samples.
  const size_t luma = size_t(p.width) * p.height, chroma = luma / (p.class50 ? 4 : 2);
  std::vector<uint16_t> recon(luma + 2 * chroma);
  // The frame context keeps only the pointer, so recon must stay alive and unresized while
  // pictures are coded.
  f->reconstruction = recon.data();
  // One decoder serves all three pictures, since only the first access unit here carries the
  // parameter sets.
  avctest::Decoder decoder(p);
  for (int n = 0; n < 3; ++n) {
    const avctest::Picture src = SourceFor(p, Content::Gradients, n);
    const std::vector<uint8_t> raw = k.pixelFormat == kAvcuPixelV210   ? avctest::PackV210(src)
                                     : k.pixelFormat == kAvcuPixelYV16 ? avctest::PackYV16(src)
                                                                       : avctest::PackUYVY(src);
    std::vector<uint8_t> out;
    avcuStreamOutput o;
    ASSERT_EQ(enc.encode(raw.data(), k.pixelFormat, out, &o), kAvcuOk);
    // Picture 0 has the 512-byte parameter-set block in front of the coded frame; pictures 1 and 2
    // are the coded frame alone.
    const uint32_t expected = enc.size() + (n == 0 ? 512 : 0);
    ASSERT_EQ(o.bytesWritten, expected);
    EXPECT_EQ(o.displayNumber, uint32_t(n));
    EXPECT_EQ(o.codingNumber, uint32_t(n));
    EXPECT_EQ(o.pictureKind, 2u);
    // Checks 64 bytes behind picture 0, but 576 behind the later pictures, whose buffer also has
    // the unused 512 bytes of the block.
    for (size_t i = expected; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "past the frame at " << i;
    const avci::FrameDecodeReport report = decoder.decode(out.data(), o.bytesWritten);
    EXPECT_TRUE(report.exact()) << "failed " << report.failedSlices << " dropped " << report.droppedSlices;
    for (int c = 0; c < 3; ++c) {
      // The reconstruction is stored as Y, Cb, Cr without gaps: Cb starts at luma, Cr at luma +
      // chroma.
      const uint16_t* r = recon.data() + (c == 0 ? 0 : luma + (c - 1) * chroma);
      EXPECT_TRUE(std::equal(decoder.plane(c).begin(), decoder.plane(c).end(), r)) << "plane " << c;
    }
    const double psnr = avcenc::testing::LumaPsnr(recon.data(), planes.luma, luma);
    EXPECT_GT(psnr, 34.0) << "frame " << n;
    // Sample-exact comparison needs a 10-bit source that keeps its width and chroma format. Class
    // 50 changes both, and the 8-bit packings lose the low bits.
    if (!p.class50 && k.pixelFormat == kAvcuPixelV210) {
      // The coded planes hold the source itself, lines 1080..1087 repeating 1079.
      for (int y = 0; y < int(p.height); ++y) {
        const int from = std::min(y, src.height - 1);
        // The source is clamped to 4..1019 before comparing, because 10-bit video reserves the
        // codes at both ends for synchronisation: a generated sample of 2 is expected as 4, and
        // 1022 as 1019.
        ASSERT_TRUE(std::equal(src.y.begin() + ptrdiff_t(from) * src.width,
                               src.y.begin() + ptrdiff_t(from + 1) * src.width,
                               planes.luma + size_t(y) * p.width,
                               [](uint16_t a, uint16_t b) { return std::clamp<uint16_t>(a, 4, 1019) == b; }))
            << "line " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Streams,
                         ::testing::Values(StreamCase{33, kAvcuPixelV210}, StreamCase{35, kAvcuPixelV210},
                                           StreamCase{40, kAvcuPixelUYVY}, StreamCase{65, kAvcuPixelV210},
                                           StreamCase{67, kAvcuPixelYV16}, StreamCase{72, kAvcuPixelV210},
                                           StreamCase{1, kAvcuPixelV210}, StreamCase{3, kAvcuPixelYV16},
                                           StreamCase{8, kAvcuPixelV210}, StreamCase{10, kAvcuPixelUYVY}),
                         [](const ::testing::TestParamInfo<StreamCase>& c) {
                           // gtest wants unique test names of letters, digits and underscores;
                           // code and pixel format together give that, as in Code33Pixel followed
                           // by the format's number.
                           return "Code" + std::to_string(c.param.code) + "Pixel" +
                                  std::to_string(c.param.pixelFormat);
                         });

// ---- Batches and the fitting loop, with a scripted termination ----------------------

struct Script {
  // The codes are those of pass2_terminate_frame: 0 accepts the attempt, 1 is too big, 2 leaves
  // room for a lower QP, 5 is far too big, 6 is filled very little.
  std::vector<int> results;  // one per termination
  // Index of the next answer and so the 0-based number of the attempt. It stops at results.size(),
  // after which the answer is always 0; an empty script therefore accepts each first attempt.
  size_t next = 0;
  std::vector<int> kinds, qps;
  std::vector<uint8_t*> targets;
  std::vector<std::pair<int, int>> items;              // (kind, item) as the workers start them
  std::vector<std::vector<uint16_t>> reconstructions;  // of each attempt, when the frame keeps one
  // Guards items alone, which several workers append to. The other vectors have no lock and rely
  // on OnBatch and Scripted not running at the same time.
  std::mutex itemsLock;
  // Starts a new script in place. The hooks hold the address of this object and the mutex makes it
  // unassignable, so the fields are cleared one by one.
  void reset(std::vector<int> r) {
    results = std::move(r);
    next = 0;
    kinds.clear();
    qps.clear();
    targets.clear();
    items.clear();
    reconstructions.clear();
  }
};

void OnBatch(void* c, int kind, int, int qp) {
  auto* s = static_cast<Script*>(c);
  s->kinds.push_back(kind);
  // Only pass 2 batches leave a QP, so qps lists the QPs at which the picture was really coded, in
  // order.
  if (kind == kAvciJobPass2) s->qps.push_back(qp);
}

void OnItem(void* c, int, int kind, int item) {
  auto* s = static_cast<Script*>(c);
  const std::lock_guard<std::mutex> hold(s->itemsLock);
  if (kind >= 0) s->items.emplace_back(kind, item);
}

// Writes the attempt's number behind the header area and answers the script.
int Scripted(void* c, avciFrameContext* f, uint8_t* out, uint8_t, uint32_t, uint64_t n, int P) {
  auto* s = static_cast<Script*>(c);
  // The block shifts the frame by 512 bytes for picture 0 and when parameter sets are forced. With
  // 720 lines the mark lands at 5120 in a later picture and at 5632 in picture 0.
  const size_t at = (n == 0 || P ? 512 : 0) + size_t(avciHeaderAreaBytes(f->height));
  // Attempt 0 leaves 0xA0, attempt 2 leaves 0xA2, so the finished output tells which attempt it
  // came from.
  out[at] = uint8_t(0xA0 + s->next);
  s->targets.push_back(out);
  // The copy is taken here because the next attempt may overwrite the reconstruction. The sample
  // count holds for 4:2:2 only, so a Class 50 test must leave the pointer null.
  if (f->reconstruction) {
    const size_t samples = size_t(f->width) * f->height * 2;  // 4:2:2
    s->reconstructions.emplace_back(f->reconstruction, f->reconstruction + samples);
  }
  return s->next < s->results.size() ? s->results[s->next++] : 0;
}

// Installs the recording hooks. With terminate false the termination hook is null, for tests that
// compare real coded bytes. The Script must live for as long as pictures are coded.
void Script_(Encoder& enc, Script& s, bool terminate) {
  avciSetDriverHooksForTesting(enc.e, {&s, OnBatch, OnItem, terminate ? Scripted : nullptr});
}

TEST(AvcFrameDriver, BytesWrittenWithAndWithoutTheParameterSetBlock) {
  Encoder enc(40);
  const avctest::Picture src = SourceFor(*enc.e->params, Content::Flat);
  const std::vector<uint8_t> raw = avctest::PackV210(src);
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  const uint32_t size = enc.size();
  // The first picture gets the block unasked, the third because of its flag; the fourth shows that
  // the flag counts for one picture only.
  const struct {
    uint32_t flags;
    uint32_t bytes;
  } frames[] = {{0, size + 512}, {0, size}, {kAvcuParameterSets, size + 512}, {0, size}};
  for (const auto& fr : frames) {
    ASSERT_EQ(enc.encode(raw.data(), fr.flags, out, &o), kAvcuOk);
    EXPECT_EQ(o.bytesWritten, fr.bytes);
    uint8_t block[512];
    ASSERT_EQ(avcuGetParameterSet(enc.e, block), kAvcuOk);
    // The head of the output must equal the parameter-set block exactly when the size says that it
    // is there, and must differ from it otherwise.
    EXPECT_EQ(std::memcmp(out.data(), block, 512) == 0, fr.bytes == size + 512);
  }
  ASSERT_EQ(avcuResetEncoder(enc.e), kAvcuOk);
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  EXPECT_EQ(o.bytesWritten, size + 512) << "a reset codes the next frame as the first";
  EXPECT_EQ(o.displayNumber, 0u);
}

TEST(AvcFrameDriver, LargeRasterFramesAlwaysCarryTheParameterSets) {
  Encoder enc(48, 8);
  Script s;
  s.results = {0, 0};
  Script_(enc, s, true);  // termination scripted: the size rule is the driver's
  const avctest::Picture src = SourceFor(*enc.e->params, Content::Flat);
  const std::vector<uint8_t> raw = avctest::PackV210(src);
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  // The second picture is the one that matters, as a first picture carries the block in any
  // format.
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
    EXPECT_EQ(o.bytesWritten, enc.size() + 512);
  }
}

TEST(AvcFrameDriver, JobKindsOfEachClassAndFlag) {
  // Expected job kinds in batch order. Kind 5 is pass 1, which the first picture needs to find a
  // QP; later pictures start from the kept QP and go straight to pass 2, kind 8. The empty script
  // accepts each first attempt, so kind 8 comes once per picture.
  const struct {
    uint32_t code;
    uint32_t flags;
    std::vector<int> first, later;
  } cases[] = {
      {35, 0, {0, 9, 5, 8}, {0, 9, 8}},
      {40, 0, {0, 9, 5, 8}, {0, 9, 8}},
      // Class 50 sources that the recovery takes whole (flat chroma).
      {3, 0, {0, 1, 3, 2, 9, 5, 8}, {0, 1, 3, 2, 9, 8}},
      {8, 0, {0, 1, 3, 2, 9, 5, 8}, {0, 1, 3, 2, 9, 8}},
      {3, kAvcuCodedWidthSource, {0, 3, 9, 5, 8}, {0, 3, 9, 8}},
  };
  for (const auto& k : cases) {
    Encoder enc(k.code);
    Script s;
    Script_(enc, s, true);
    avctest::Picture src = SourceFor(*enc.e->params, Content::Flat);
    // Such a source already has the coded width, 1440 instead of 1920 samples, and batches 1 and 2
    // disappear from the list.
    if (k.flags & kAvcuCodedWidthSource)
      src = avctest::MakePicture(Content::Flat, src.width * 3 / 4, src.height, false);
    const std::vector<uint8_t> raw = avctest::PackV210(src);
    std::vector<uint8_t> out;
    avcuStreamOutput o;
    ASSERT_EQ(enc.encode(raw.data(), k.flags, out, &o), kAvcuOk);
    EXPECT_EQ(s.kinds, k.first) << "code " << k.code << " flags " << k.flags;
    s.kinds.clear();
    ASSERT_EQ(enc.encode(raw.data(), k.flags, out, &o), kAvcuOk);
    EXPECT_EQ(s.kinds, k.later) << "code " << k.code << " flags " << k.flags;
  }
  // Chroma that was not interpolated from 4:2:0 sends the picture to the filter.
  Encoder enc(3);
  Script s;
  Script_(enc, s, true);
  const std::vector<uint8_t> raw = avctest::PackV210(SourceFor(*enc.e->params, Content::Noise));
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  // Against the flat picture of the same format, kind 4 is the one batch added, directly behind
  // kind 3.
  EXPECT_EQ(s.kinds, (std::vector<int>{0, 1, 3, 4, 2, 9, 5, 8}));
}

// Later frames from a start QP with scripted termination results: the QPs of
// the pass 2 batches, the QP the frame context keeps, the attempt the output
// holds (its number, 0-based) and the encode's result.
TEST(AvcFrameDriver, FittingLoop) {
  // Worked case, results {2, 1} from QP 30: attempt 0 fits with room to spare, attempt 1 at QP 29
  // is too big, so the output, the kept QP and the reconstruction all go back to attempt 0.
  const struct {
    const char* what;
    int startQp;
    std::vector<int> results;
    std::vector<int> qps;
    int keptQp;
    // Not looked at when the result is not kAvcuOk, as in the last case.
    int attemptInOutput;
    uint32_t result;
  } cases[] = {
      {"fits at once", 30, {0}, {30}, 30, 0, kAvcuOk},
      {"raise until it fits", 30, {1, 1, 0}, {30, 31, 32}, 32, 2, kAvcuOk},
      {"75% fill, lower, no fit: the first attempt stays", 30, {2, 1}, {30, 29}, 30, 0, kAvcuOk},
      {"lower and fit: the scratch copy reaches the output", 30, {2, 0}, {30, 29}, 29, 1, kAvcuOk},
      {"room at QP 0 ends the loop", 0, {2}, {0}, 0, 0, kAvcuOk},
      {"no fit at QP 51 is no frame", 50, {1, 1}, {50, 51}, 51, 1, kAvcuFrameNotCoded},
  };
  const avctest::Picture src = avctest::MakePicture(Content::Gradients, 1280, 720, false);
  const std::vector<uint8_t> raw = avctest::PackV210(src);
  for (const auto& k : cases) {
    Encoder enc(40);
    // Sized for 4:2:2 at 1280x720, the same count of samples that Scripted copies.
    std::vector<uint16_t> recon(1280 * 720 * 2);
    enc.e->frame->reconstruction = recon.data();
    Script s;
    // Lets the first picture through at once. It has to be coded beforehand, because a first
    // picture takes its QP from pass 1 and would not start from startQp.
    s.results = {0};
    Script_(enc, s, true);
    std::vector<uint8_t> out;
    avcuStreamOutput o;
    ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);  // the first frame
    s.reset(k.results);
    // The frame context carries the QP from picture to picture, so writing it here sets where the
    // loop begins.
    enc.e->frame->qp = int8_t(k.startQp);
    const uint32_t r = enc.encode(raw.data(), 0, out, &o);
    EXPECT_EQ(r, k.result) << k.what;
    EXPECT_EQ(s.qps, k.qps) << k.what;
    EXPECT_EQ(int(enc.e->frame->qp), k.keptQp) << k.what;
    // No 512 is added, since the picture under test is a later one without the block.
    const size_t at = size_t(avciHeaderAreaBytes(720));
    if (r == kAvcuOk) {
      EXPECT_EQ(o.bytesWritten, enc.size());
      EXPECT_EQ(out[at], 0xA0 + k.attemptInOutput) << k.what;
      ASSERT_GT(s.reconstructions.size(), size_t(k.attemptInOutput));
      // Where a lower QP was tried and dropped, this fails if the reconstruction of the dropped
      // attempt is left behind, although the output bytes would be right.
      EXPECT_TRUE(recon == s.reconstructions[size_t(k.attemptInOutput)])
          << k.what << ": the reconstruction is that of the attempt in the output";
    } else {
      EXPECT_EQ(o.bytesWritten, 0u) << k.what;
    }
  }
}

// A later frame far too big runs pass 1 for a new QP; far off again, the QP
// goes up one step.
TEST(AvcFrameDriver, FarTooBigRunsPassOneOnce) {
  const std::vector<uint8_t> raw =
      avctest::PackV210(avctest::MakePicture(Content::Gradients, 1280, 720, false));
  Encoder enc(40);
  Script s;
  Script_(enc, s, true);
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  // Attempt 0 at QP 20 gets 5 and leads to pass 1; attempt 1 at the new QP gets 5 again and only
  // raises it by one; attempt 2 is accepted.
  s.reset({5, 5, 0});
  enc.e->frame->qp = 20;
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  EXPECT_EQ(s.kinds, (std::vector<int>{0, 9, 8, 5, 8, 8}));
  ASSERT_EQ(s.qps.size(), 3u);
  EXPECT_EQ(s.qps[0], 20);
  // The QP from pass 1 depends on the picture, so it is compared with its successor and not with a
  // fixed number.
  EXPECT_EQ(s.qps[2], s.qps[1] + 1);
  EXPECT_EQ(int(enc.e->frame->qp), s.qps[2]);
}

// A grainy picture fills its budget very little even at the QP its estimate
// gives, which is the QP already coded: that attempt terminates the slices
// pass 2 left again, in the bytes of coding them a second time (a macroblock
// observer sees every macroblock, so the driver codes every attempt for it).
TEST(AvcFrameDriver, AnAttemptAtTheQpJustCodedTerminatesItsSlicesAgain) {
  const std::vector<uint8_t> raw =
      avctest::PackV210(avctest::MakePicture(Content::Gradients, 1280, 720, false));
  // One worker each, which also lets the observer below count without a lock.
  Encoder reusing(40, 1), coding(40, 1);
  Script s;
  Script_(reusing, s, false);
  size_t observed = 0;
  // A lambda without captures converts to the plain function pointer of the observer, so the
  // counter travels through observerContext.
  coding.e->frame->macroblockObserver = [](void* c, const avciSliceContext*) { ++*static_cast<size_t*>(c); };
  coding.e->frame->observerContext = &observed;
  std::vector<uint8_t> a, b;
  avcuStreamOutput oa, ob;
  for (int n = 0; n < 3; ++n) {
    s.kinds.clear();
    observed = 0;
    ASSERT_EQ(reusing.encode(raw.data(), 0, a, &oa), kAvcuOk);
    ASSERT_EQ(coding.encode(raw.data(), 0, b, &ob), kAvcuOk);
    EXPECT_EQ(oa.bytesWritten, ob.bytesWritten);
    EXPECT_TRUE(a == b) << "frame " << n;
    // The first picture is compared by its bytes only; the batch list below is that of a later
    // picture.
    if (n == 0) continue;
    // A single kind 8 although two attempts are made: after pass 1 (kind 5) arrives at the same
    // QP, no second coding batch follows.
    EXPECT_EQ(s.kinds, (std::vector<int>{0, 9, 8, 5})) << "frame " << n;
    // The observed encoder does the work twice, so its count is two whole pictures of macroblocks,
    // while the bytes of both encoders agree.
    EXPECT_EQ(observed, 2 * size_t(coding.e->frame->macroblockCount)) << "frame " << n;
    EXPECT_EQ(reusing.e->frame->qp, coding.e->frame->qp);
  }
}

TEST(AvcFrameDriver, ANullPictureChangesNothing) {
  Encoder enc(40);
  // A reference to the live parameters, so the counters read through it below follow each encode:
  // 0 after the null picture, 1 after the real one.
  const avciEncodingParameters& p = *enc.e->params;
  std::vector<uint8_t> out;
  avcuStreamOutput o{};
  ASSERT_EQ(enc.encode(nullptr, 0, out, &o), kAvcuOk);
  EXPECT_EQ(o.bytesWritten, 0u);
  EXPECT_EQ(o.pictureKind, 0u);
  EXPECT_EQ(enc.e->intra.frameCounter, 0u);
  EXPECT_EQ(p.timecode.framesSinceStart, 0u);
  EXPECT_EQ(p.vitc.framesSinceStart, 0u);
  // The canary is intact, so success was reported without touching the output.
  EXPECT_EQ(out[0], 0xEE);
  const std::vector<uint8_t> raw = avctest::PackV210(SourceFor(p, Content::Flat));
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  EXPECT_EQ(o.bytesWritten, enc.size() + 512) << "the first real picture is still the first";
  EXPECT_EQ(p.timecode.framesSinceStart, 1u);
}

// With a single worker the start order is fixed, so the recorded items can be compared as a
// sequence; with more workers it could change from run to run.
TEST(AvcFrameDriver, OneWorkerRunsTheItemsInOrder) {
  Encoder enc(1, 1);
  Script s;
  Script_(enc, s, true);
  const std::vector<uint8_t> raw = avctest::PackV210(SourceFor(*enc.e->params, Content::Gradients));
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  ASSERT_EQ(enc.encode(raw.data(), 0, out, &o), kAvcuOk);
  std::vector<std::pair<int, int>> expected;
  for (int kind : s.kinds) {
    // Kinds from kAvciJobPass1Encode upwards are split into ten items, the others are one item
    // here. The list is built from the recorded batches, so it tests the order within them and not
    // which batches run.
    const int items = kind >= kAvciJobPass1Encode ? 10 : 1;
    for (int i = 0; i < items; ++i) expected.emplace_back(kind, i);
  }
  EXPECT_EQ(s.items, expected);
}

TEST(AvcFrameDriver, AnUnknownPixelFormatCodesNothing) {
  Encoder enc(40);
  const std::vector<uint8_t> raw = avctest::PackV210(SourceFor(*enc.e->params, Content::Flat));
  std::vector<uint8_t> out;
  avcuStreamOutput o;
  // The picture itself is valid V210 data, so the format value 3 is the only reason to refuse it.
  // The frame counter must stay at 0, as after a null picture.
  EXPECT_EQ(enc.encode(raw.data(), 3, out, &o), kAvcuUnknownPixelFormat);
  EXPECT_EQ(o.bytesWritten, 0u);
  EXPECT_EQ(enc.e->intra.frameCounter, 0u);
  EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
