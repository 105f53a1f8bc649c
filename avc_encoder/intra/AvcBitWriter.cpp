/*
 * Builds a slice's bytes in two stages that share one buffer. The slice writer gathers bits
 * through put and needs finish to store the tail, because InitCABACBitstream takes over stored
 * bytes and ignores the accumulator. From there renorm decides the engine's bits and holds
 * undecided ones in outstanding until a decided bit releases them. align and flush then close the
 * output, and the overflow flag passes from the first writer to the second.
 */
#include "avc_encoder/intra/AvcBitWriter.h"

namespace {

// Stores the word big-endian at position; only the first `counted` bytes hold
// bits. Bytes at or past the capacity are not written; a counted one sets the
// overflow flag.
void StoreWord(uint8_t* buffer, int32_t position, int32_t capacity, uint32_t word, int counted,
               uint8_t* overflow) {
  for (int i = 0; i < 4; ++i) {
    const int64_t at = int64_t(position) + i;
    if (at < capacity) {
      buffer[at] = uint8_t(word >> (24 - 8 * i));
    } else if (i < counted) {
      *overflow = 1;
    }
  }
}

uint32_t Ones(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

void EngineStore(avciCabacEngine* e, uint32_t word) {
  StoreWord(e->buffer, e->position, e->capacity, word, 4, &e->overflow);
  e->position += 4;
}

// Appends one bit to the engine's word buffer.
void Append(avciCabacEngine* e, uint32_t bit) {
  e->bitBuffer = (e->bitBuffer << 1) | bit;
  if (--e->freeBits == 0) {
    EngineStore(e, e->bitBuffer);
    e->bitBuffer = 0;
    e->freeBits = 32;
  }
}

// Appends k copies of one bit value in bulk.
void AppendRun(avciCabacEngine* e, uint32_t bit, int32_t k) {
  if (k <= 0) return;
  const uint32_t fill = bit ? 0xFFFFFFFFu : 0u;
  if (e->freeBits > k) {
    e->bitBuffer = (e->bitBuffer << k) | (fill & Ones(k));
    e->freeBits -= k;
    return;
  }
  const int free = e->freeBits;
  // An empty register has freeBits 32, and shifting a 32-bit value by 32 is undefined. With 5
  // places free and k 40, 5 copies complete this word, one full word follows and 3 copies stay,
  // leaving freeBits 29.
  const uint32_t head = free >= 32 ? 0u : e->bitBuffer << free;
  EngineStore(e, head | (fill & Ones(free)));
  int32_t remaining = k - free;
  while (remaining >= 32) {
    EngineStore(e, fill);
    remaining -= 32;
  }
  // Bits above the remaining ones are surplus copies; later shifts push them out before a word is
  // stored.
  e->bitBuffer = fill;
  e->freeBits = 32 - remaining;
}

void PutBitBulk(avciCabacEngine* e, uint32_t bit) {
  if (e->firstBitFlag)
    e->firstBitFlag = 0;
  else
    Append(e, bit);
  // Outstanding bits take the opposite value of the bit that settles them, even when that bit
  // itself is dropped as the first one.
  AppendRun(e, bit ^ 1u, e->outstanding);
  e->outstanding = 0;
}

}  // namespace

// ---- Slice bit writer -------------------------------------------------------------------

void avciBitWriter::start(uint8_t* buf, int32_t bytes) {
  position = 0;
  used = 0;
  accumulator = 0;
  buffer = buf;
  capacity = bytes;
  overflow = 0;
}

void avciBitWriter::storeWordChecked(uint32_t word) {
  StoreWord(buffer, position, capacity, word, 4, &overflow);
}

void avciBitWriter::put64(uint64_t value, int length) {
  if (length > 32) {
    put(uint32_t(value >> 32), length - 32);
    length = 32;
  }
  put(uint32_t(value), length);
}

void avciBitWriter::alignWithOnes() {
  if (used % 8) put(Ones(int(8 - used % 8)), int(8 - used % 8));
}

void avciBitWriter::alignWithZeros() {
  if (used % 8) put(0, int(8 - used % 8));
}

void avciBitWriter::finish() {
  if (used == 0) return;
  const int bytes = int((used + 7) / 8);
  StoreWord(buffer, position, capacity, accumulator, bytes, &overflow);
  position += bytes;
  used = 0;
  accumulator = 0;
}

// ---- CABAC engine core ----------------------------------------------------------------------

void InitEngine(avciCabacEngine* e) {
  e->low = 0;
  e->range = 510;
  e->outstanding = 0;
  e->shadowRange = 510;
  e->firstBitFlag = 1;
}

void InitCABACBitstream(avciCabacEngine* e, const avciBitWriter* w) {
  e->buffer = w->buffer;
  e->capacity = w->capacity;
  e->overflow = w->overflow;
  // Steps back to a word boundary and reloads the r bytes after it, so the next word store
  // rewrites them unchanged. Position 7 gives r 3, position 4 and freeBits 8.
  const int32_t byteOffset = w->position, r = byteOffset % 4;
  e->position = byteOffset - r;
  e->bitBuffer = 0;
  for (int i = 0; i < r; ++i) e->bitBuffer = (e->bitBuffer << 8) | w->buffer[e->position + i];
  e->freeBits = 32 - 8 * r;
}

void put_one_bit(int bit, avciCabacEngine* e) { Append(e, bit ? 1u : 0u); }

void put_one_bit_plus_outstanding(int bit, avciCabacEngine* e) {
  if (e->firstBitFlag)
    e->firstBitFlag = 0;
  else
    put_one_bit(bit, e);
  for (; e->outstanding > 0; --e->outstanding) put_one_bit(1 - bit, e);
}

void put_one_bit_0_plus_outstanding(avciCabacEngine* e) { PutBitBulk(e, 0); }
void put_one_bit_1_plus_outstanding(avciCabacEngine* e) { PutBitBulk(e, 1); }

void renorm(avciCabacEngine* e, uint32_t low, uint32_t range) {
  while (range < 256) {
    if (low < 256) {
      PutBitBulk(e, 0);
    } else if (low >= 512) {
      low -= 512;
      PutBitBulk(e, 1);
    } else {
      // Between 256 and 511 the bit is still undecided. With low 300 and range 128, low becomes
      // 44, one bit is left outstanding, and doubling ends the loop at range 256, low 88.
      low -= 256;
      ++e->outstanding;
    }
    range <<= 1;
    low <<= 1;
  }
  e->low = low;
  e->range = range;
}

void pass2_biari_encode_symbol_final0(avciCabacEngine* e) { renorm(e, e->low, e->range - 2); }

void pass2_biari_encode_symbol_final1(avciCabacEngine* e) { renorm(e, e->low + e->range - 2, 2); }

void align(avciCabacEngine* e) {
  const int n = e->freeBits % 8;
  if (n == 0) return;
  e->bitBuffer <<= n;
  e->freeBits -= n;
  if (e->freeBits == 0) {
    EngineStore(e, e->bitBuffer);
    e->bitBuffer = 0;
    e->freeBits = 32;
  }
}

void flush(avciCabacEngine* e) {
  if (e->freeBits >= 32) return;
  // Counts the bytes that hold bits: freeBits 13 means 19 bits, hence 3 bytes. position may then
  // no longer be a multiple of 4.
  const int bytes = e->freeBits < 8 ? 4 : e->freeBits < 16 ? 3 : e->freeBits < 24 ? 2 : 1;
  StoreWord(e->buffer, e->position, e->capacity, e->bitBuffer << e->freeBits, bytes, &e->overflow);
  e->position += bytes;
  e->bitBuffer = 0;
  e->freeBits = 32;
}
