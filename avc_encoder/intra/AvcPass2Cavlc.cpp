// The CAVLC macroblock layer of pass 2 (4:2:2, 10-bit): I_NxN with the 8x8
// transform, residual blocks exactly as H.264 9.2 codes them, and the switch
// to I_PCM for a macroblock of more than 4710 bits.
#include <cstdlib>
#include <cstring>

#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"
#include "avc_encoder/intra/AvcPass2Slice.h"
#include "avc_encoder/intra/internal/AvcCavlcRuns.h"

namespace {

// A residual block's coefficients in coding order.
struct LevelList {
  int16_t c[16];
  int count;      // maxNumCoeff: 16 luma, 15 chroma AC, 8 chroma DC
  uint32_t mask;  // bit i set where c[i] is nonzero
};

int Nc(int a, int b) {
  if (a >= 0 && b >= 0) return (a + b + 1) >> 1;
  if (a >= 0) return a;
  if (b >= 0) return b;
  return 0;
}

// The codes of one block gathered in a register and handed to the slice bit
// writer a whole word at a time (the bits written are the same as code by code).
struct CodeBuffer {
  avciBitWriter& writer;
  uint64_t bits = 0;  // the low `held` bits are pending
  int held = 0;       // 0..31 between calls

  // The low length bits of value, length 0..32.
  void add(uint32_t value, int length) {
    bits = (bits << length) | (uint64_t(value) & ((uint64_t(1) << length) - 1));
    held += length;
    if (held >= 32) {
      held -= 32;
      writer.put(uint32_t(bits >> held), 32);
    }
  }
  void add64(uint64_t value, int length) {
    if (length > 32) {
      add(uint32_t(value >> 32), length - 32);
      length = 32;
    }
    add(uint32_t(value), length);
  }
  ~CodeBuffer() { writer.put(uint32_t(bits), held); }
};

// residual_block_cavlc(); nC -2 codes the 4:2:2 chroma DC. Answers TotalCoeff.
int WriteResidualBlock(avciBitWriter& writer, const LevelList& list, int nC) {
  CodeBuffer w{writer};
  avciCavlcRuns r;
  avciGatherCavlcRuns(list.c, list.mask, &r);
  const int total = r.total, trailingOnes = r.trailingOnes, n = total;
  const int16_t* levels = r.levels;
  const uint8_t* runs = r.runs;

  // coeff_token.
  if (nC == -2) {
    const avciVlc& v = kAvciCoeffTokenChromaDc422[trailingOnes][total];
    w.add(v.value, v.length);
  } else if (nC >= 8) {
    w.add(total == 0 ? 3u : uint32_t(((total - 1) << 2) | trailingOnes), 6);
  } else {
    const avciVlc& v = kAvciCoeffToken[nC < 2 ? 0 : nC < 4 ? 1 : 2][trailingOnes][total];
    w.add(v.value, v.length);
  }
  if (total == 0) return 0;

  // Signs of the trailing ones, then the other levels.
  uint32_t signs = 0;
  for (int i = 0; i < trailingOnes; ++i) signs = (signs << 1) | (levels[i] < 0 ? 1u : 0u);
  w.add(signs, trailingOnes);
  const avciLevelCodeTable& codes = kAvciLevelCodes;
  int suffixLength = total > 10 && trailingOnes < 3 ? 1 : 0;
  for (int i = trailingOnes; i < n; ++i) {
    const int level = levels[i];
    const int magnitude = std::abs(level);
    int levelCode = 2 * magnitude - 2 + (level <= 0 ? 1 : 0);  // 2 level - 2, or -2 level - 1
    if (i == trailingOnes && trailingOnes < 3) levelCode -= 2;
    if (levelCode < avciLevelCodeTable::kCodes && magnitude < avciLevelCodeTable::kMagnitudes) {
      w.add(codes.value[suffixLength][levelCode], codes.length[suffixLength][levelCode]);
      suffixLength = codes.next[suffixLength][magnitude];
    } else {
      const avciLevelCode code = avciCodeLevel(levelCode, suffixLength);
      w.add64(code.value, code.length);
      suffixLength = avciNextSuffixLength(suffixLength, magnitude);
    }
  }

  // total_zeros and run_before.
  int zerosLeft = r.zeros;
  if (total < list.count) {
    const avciVlc& v =
        nC == -2 ? kAvciTotalZerosChromaDc422[total][zerosLeft] : kAvciTotalZeros4x4[total][zerosLeft];
    w.add(v.value, v.length);
  }
  for (int i = 0; i < n - 1 && zerosLeft > 0; ++i) {
    const avciVlc& v = kAvciRunBefore[zerosLeft < 7 ? zerosLeft : 7][runs[i]];
    w.add(v.value, v.length);
    zerosLeft -= runs[i];
  }
  return total;
}

int LumaNc(const avciPass2Work& w, int bx4, int by4) {
  const int a = bx4 > 0 ? w.counts[4 * by4 + bx4 - 1] : w.lumaCountLeft[by4];
  const int b = by4 > 0 ? w.counts[4 * (by4 - 1) + bx4] : w.lumaCountTop[bx4];
  return Nc(a, b);
}

int ChromaNc(const avciPass2Work& w, int c, int bx, int by) {
  const int base = 16 + 8 * c;
  const int a = bx > 0 ? w.counts[base + 2 * by + bx - 1] : w.chromaCountLeft[c][by];
  const int b = by > 0 ? w.counts[base + 2 * (by - 1) + bx] : w.chromaCountTop[c][bx];
  return Nc(a, b);
}

}  // namespace

void writeLumaBlockCavlc(avciSliceContext* s, int b8, int b4, const LevelList& list);
void writeLumaBlockCavlc(avciSliceContext* s, int b8, int b4, const LevelList& list) {
  avciPass2Work& w = s->pass2;
  const int bx4 = 2 * (b8 & 1) + (b4 & 1), by4 = 2 * (b8 >> 1) + (b4 >> 1);
  w.counts[4 * by4 + bx4] = uint8_t(WriteResidualBlock(s->bitWriter, list, LumaNc(w, bx4, by4)));
}

void writeChromaDcCavlc(avciSliceContext* s, const LevelList& list);
void writeChromaDcCavlc(avciSliceContext* s, const LevelList& list) {
  WriteResidualBlock(s->bitWriter, list, -2);
}

int writeMacroblockLayerCavlc(avciSliceContext* s, int fieldFlag, int chromaMode) {
  avciPass2Work& w = s->pass2;
  avciBitWriter& bw = s->bitWriter;
  const avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  const bool top = s->interlaced && (s->mbAddress & 1) == 0;

  // Header fields in one put.
  uint32_t bits = 0;
  int length = 0;
  auto add = [&](uint32_t v, int n) {
    bits = (bits << n) | v;
    length += n;
  };
  if (top) add(uint32_t(rec.fieldPair), 1);
  add(1, 1);  // mb_type I_NxN
  add(1, 1);  // transform_size_8x8_flag
  for (int b = 0; b < 4; ++b) {
    const int mode = rec.lumaModesPass2[b], predicted = avciPredictedLumaMode(w, b);
    if (mode == predicted)
      add(1, 1);
    else
      add(uint32_t(mode > predicted ? mode - 1 : mode), 4);
  }
  add(uint32_t(chromaMode + 1), avciUeBits(uint32_t(chromaMode)));
  bw.put(bits, length);

  // Level lists and coded_block_pattern.
  const uint8_t* scan8 = fieldFlag ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
  const uint8_t* scan4 = fieldFlag ? FIELD_SCAN_T : SNGL_SCAN_T;
  int cbp = 0;
  for (int b = 0; b < 4; ++b)
    if (!w.blockEmpty[b]) cbp |= 1 << b;
  int chroma = 0;
  LevelList dc[2];
  static constexpr int kDcOrder[8] = {0, 2, 1, 4, 6, 3, 5, 7};
  for (int c = 0; c < 2; ++c) {
    dc[c].count = 8;
    for (int i = 0; i < 8; ++i) dc[c].c[i] = w.chromaDcLevels[8 * c + kDcOrder[i]];
    dc[c].mask = avciNonzeroMask(dc[c].c, 8);
    if (dc[c].mask) chroma = 1;
  }
  // Both scans start at the DC position, so a block's AC levels are its raster
  // positions 1..15; only blocks with one of them set are put in coding order.
  LevelList ac[16];
  for (int blk = 0; blk < 16; ++blk) {
    const int16_t* raster = w.chromaLevels + 16 * blk;
    ac[blk].count = 15;
    ac[blk].mask = 0;
    if (!avciAnyLevel(raster + 1, 15)) continue;
    for (int i = 0; i < 15; ++i) ac[blk].c[i] = raster[scan4[i + 1]];
    ac[blk].c[15] = 0;
    ac[blk].mask = avciNonzeroMask16(ac[blk].c);
    chroma = 2;
  }
  cbp |= 16 * chroma;
  const avciCbpCode& code = kAvciCbpCodes[cbp];
  if (cbp == 0) {
    bw.put(code.value, code.length);
    return 0;
  }
  const int qpDelta = s->qpDelta;
  bw.put((uint32_t(code.value) << avciSeBits(qpDelta)) | (avciSeCodeNum(qpDelta) + 1),
         code.length + avciSeBits(qpDelta));

  for (int b = 0; b < 4; ++b) {
    if (!(cbp & (1 << b))) continue;
    avciCavlcLists8x8 lists;
    avciSplitLists8x8(w.lumaLevels + 64 * b, scan8, &lists);
    for (int k = 0; k < 4; ++k) {
      LevelList list;
      list.count = 16;
      std::memcpy(list.c, lists.c[k], sizeof list.c);
      list.mask = lists.mask[k];
      writeLumaBlockCavlc(s, b, k, list);
    }
  }
  if (chroma >= 1)
    for (int c = 0; c < 2; ++c) writeChromaDcCavlc(s, dc[c]);
  if (chroma == 2)
    for (int c = 0; c < 2; ++c)
      for (int blk = 0; blk < 8; ++blk) {
        const int bx = blk & 1, by = blk >> 1;
        w.counts[16 + 8 * c + blk] = uint8_t(WriteResidualBlock(bw, ac[8 * c + blk], ChromaNc(w, c, bx, by)));
      }
  return cbp;
}

void writePcmMacroblockCavlc(avciSliceContext* s) {
  avciBitWriter& w = s->bitWriter;
  const avciPass2Work& work = s->pass2;
  if (s->interlaced && (s->mbAddress & 1) == 0) w.put(s->macroblocks[s->mbAddress].fieldPair, 1);
  w.put(0b000011010, 9);  // mb_type ue(25), I_PCM
  w.alignWithZeros();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) w.put(work.lumaRecon[32 * y + x], 10);
  for (int i = 0; i < 2 * 16 * 8; ++i) w.put(work.chromaRecon[i], 10);
}

void writeMacroblockCavlc(avciSliceContext* s) {
  avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  avciBitWriter& w = s->bitWriter;
  const avciBitWriter saved = w;
  const int cbp = writeMacroblockLayerCavlc(s, rec.fieldPair, rec.chromaModePass2);
  rec.codedBlockPattern = uint8_t(cbp);
  if (cbp == 0) {
    s->qpDelta = 0;
    rec.mbQp = s->lastQp;
  }
  const int64_t bits = w.bitCount() - saved.bitCount();
  s->mbSizeForPcm = int32_t(bits);
  if (bits > kAvciCavlcPcmThresholdBits) {
    w = saved;
    rec.mbType = 25;
    rec.mbQp = s->lastQp;
    s->qpDelta = 0;
    rec.codedBlockPattern = 0;
    rec.chromaModePass2 = 0;
    for (int b = 0; b < 4; ++b) rec.lumaModesPass2[b] = 2;
    writePcmMacroblockCavlc(s);
    for (uint8_t& t : rec.totalCoeffs) t = 16;
  } else {
    for (int i = 0; i < 32; ++i) rec.totalCoeffs[i] = s->pass2.counts[i];
  }
  s->lastQp = rec.mbQp;
}
