// The two bit writers of pass 2: the slice bit writer (slice header, CAVLC
// macroblock layer, alignment bits) and the CABAC engine of H.264 9.3.4 with
// its own bit output and the context store of the slice. Both gather bits in
// a 32-bit register and store whole words big-endian into the slice buffer;
// runs of outstanding bits go out as whole words. Neither inserts emulation
// prevention bytes: the NAL wrapping does (AvcPass2Slice.h).
//
// Every store is bounded by the writer's capacity: bytes that would land at or
// past it are not written and the writer's overflow flag is set, so a slice
// that outgrows its buffer is reported instead of written past the end.
#pragma once

#include <cstdint>
#include <cstring>

// The slice bit writer.
struct avciBitWriter {
  int32_t position;      // byte offset of the next 32-bit word to be stored
  uint32_t used;         // bits in the accumulator, 0..31
  uint32_t accumulator;  // bits placed from the most significant bit down
  uint8_t* buffer;       // start of the slice buffer
  int32_t capacity;      // bytes of the buffer
  uint8_t overflow;      // 1 once a byte that holds bits did not fit

  // Clears the writer and points it at a buffer of capacity bytes.
  void start(uint8_t* buf, int32_t bytes);
  // Appends the low length bits of value (length 0..32), most significant first.
  inline void put(uint32_t value, int length);
  // The same for codes of up to 64 bits.
  void put64(uint64_t value, int length);
  // cabac_alignment_one_bit: ones up to the byte boundary.
  void alignWithOnes();
  // pcm_alignment_zero_bit: zeros up to the byte boundary.
  void alignWithZeros();
  // Stores the accumulator; position becomes the byte length written.
  void finish();
  // Bits written so far.
  int64_t bitCount() const { return int64_t(position) * 8 + used; }

  // Stores a whole word at position, checking each byte against the capacity.
  void storeWordChecked(uint32_t word);
};

inline void avciBitWriter::put(uint32_t value, int length) {
  if (length <= 0) return;
  if (length < 32) value &= (1u << length) - 1;
  const uint32_t total = used + uint32_t(length);
  if (total < 32) {
    accumulator |= value << (32 - total);
    used = total;
    return;
  }
  // The word completed by the upper bits of value, then the rest.
  const uint32_t rest = total - 32;
  const uint32_t word = accumulator | uint32_t(uint64_t(value) >> rest);
  if (int64_t(position) + 4 <= capacity) {
    const uint32_t bigEndian = __builtin_bswap32(word);
    std::memcpy(buffer + position, &bigEndian, 4);
  } else {
    storeWordChecked(word);
  }
  position += 4;
  accumulator = rest == 0 ? 0u : uint32_t(uint64_t(value) << (32 - rest));
  used = rest;
}

constexpr int kAvciCabacContexts = 284;

// The CABAC engine with its context store.
struct avciCabacEngine {
  uint32_t low;          // codILow, 10 significant bits
  uint32_t range;        // codIRange, 256..510 between bins
  uint32_t bitBuffer;    // output bits shifted in at bit 0
  int32_t freeBits;      // places left in bitBuffer, 32 (empty) down to 1
  int32_t outstanding;   // bitsOutstanding
  uint16_t shadowRange;  // second range register of the bit estimate
  uint8_t* buffer;       // start of the slice buffer
  int32_t position;      // byte offset of the next 32-bit word
  uint8_t firstBitFlag;
  uint8_t overflow;  // 1 once a byte that holds bits did not fit
  int32_t capacity;  // bytes of the buffer
  // Context index increments of the current macroblock: coded_block_pattern
  // chroma bins 0 and 1, intra_chroma_pred_mode bin 0, mb_type bin 0,
  // mb_field_decoding_flag, transform_size_8x8_flag.
  uint8_t increments[6];
  // One (pStateIdx, valMPS) pair per context, in the store order of
  // AvcCabacSyntax.h.
  uint8_t contexts[kAvciCabacContexts][2];
};

enum : int {
  kAvciIncCbpChroma0 = 0,
  kAvciIncCbpChroma1 = 1,
  kAvciIncChromaPredMode = 2,
  kAvciIncMbType = 3,
  kAvciIncFieldFlag = 4,
  kAvciIncTransform8x8 = 5,
};

// Engine start: low 0, range 510, no outstanding bits, shadow range 510, first
// bit pending.
void InitEngine(avciCabacEngine* e);
// Continues the slice bit writer's output (finished, so at a byte boundary)
// with the engine's: the bytes already written stay as they are.
void InitCABACBitstream(avciCabacEngine* e, const avciBitWriter* w);
void put_one_bit(int bit, avciCabacEngine* e);
// PutBit of 9.3.4.2, the outstanding bits one at a time.
void put_one_bit_plus_outstanding(int bit, avciCabacEngine* e);
// PutBit(0) and PutBit(1) with the outstanding bits written in bulk.
void put_one_bit_0_plus_outstanding(avciCabacEngine* e);
void put_one_bit_1_plus_outstanding(avciCabacEngine* e);
// RenormE on the given registers; stores both back.
void renorm(avciCabacEngine* e, uint32_t low, uint32_t range);
// The terminating bin (9.3.4.5) of value 0 and 1.
void pass2_biari_encode_symbol_final0(avciCabacEngine* e);
void pass2_biari_encode_symbol_final1(avciCabacEngine* e);
// Zero bits up to the next byte boundary of the output.
void align(avciCabacEngine* e);
// Stores the buffered bits; position becomes the byte length of the RBSP.
void flush(avciCabacEngine* e);
// Bits written so far, outstanding bits not counted.
inline int64_t avciCabacBitCount(const avciCabacEngine* e) {
  return int64_t(e->position) * 8 + (32 - e->freeBits);
}
