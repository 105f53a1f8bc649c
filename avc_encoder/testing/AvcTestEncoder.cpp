/*
 * Encodes pictures for tests by running the slice kernels in batches over one frame context. Both
 * encode calls start in begin, which takes the next picture number, writes the header blocks and
 * copies the samples in; detection then runs before pass 2. encodeAt codes once at a given QP,
 * while encode hands its batches to avciFitFrame as callbacks and may code several times. A batch
 * finishes before the next one starts, so the slice contexts can be reused.
 */
#include "avc_encoder/testing/AvcTestEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/intra/AvcFrameTermination.h"
#include "avc_encoder/intra/AvcHeaderArea.h"
#include "avc_encoder/intra/AvcPass1Estimate.h"
#include "avc_encoder/library/AvcFormatParameters.h"
#include "avc_encoder/library/AvcFrameFitting.h"
#include "avc_encoder/library/AvcParameterSets.h"

namespace avcenc::testing {

TestEncoder::TestEncoder(uint32_t formatCode, uint32_t cpuFlags, int threads)
    : params_(std::make_unique<avciEncodingParameters>()) {
  std::memset(params_.get(), 0, sizeof *params_);
  params_->formatCode = formatCode;
  const avciParameterFunction fill = avciParameterFunctionFor(formatCode);
  if (!fill || fill(params_.get()) != 0) return;
  AvcDsp dsp;
  avcDspInit(&dsp, cpuFlags);
  frame_ = AllocateAFrame(params_.get(), &dsp);
  if (!frame_) return;
  // No more contexts than slices, since each context gets its own thread and a surplus one would
  // have no slice to code.
  const int count = std::clamp(threads, 1, int(frame_->sliceCount));
  for (int i = 0; i < count; ++i) {
    avciSliceContext* s = AllocateASlice(frame_, params_.get());
    if (!s) {
      avcAlignedFree(frame_);
      // Cleared so that the destructor does not free the frame again; the slices made so far stay
      // in slices_ for it to free.
      frame_ = nullptr;
      return;
    }
    slices_.push_back(s);
  }
  recon_.assign(lumaSamples() + 2 * size_t(chromaSamples()), 0);
  // The frame borrows recon_'s storage, so the vector must not be resized or reallocated while the
  // frame is in use.
  frame_->reconstruction = recon_.data();
}

TestEncoder::~TestEncoder() {
  for (avciSliceContext* s : slices_) avcAlignedFree(s);
  avcAlignedFree(frame_);
}

void TestEncoder::startJob(avciSliceContext* s, int qp) const {
  s->qp = int8_t(qp);
  s->pictureNumber = pictureCount_;
  s->planes = frame_->planes;
}

template <typename Body>
void TestEncoder::forEachSlice(Body body) {
  const int count = frame_->sliceCount;
  if (slices_.size() == 1) {
    for (int i = 0; i < count; ++i) body(slices_[0], i);
    return;
  }
  std::vector<std::thread> workers;
  for (size_t w = 0; w < slices_.size(); ++w)
    workers.emplace_back([&, w] {
      // Each thread keeps to its own context and strides through the slices: with 3 contexts and
      // 10 slices, the first takes 0, 3, 6 and 9. The split is fixed, so no lock is needed to hand
      // out slices.
      for (int i = int(w); i < count; i += int(slices_.size())) body(slices_[w], i);
    });
  for (std::thread& t : workers) t.join();
}

void TestEncoder::runDetection(int qp) {
  forEachSlice([&](avciSliceContext* s, int i) {
    startJob(s, qp);
    s->kernels.pass1Detect(s, i);
  });
}

void TestEncoder::runEstimation() {
  forEachSlice([&](avciSliceContext* s, int i) {
    startJob(s, frame_->qp);
    s->kernels.pass1Encode(s, i);
  });
}

void TestEncoder::runPass2(int qp) {
  forEachSlice([&](avciSliceContext* s, int i) {
    startJob(s, qp);
    s->kernels.pass2Encode(s, i);
  });
}

// The output's header blocks and the picture in the coded planes.
CodedPicture TestEncoder::begin(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr,
                                bool parameterSets, uint64_t* n, int* P) {
  CodedPicture out;
  avciFrameContext* f = frame_;
  *n = pictureCount_++;
  *P = f->uhd || parameterSets ? 1 : 0;
  const bool block = *n == 0 || *P == 1;
  // Bytes that nothing writes keep the value 0xEE, which sets them apart from zero padding.
  out.bytes.assign(f->codedFrameSize + (block ? 512 : 0), 0xEE);
  for (auto& h : f->activityHistograms) std::fill(std::begin(h), std::end(h), uint16_t(0));
  if (block) buildAvciParameterSetBlock(out.bytes.data(), f->formatCode);
  const uint8_t timecode[4] = {0, 0, 0, 0};
  output_aud_and_sei(f, out.bytes.data(), 0, timecode, timecode, *n, *P);
  const avciPlanes planes = avciPlanesOf(f->planes, f->width, f->height, f->class50);
  // The caller's planes must hold lumaSamples() and chromaSamples() 16-bit values without gaps
  // between lines.
  std::memcpy(planes.luma, luma, size_t(lumaSamples()) * 2);
  std::memcpy(planes.cb, cb, size_t(chromaSamples()) * 2);
  std::memcpy(planes.cr, cr, size_t(chromaSamples()) * 2);
  // Slice functions read the picture number 1 for the first picture.
  pictureCount_ = *n + 1;
  return out;
}

// Makes a single attempt at the given QP with lowering disallowed; the result is recorded, not
// acted on.
CodedPicture TestEncoder::encodeAt(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr, int qp) {
  uint64_t n;
  int P;
  CodedPicture out = begin(luma, cb, cr, false, &n, &P);
  avciFrameContext* f = frame_;
  runDetection(qp);
  runPass2(qp);
  out.results.push_back(pass2_terminate_frame(f, out.bytes.data(), uint8_t(qp), 0, n, P));
  out.qp = out.initialQp = qp;
  return out;
}

CodedPicture TestEncoder::encode(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr,
                                 bool parameterSets) {
  uint64_t n;
  int P;
  CodedPicture out = begin(luma, cb, cr, parameterSets, &n, &P);
  avciFrameContext* f = frame_;
  const bool block = n == 0 || P == 1;
  // Large enough for an attempt with or without the 512-byte block.
  std::vector<uint8_t> spare(f->codedFrameSize + 512, 0);

  auto sliceBits = [&] {
    int64_t bits = 0;
    for (int s = 0; s < f->sliceCount; ++s) bits += 8 * int64_t(f->sliceResults[s].rbspBytes);
    return bits;
  };
  auto estimate = [&] {
    runEstimation();
    int32_t saved[kAvciSampleEntries];
    std::memcpy(saved, f->bitSamples, sizeof saved);
    const int chosen = pass1_calc_intial_qp(f);
    // Puts back the samples as they were before the QP choice, so that the bit estimate works from
    // the same input whatever that call did to them. They are zeroed afterwards.
    std::memcpy(f->bitSamples, saved, sizeof saved);
    out.estimatedBits = avciEstimatedSliceBits(f, chosen);
    std::memset(f->bitSamples, 0, sizeof f->bitSamples);
    out.pass1Ran = true;
    return chosen;
  };

  // Detection runs once per picture; further attempts repeat pass 2 alone.
  runDetection(f->qp);
  // The frame driver's fitting loop over this driver's batches; the
  // reconstruction follows the attempt that the output keeps.
  struct Steps {
    TestEncoder* enc;
    CodedPicture* out;
    uint64_t n;
    int P;
    std::vector<uint16_t> keptRecon;
    std::function<int()> estimate;
  } steps{this, &out, n, P, {}, estimate};
  // The callbacks capture nothing and reach their state through the context pointer, so steps must
  // live until avciFitFrame returns.
  avciFitSteps fit{};
  fit.context = &steps;
  fit.estimate = [](void* c) { return static_cast<Steps*>(c)->estimate(); };
  fit.code = [](void* c, uint8_t* target, int qp, uint32_t allowLower) {
    auto* st = static_cast<Steps*>(c);
    st->enc->runPass2(qp);
    const int r = pass2_terminate_frame(st->enc->frame_, target, uint8_t(qp), allowLower, st->n, st->P);
    // One entry per attempt; the count later tells whether the picture was coded more than once.
    st->out->results.push_back(r);
    return r;
  };
  fit.lowered = [](void* c) {
    auto* st = static_cast<Steps*>(c);
    st->keptRecon = st->enc->recon_;
  };
  fit.restored = [](void* c) {
    auto* st = static_cast<Steps*>(c);
    // Copies back instead of swapping, because frame_->reconstruction points into recon_'s own
    // storage. The lowered step must have run first, or an empty copy would replace the samples.
    st->enc->recon_ = st->keptRecon;
  };
  avciFitState state{};
  // The first picture takes its QP from the estimate and may not go lower; later ones start from
  // the frame's QP and may.
  if (n == 0) {
    state.qp = estimate();
    state.pass1Made = true;
    state.lowerAllowed = false;
  } else {
    state.qp = f->qp;
    state.lowerAllowed = true;
  }
  const int r = fit.code(&steps, out.bytes.data(), state.qp, state.lowerAllowed ? 1 : 0);
  out.initialQp = state.qp;
  // Read before avciFitFrame, whose further attempts would replace the slice results.
  out.initialQpBits = sliceBits();
  const size_t headerBytes = (block ? 512 : 0) + size_t(avciHeaderAreaBytes(f->height));
  avciFitFrame(fit, f, out.bytes.data(), spare.data(), headerBytes, out.bytes.size(), r, &state);
  // More than one result means that the fitting coded again, so the identification data is updated
  // with the final state.
  if (out.results.size() > 1)
    update_enc_id_pack(out.bytes.data(), state.pass1Made, uint32_t(state.raises), state.lowerings > 0,
                       state.atMaximum, n, P);
  update_aqc_avci(f);
  out.qp = state.qp;
  return out;
}

double LumaPsnr(const uint16_t* a, const uint16_t* b, size_t samples) {
  double sum = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical pictures would divide by zero, so they score a fixed 99. The peak is 1023 for 10-bit
  // samples: a difference of 1 in every sample gives about 60.2 dB.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(1023.0 * 1023.0 * double(samples) / sum);
}

}  // namespace avcenc::testing
