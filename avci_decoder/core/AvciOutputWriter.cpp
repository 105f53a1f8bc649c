/*
 * Writes macroblock sample blocks into planar 16-bit pictures, clipped at the plane edges.
 * SelectPlanarOutput puts the address of the picture descriptor, not of samples, into the
 * destination and picks a row writer by chroma format. The row writer casts the block's pixels
 * pointer back to such a descriptor, so the descriptor and its planes must outlive the writing.
 */
#include "avci_decoder/core/AvciOutputWriter.h"

#include <algorithm>
#include <cstring>

namespace avci {

namespace {

// Copies the samples of a block row that fall inside the plane's width.
void CopyRow(uint16_t* dst, int dstWidth, int x, const uint16_t* src, int count, int step) {
  // With x = 992 in a plane 1000 wide, last is 8 and half of a 16-sample row is copied; a block
  // wholly outside gives last <= first and nothing is written.
  const int first = std::max(0, -x), last = std::min(count, dstWidth - x);
  if (step == 1) {
    if (last > first) std::memcpy(dst + x + first, src + first, size_t(last - first) * 2);
    return;
  }
  for (int i = first; i < last; ++i) dst[x + i] = src[i * step];
}

// Luma (and the 4:4:4 planes): rows y + (r << fieldRows).
void WritePlaneRows(const PlanarPicture16& p, int plane, const MbRowOutput& b, const uint16_t* block) {
  for (int r = 0; r < b.rowCount && r < 16; ++r) {
    const int line = b.y + (r << b.fieldRows);
    if (line < 0 || line >= p.height[plane]) continue;
    CopyRow(p.planes[plane] + line * p.stride[plane], p.width[plane], b.x, block + 16 * r, 16, 1);
  }
}

void WriteInterleavedChroma(const PlanarPicture16& p, const MbRowOutput& b, int rows, bool halfHeight) {
  const int cx = b.x / 2;
  for (int r = 0; r < rows; ++r) {
    int line;
    if (!halfHeight) {
      line = b.y + (r << b.fieldRows);
      if (r >= b.rowCount) break;
    } else {
      line = b.fieldRows ? (b.y >> 1) + (b.y & 1) + 2 * r : (b.y >> 1) + r;
      // rowCount counts luma rows, so 16 gives 8 chroma rows.
      if (2 * r >= b.rowCount) break;
    }
    for (int c = 0; c < 2; ++c) {
      if (line < 0 || line >= p.height[1 + c]) continue;
      CopyRow(p.planes[1 + c] + line * p.stride[1 + c], p.width[1 + c], cx, b.chroma + 16 * r + c, 8, 2);
    }
  }
}

void WritePlanar420(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WriteInterleavedChroma(p, *b, 8, true);
}

void WritePlanar422(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WriteInterleavedChroma(p, *b, 16, false);
}

void WritePlanar444(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WritePlaneRows(p, 1, *b, b->chroma);
  WritePlaneRows(p, 2, *b, b->chroma + 256);
}

}  // namespace

void InitOutputWriter(OutputWriter& w, int chromaFormat, int mbaffFlag, int codedWidth, uint32_t codecType) {
  w.chromaFormat = chromaFormat;
  w.mbaffFlag = mbaffFlag;
  w.codedWidth = codedWidth;
  w.codecType = codecType;
  w.scaleLevel = 0;
  w.scratch = OutputDestination{};
}

void DestroyOutputWriter(OutputWriter& w) {
  // baseAddress must come from new uint8_t[] or be null; clearing the record afterwards makes a
  // second call harmless.
  delete[] w.scratch.baseAddress;
  w.scratch = OutputDestination{};
}

void FinishOutputFrame(OutputWriter*) {}

// The picture points into this store's own vectors, so a copied store still describes the planes
// of the one it came from until it is allocated again.
void PlanarPictureStore::allocate(int w, int h, int chromaFormat, uint16_t fill) {
  for (int p = 0; p < 3; ++p) {
    const int pw = p && chromaFormat != 3 ? w / 2 : w, ph = p && chromaFormat == 1 ? h / 2 : h;
    planes[p].assign(size_t(pw) * size_t(ph), fill);
    picture.planes[p] = planes[p].data();
    picture.stride[p] = pw;
    picture.width[p] = pw;
    picture.height[p] = ph;
  }
  picture.chromaFormat = chromaFormat;
}

void SelectPlanarOutput(OutputWriter& w, PlanarPicture16* picture) {
  w.destination = OutputDestination{};
  w.destination.baseAddress = reinterpret_cast<uint8_t*>(picture);
  w.destination.pixelFormat = kPlanar16PixelFormat;
  w.destination.width = picture->width[0];
  w.destination.height = picture->height[0];
  w.scaleLevel = 1;
  w.rowWriter = picture->chromaFormat == 1   ? WritePlanar420
                : picture->chromaFormat == 2 ? WritePlanar422
                                             : WritePlanar444;
}

}  // namespace avci
