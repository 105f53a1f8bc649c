#include "avci_decoder/core/AvciCavlc.h"

#include <cstring>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/core/AvciScans.h"
#include "avci_decoder/core/internal/AvciCavlcBlock.h"

namespace avci {

namespace {

// Table 9-4, the Intra_4x4/Intra_8x8 column: codeNum to coded_block_pattern.
constexpr uint8_t kIntraCbp420[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                      16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                      8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
constexpr uint8_t kIntraCbp444[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};

int CombineCounts(int nA, int nB) {
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  if (nA >= 0) return nA;
  if (nB >= 0) return nB;
  return 0;
}

void SkipToByteBoundary(BitReader& r) {
  const int64_t pos = BitPosition(r);
  const int pad = int((8 - (pos & 7)) & 7);
  if (pad) SkipBits(r, pad);
}

}  // namespace

void CavlcDecoder::bindReader(RbspBuffer& rbsp) {
  rbsp_ = &rbsp;
  reader = &rbsp.reader;
  stopBit_ = -1;
  const uint8_t* data = rbsp.reader.start;
  for (int64_t i = int64_t(rbsp.size) - 1; i >= 0; --i) {
    if (data[i] != 0) {
      stopBit_ = 8 * i + 7 - __builtin_ctz(data[i]);
      break;
    }
  }
}

void CavlcDecoder::startSlice(const SequenceParameterSet& s, const SliceHeader& header, int) {
  sps = &s;
  sliceHeader = &header;
  mbaffFrameFlag = s.mb_adaptive_frame_field_flag && !header.field_pic_flag;
  fieldPicture = header.field_pic_flag;
  picWidthInMbs_ = s.pic_width_in_mbs_minus1 + 1;
  pairFieldFlag = 0;
}

bool CavlcDecoder::moreSliceData() { return reader != nullptr && BitPosition(*reader) < stopBit_; }

inline int CavlcDecoder::predictTotalCoeffLuma(const NeighbourContext& n, int plane, int blkIdx) const {
  const int x = BlockX(blkIdx), y = BlockY(blkIdx);
  // Blocks inside the macroblock are read directly; only the edges go through
  // the neighbour derivation.
  const int8_t* own = n.current[n.mbaff ? n.pairState : 0].totalCoeff[plane];
  int nA, nB;
  if (x > 0) {
    nA = own[Luma4x4BlkIdx(x - 1, y)];
  } else {
    const NeighbourLocation a = LocateNeighbour(n, x - 1, y, 16, 16);
    nA = a.mb ? a.mb->totalCoeff[plane][Luma4x4BlkIdx(a.xW, a.yW)] : -1;
  }
  if (y > 0) {
    nB = own[Luma4x4BlkIdx(x, y - 1)];
  } else {
    const NeighbourLocation b = LocateNeighbour(n, x, y - 1, 16, 16);
    nB = b.mb ? b.mb->totalCoeff[plane][Luma4x4BlkIdx(b.xW, b.yW)] : -1;
  }
  return CombineCounts(nA, nB);
}

inline int CavlcDecoder::predictTotalCoeffChroma(const NeighbourContext& n, int component, int blkIdx) const {
  const int x = 4 * (blkIdx & 1), y = 4 * (blkIdx >> 1), h = n.chromaRows;
  // As for luma, blocks inside the macroblock are read directly.
  const int8_t* own = n.current[n.mbaff ? n.pairState : 0].totalCoeff[1 + component];
  int nA, nB;
  if (x > 0) {
    nA = own[blkIdx - 1];
  } else {
    const NeighbourLocation a = LocateNeighbour(n, x - 1, y, 8, h);
    nA = a.mb ? a.mb->totalCoeff[1 + component][2 * (a.yW / 4) + a.xW / 4] : -1;
  }
  if (y > 0) {
    nB = own[blkIdx - 2];
  } else {
    const NeighbourLocation b = LocateNeighbour(n, x, y - 1, 8, h);
    nB = b.mb ? b.mb->totalCoeff[1 + component][2 * (b.yW / 4) + b.xW / 4] : -1;
  }
  return CombineCounts(nA, nB);
}

int CavlcDecoder::decodeLumaPlane(BitReader& shared, MacroblockRecord& rec, NeighbourContext& n, int plane,
                                  bool fieldScan) {
  // The reader in a local, which the coefficient stores cannot alias.
  BitReader r = shared;
  const int result = decodeLumaBlocks(r, rec, n, plane, fieldScan);
  shared = r;
  return result;
}

inline int CavlcDecoder::decodeLumaBlocks(BitReader& r, MacroblockRecord& rec, NeighbourContext& n, int plane,
                                          bool fieldScan) {
  NeighbourMbInfo& info = CurrentMbInfo(n);
  int32_t* coeff = rec.coefficients[plane];
  const uint8_t* scan4 = fieldScan ? kFieldScan4x4.data() : kZigZag4x4.data();
  const uint8_t* scan8 = fieldScan ? kFieldScan8x8.data() : kZigZag8x8.data();
  const int qp = dequant.qp[plane];
  const int16_t* ls4 = dequant.ls4x4[plane];
  const int16_t* ls8 = dequant.ls8x8[plane];
  int32_t levels[16];
  int tc = 0;
  if (rec.kind == kMbI16x16) {
    if (ReadCavlcLevels(r, predictTotalCoeffLuma(n, plane, 0), 16, levels, tc)) return 1;
    storeLumaDc(rec, plane, levels, scan4);
  }
  for (int q = 0; q < 4; ++q) {
    if (!(rec.codedBlockPattern & (1 << q))) continue;
    for (int part = 0; part < 4; ++part) {
      const int blk = 4 * q + part;
      const bool ac = rec.kind == kMbI16x16;
      CavlcCoefficients c;
      if (ReadCavlcBlock(r, predictTotalCoeffLuma(n, plane, blk), ac ? 15 : 16, c)) return 1;
      for (int k = 0; k < c.count; ++k) {
        if (!rec.transform8x8) {
          const int idx = scan4[c.index[k] + (ac ? 1 : 0)];
          coeff[16 * blk + idx] = ScaleLevel(c.level[k], ls4[idx], qp, 4);
        } else {
          const int idx = scan8[4 * c.index[k] + part];
          coeff[64 * q + idx] = ScaleLevel(c.level[k], ls8[idx], qp, 6);
        }
      }
      info.totalCoeff[plane][blk] = int8_t(c.count);
    }
  }
  return 0;
}

int CavlcDecoder::decodeCavlcResidual(MacroblockRecord& rec, NeighbourContext& n) {
  const int cat = sps->ChromaArrayType;
  std::memset(rec.coefficients, 0, sizeof rec.coefficients);
  const bool fieldScan = rec.fieldDecoding || fieldPicture;
  BitReader& shared = *reader;
  if (decodeLumaPlane(shared, rec, n, 0, fieldScan)) return 1;
  if (cat == 3)
    return decodeLumaPlane(shared, rec, n, 1, fieldScan) || decodeLumaPlane(shared, rec, n, 2, fieldScan);
  return decodeChromaPlanes(shared, rec, n, fieldScan);
}

int CavlcDecoder::decodeChromaPlanes(BitReader& shared, MacroblockRecord& rec, NeighbourContext& n,
                                     bool fieldScan) {
  BitReader r = shared;
  const int result = decodeChroma(r, rec, n, fieldScan);
  shared = r;
  return result;
}

inline int CavlcDecoder::decodeChroma(BitReader& r, MacroblockRecord& rec, NeighbourContext& n,
                                      bool fieldScan) {
  const int cat = sps->ChromaArrayType;
  NeighbourMbInfo& info = CurrentMbInfo(n);
  const int chroma = rec.codedBlockPattern >> 4;
  const int blocks = cat == 1 ? 4 : 8;
  const uint8_t* scan4 = fieldScan ? kFieldScan4x4.data() : kZigZag4x4.data();
  int32_t levels[16];
  int tc = 0;
  if (chroma) {
    for (int c = 0; c < 2; ++c) {
      if (ReadCavlcLevels(r, cat == 1 ? -1 : -2, blocks, levels, tc)) return 1;
      storeChromaDc(rec, c, levels, cat);
    }
  }
  if (chroma == 2) {
    for (int c = 0; c < 2; ++c) {
      const int qp = dequant.qp[1 + c];
      const int16_t* ls4 = dequant.ls4x4[1 + c];
      for (int k = 0; k < blocks; ++k) {
        CavlcCoefficients coeffs;
        if (ReadCavlcBlock(r, predictTotalCoeffChroma(n, c, k), 15, coeffs)) return 1;
        int32_t* block = rec.coefficients[1] + 128 * c + 16 * k;
        for (int i = 0; i < coeffs.count; ++i) {
          const int idx = scan4[coeffs.index[i] + 1];
          block[idx] = ScaleLevel(coeffs.level[i], ls4[idx], qp, 4);
        }
        info.totalCoeff[1 + c][k] = int8_t(coeffs.count);
      }
    }
  }
  return 0;
}

int CavlcDecoder::decodeSliceData(MacroblockRecord& rec, SliceWorker& worker) {
  BitReader& r = *reader;
  NeighbourContext& n = worker.neighbours;
  rec.mbAddress = worker.mbCounter;
  if (mbaffFrameFlag && n.pairState == 0) pairFieldFlag = ReadBits(r, 1);
  rec.fieldDecoding = mbaffFrameFlag ? uint8_t(pairFieldFlag) : 0;
  BeginMacroblock(n, rec.fieldDecoding);
  NeighbourMbInfo& info = CurrentMbInfo(n);
  const int cat = sps->ChromaArrayType;
  const uint32_t mbType = ReadUe(r);
  if (mbType > 25) return 1;
  if (mbType == 25) {
    rec.kind = kMbIPcm;
    rec.codedBlockPattern = 0;
    rec.qpDelta = 0;
    rec.transform8x8 = 0;
    SkipToByteBoundary(r);
    const int depthY = sps->bit_depth_luma_minus8 + 8, depthC = sps->bit_depth_chroma_minus8 + 8;
    int32_t* samples = &rec.coefficients[0][0];
    for (int i = 0; i < 256; ++i) samples[i] = int32_t(ReadBits(r, depthY));
    const int chromaSamples = cat == 1 ? 128 : cat == 2 ? 256 : 512;
    for (int i = 0; i < chromaSamples; ++i) samples[256 + i] = int32_t(ReadBits(r, depthC));
    info.kind = kMbIPcm;
    std::memset(info.intraModes, 2, sizeof info.intraModes);
    std::memset(info.totalCoeff, 16, sizeof info.totalCoeff);
    info.cbf[0] = info.cbf[1] = info.cbf[2] = 0xFFFF;
    info.cbfDc = 7;
    return BitPosition(r) > stopBit_ ? 1 : 0;
  }
  if (mbType == 0) {
    rec.kind = kMbINxN;
    rec.transform8x8 = uint8_t(ReadBits(r, 1));
    const int count = rec.transform8x8 ? 4 : 16, step = rec.transform8x8 ? 4 : 1;
    for (int k = 0; k < count; ++k) {
      rec.prevIntraPredModeFlag[k * step] = uint8_t(ReadBits(r, 1));
      if (!rec.prevIntraPredModeFlag[k * step]) rec.remIntraPredMode[k * step] = uint8_t(ReadBits(r, 3));
    }
    if (cat == 1 || cat == 2) {
      const uint32_t mode = ReadUe(r);
      rec.intraChromaPredMode = uint8_t(mode > 255 ? 255 : mode);
    }
    const uint32_t codeNum = ReadUe(r);
    if (codeNum >= ((cat == 1 || cat == 2) ? 48u : 16u)) return 1;
    rec.codedBlockPattern = (cat == 1 || cat == 2) ? kIntraCbp420[codeNum] : kIntraCbp444[codeNum];
    rec.qpDelta = rec.codedBlockPattern ? int8_t(ReadSe(r)) : 0;
  } else {
    rec.kind = kMbI16x16;
    rec.transform8x8 = 0;
    rec.intra16x16PredMode = uint8_t((mbType - 1) & 3);
    rec.codedBlockPattern = uint8_t((mbType >= 13 ? 15 : 0) | ((((mbType - 1) >> 2) % 3) << 4));
    if (cat == 1 || cat == 2) {
      const uint32_t mode = ReadUe(r);
      rec.intraChromaPredMode = uint8_t(mode > 255 ? 255 : mode);
    }
    rec.qpDelta = int8_t(ReadSe(r));
  }
  info.kind = uint8_t(rec.kind);
  info.transform8x8 = rec.transform8x8;
  info.codedBlockPattern = rec.codedBlockPattern;
  info.chromaPredModeNonZero = rec.intraChromaPredMode != 0;
  SetMacroblockQp(*this, rec.qpDelta, worker, cat);
  if (decodeCavlcResidual(rec, n)) return 1;
  return BitPosition(r) > stopBit_ ? 1 : 0;
}

}  // namespace avci
