// The CABAC macroblock layer of pass 2 (Class 50, 4:2:0, 10-bit): slice start
// after the header, I_NxN macroblocks with the 8x8 transform, their bin
// count, and the I_PCM fallback that restores the engine when the estimated
// residual exceeds 3532 bits.
#include <cstring>

#include "avc_encoder/intra/AvcCabacSyntax.h"
#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"
#include "avc_encoder/intra/AvcPass2Slice.h"

namespace {

// The macroblock's residual as the writers take it.
struct Residual {
  // An entry is filled only for a block not marked empty; readers go by the cbp bits and the
  // counts.
  avciRunLevel8x8 luma[4];
  avciRunLevelChromaDc dc[2];
  avciRunLevelChromaAc ac[8];
  int dcCount[2], acCount[8];
  // Luma blocks in bits 0 to 3, chroma 0 to 2 above them: all luma with chroma AC is 15 + 32 = 47.
  int cbp;
};

void BuildResidual(const avciSliceContext* s, int fieldFlag, Residual* r) {
  const avciPass2Work& w = s->pass2;
  const uint8_t* scan8 = fieldFlag ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
  const uint8_t* scan4 = fieldFlag ? FIELD_SCAN_T : SNGL_SCAN_T;
  r->cbp = 0;
  for (int b = 0; b < 4; ++b) {
    if (w.blockEmpty[b]) continue;
    int16_t scanned[64];
    for (int i = 0; i < 64; ++i) scanned[i] = w.lumaLevels[64 * b + scan8[i]];
    if (avciMakeRunLevel8x8(scanned, &r->luma[b]) > 0) r->cbp |= 1 << b;
  }
  int chroma = 0;
  for (int c = 0; c < 2; ++c) {
    r->dcCount[c] = avciMakeRunLevelChromaDc(w.chromaDcLevels + 4 * c, &r->dc[c]);
    if (r->dcCount[c]) chroma = 1;
  }
  for (int blk = 0; blk < 8; ++blk) {
    int16_t scanned[15];
    for (int i = 0; i < 15; ++i) scanned[i] = w.chromaLevels[16 * blk + scan4[i + 1]];
    r->acCount[blk] = avciMakeRunLevelChromaAc(scanned, &r->ac[blk]);
    if (r->acCount[blk]) chroma = 2;
  }
  r->cbp |= 16 * chroma;
}

// Highest bit first: the value 5 in 10 bits goes out as 0000000101.
void PutSampleBits(avciCabacEngine* e, uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) put_one_bit(int((value >> i) & 1), e);
}

// Both macroblock writers: the top (or only) macroblock codes the previous
// end_of_slice_flag and, in pairs, mb_field_decoding_flag.
void WriteMacroblock(avciSliceContext* s, bool topOrFrame, int notFirst) {
  avciCabacEngine* e = s->cabacStore;
  avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  avciPass2Work& w = s->pass2;
  // That the previous macroblock or pair did not end the slice is known once another begins, so
  // its flag is coded here. It comes before the engine is saved, so the I_PCM fallback keeps it.
  if (topOrFrame && notFirst) pass2_biari_encode_symbol_final0(e);
  std::memcpy(&s->savedEngine, e, sizeof *e);

  Residual r;
  BuildResidual(s, rec.fieldPair, &r);
  rec.codedBlockPattern = uint8_t(r.cbp);
  // Without a residual no QP delta is sent, and the decoder keeps the previous QP; the record must
  // say the same.
  if (r.cbp == 0) {
    s->qpDelta = 0;
    rec.mbQp = s->lastQp;
  }
  int bins = 0;
  const bool fieldFlagSent = topOrFrame && s->interlaced;
  if (fieldFlagSent) {
    pass2_writeFieldModeInfo_CABAC(e, rec.fieldPair);
    bins += 1;
  }
  pass2_writeMB_I8MB_CABAC(e);
  pass2_writeMB_transform_size_CABAC(e);
  for (int b = 0; b < 4; ++b) {
    const int mode = rec.lumaModesPass2[b], predicted = avciPredictedLumaMode(w, b);
    // -1 stands for the predicted mode and costs one bin. Otherwise a flag and three bins are
    // sent, skipping the predicted value: with prediction 2, mode 5 is sent as 4 and mode 1 as 1.
    pass2_writeIntraPredMode_CABAC(e, mode == predicted ? -1 : mode > predicted ? mode - 1 : mode);
    bins += mode == predicted ? 1 : 4;
  }
  bins += pass2_writeCIPredMode_CABAC(e, rec.chromaModePass2);
  pass2_writeCBP_CABAC(s, r.cbp);
  const int chroma = r.cbp >> 4;
  // Macroblock type and transform size take one bin each, luma pattern four, chroma pattern one if
  // zero and two otherwise: 2 + 4 + 1 = 7 or 2 + 4 + 2 = 8.
  bins += chroma == 0 ? 7 : 8;
  if (r.cbp != 0) bins += pass2_writeDquant_CABAC(e, s->qpDelta, s->lastQpDelta != 0 ? 1 : 0);

  avciBitEstimate est{0, 0, 0};
  for (int b = 0; b < 4; ++b)
    if (r.cbp & (1 << b)) pass2_write_significance_map_LumaAC(e, rec.fieldPair, &r.luma[b], &est);
  uint8_t dcFlags[2] = {0, 0}, acFlags[8] = {};
  if (chroma >= 1) {
    for (int c = 0; c < 2; ++c) {
      dcFlags[c] = r.dcCount[c] > 0;
      // The context depends on the same component's flag to the left and above, giving 0 to 3.
      const int inc = w.dcFlagLeft[c] + 2 * w.dcFlagTop[c];
      pass2_biari_encode_symbol_no_cdl(e, dcFlags[c], e->contexts[kAvciCtxCodedBlockFlag + 4 + inc]);
      bins += 1;
      if (dcFlags[c]) pass2_write_significance_map_ChromaDC(e, rec.fieldPair, &r.dc[c], &est);
    }
  }
  if (chroma == 2) {
    for (int c = 0; c < 2; ++c)
      for (int blk = 0; blk < 4; ++blk) {
        const int bx = blk & 1, by = blk >> 1;
        // Blocks inside the macroblock use flags just coded, so the order matters: block 3 takes
        // left from block 2 and up from block 1.
        const int left = bx ? acFlags[4 * c + blk - 1] : w.acFlagLeft[c][by];
        const int up = by ? acFlags[4 * c + blk - 2] : w.acFlagTop[c][bx];
        acFlags[4 * c + blk] = r.acCount[4 * c + blk] > 0;
        pass2_biari_encode_symbol_no_cdl(e, acFlags[4 * c + blk],
                                         e->contexts[kAvciCtxCodedBlockFlag + 8 + left + 2 * up]);
        if (acFlags[4 * c + blk])
          pass2_write_significance_map_ChromaAC(e, rec.fieldPair, &r.ac[4 * c + blk], &est);
      }
    bins += 8;
  }
  bins += int(est.bins);
  // A pair has one end flag, after its bottom macroblock. It is counted here, though it is coded
  // later.
  const bool endFlagFollows = !s->interlaced || !topOrFrame;
  if (endFlagFollows) bins += 1;

  const uint32_t carried = s->bitFraction + est.fraction;
  const uint32_t estimate = est.bits + (carried >> 9);
  s->bitFraction = carried & 511;
  s->lastQpDelta = s->qpDelta;
  s->mbSizeForPcm = int32_t(estimate);

  // The estimate covers the residual alone, and exactly the threshold still keeps the coded form.
  if (estimate > uint32_t(kAvciCabacPcmThresholdBits)) {
    // Takes the engine back to just before this macroblock's syntax. The field flag is undone as
    // well, so writePcmMacroblockCabac codes it again.
    std::memcpy(e, &s->savedEngine, sizeof *e);
    // Later macroblocks must see an I_PCM neighbour as having all blocks coded, DC luma modes and
    // no QP delta, as a decoder will.
    std::memset(rec.cbfContext, 1, sizeof rec.cbfContext);
    rec.mbType = 25;
    rec.mbQp = s->lastQp;
    rec.codedBlockPattern = 0;
    rec.chromaModePass2 = 0;
    for (int b = 0; b < 4; ++b) rec.lumaModesPass2[b] = 2;
    s->qpDelta = 0;
    s->lastQpDelta = 0;
    *s->sliceBinCount += 15;
    writePcmMacroblockCabac(s);
    s->lastQp = rec.mbQp;
    return;
  }
  *s->sliceBinCount += bins;
  for (int b = 0; b < 4; ++b) rec.cbfContext[b] = uint8_t((r.cbp >> b) & 1);
  rec.cbfContext[4] = dcFlags[0];
  rec.cbfContext[5] = dcFlags[1];
  for (int i = 0; i < 8; ++i) rec.cbfContext[6 + i] = acFlags[i];
  s->lastQp = rec.mbQp;
}

}  // namespace

// The header is padded to a byte boundary with ones before the arithmetic coder takes over the
// writer. The first macroblock starts with a previous QP delta of zero.
void initAvciCabacSlice(avciSliceContext* s, int sliceQp) {
  s->bitWriter.alignWithOnes();
  s->bitWriter.finish();
  InitEngine(s->cabacStore);
  InitCABACBitstream(s->cabacStore, &s->bitWriter);
  s->lastQpDelta = 0;
  initAvciCabacContexts(s->cabacStore, sliceQp);
  *s->sliceBinCount = 0;
}

void writeMacroblockCabac(avciSliceContext* s, int notFirst) { WriteMacroblock(s, true, notFirst); }

// The second argument has no effect here, since a bottom macroblock codes neither the earlier end
// flag nor the field flag.
void writeBottomMacroblockCabac(avciSliceContext* s) { WriteMacroblock(s, false, 0); }

void writePcmMacroblockCabac(avciSliceContext* s) {
  avciCabacEngine* e = s->cabacStore;
  const avciPass2Work& w = s->pass2;
  if (s->interlaced && (s->mbAddress & 1) == 0)
    pass2_writeFieldModeInfo_CABAC(e, s->macroblocks[s->mbAddress].fieldPair);
  // I_PCM is signalled by a context-coded 1 and a terminating 1. The coder must then be flushed,
  // because the samples follow as plain bits.
  pass2_biari_encode_symbol_no_cdl(e, 1, e->contexts[kAvciCtxMbType + e->increments[kAvciIncMbType]]);
  pass2_biari_encode_symbol_final1(e);
  pass2_arienco_done_encoding(e);
  // 256 luma samples, read with a stride of 32, and 128 chroma samples of 10 bits make 3840 bits,
  // the size pass 1 assumes for Class 50.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) PutSampleBits(e, w.lumaRecon[32 * y + x], 10);
  for (int i = 0; i < 2 * 8 * 8; ++i) PutSampleBits(e, w.chromaRecon[i], 10);
  // The flush ended the arithmetic codeword, so the next macroblock needs a freshly started
  // engine.
  InitEngine(e);
}
