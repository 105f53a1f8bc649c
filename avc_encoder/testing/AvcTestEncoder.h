// A small single-process driver of the AVC-Intra coding core for tests and
// benchmarks: it runs pass 1 and pass 2 over whole pictures in the frame
// driver's order (detection; on the first picture estimation and the initial
// QP; pass 2; frame termination with the fitting loop; the
// adaptive-quantisation update) and hands back complete access units of the
// format's fixed size. Pictures are given in the coded planes' layout: 10-bit
// samples, luma width x height, chroma width/2 x height (4:2:2) or
// width/2 x height/2 (Class 50, 4:2:0). Slices run on `threads` threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "avc_encoder/common/AvcEncodingParameters.h"
#include "avc_encoder/intra/AvcFrameContext.h"

namespace avcenc::testing {

struct CodedPicture {
  std::vector<uint8_t> bytes;  // the access unit: codedFrameSize, + 512 with parameter sets
  int qp = 0;                  // the QP the picture was coded with
  std::vector<int> results;    // pass2_terminate_frame's result of every attempt
  bool pass1Ran = false;       // estimation and the initial QP ran for this picture
  int64_t estimatedBits = -1;  // pass 1's estimate of the slice bits at the initial QP
  int64_t initialQpBits = -1;  // the slice RBSP bits of the first attempt
  int initialQp = 0;
};

class TestEncoder {
 public:
  // cpuFlags selects the kernel tiers; threads slice workers (1..slice count).
  TestEncoder(uint32_t formatCode, uint32_t cpuFlags, int threads = 1);
  ~TestEncoder();
  TestEncoder(const TestEncoder&) = delete;
  TestEncoder& operator=(const TestEncoder&) = delete;

  bool ok() const { return frame_ != nullptr; }
  const avciEncodingParameters& params() const { return *params_; }
  avciFrameContext* frame() { return frame_; }
  avciSliceContext* slice(int i) { return slices_[size_t(i)]; }

  // Codes one picture; parameterSets asks for the 512-byte block again.
  CodedPicture encode(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr,
                      bool parameterSets = false);
  // Codes one picture once at a fixed QP (detection and pass 2, no estimate
  // and no fitting loop); results holds the one result of the termination.
  CodedPicture encodeAt(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr, int qp);
  // The next picture is coded as the first after opening.
  void reset() { pictureCount_ = 0; }

  // The reconstruction of the last pass 2, in the coded planes' layout.
  const std::vector<uint16_t>& reconstruction() const { return recon_; }
  uint32_t lumaSamples() const { return params_->width * params_->height; }
  uint32_t chromaSamples() const { return lumaSamples() / (params_->class50 ? 4 : 2); }

  // Job batches over every slice, as the frame driver runs them.
  void runDetection(int qp);
  void runEstimation();
  void runPass2(int qp);

 private:
  template <typename Body>
  void forEachSlice(Body body);
  CodedPicture begin(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr, bool parameterSets,
                     uint64_t* n, int* P);
  void startJob(avciSliceContext* s, int qp) const;

  std::unique_ptr<avciEncodingParameters> params_;
  avciFrameContext* frame_ = nullptr;
  std::vector<avciSliceContext*> slices_;
  std::vector<uint16_t> recon_;
  uint64_t pictureCount_ = 0;
};

// Luma PSNR of a reconstruction against its source (10-bit peak 1023).
double LumaPsnr(const uint16_t* a, const uint16_t* b, size_t samples);

}  // namespace avcenc::testing
