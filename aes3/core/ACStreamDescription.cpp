/*
 * Decides whether two stream formats agree and keeps format lists ordered without matching
 * entries. AddFormat first looks for a match with DescriptionsMatch, then finds the place with
 * DescriptionOrder. Matching is not transitive, because zero is a wildcard: 44100 Hz and 48000 Hz
 * both match 0 but not each other.
 */
#include "aes3/core/ACStreamDescription.h"

namespace ac {
namespace {

template <class T>
bool FieldMatches(T a, T b) {
  return a == 0 || b == 0 || a == b;
}

// Called once for each side with the arguments swapped, so both results lose the same bits where a
// rule needs both descriptions. Packed flags 0x0C and 0x1C both reduce to 0x0C.
uint32_t ComparableFlags(const StreamDescription& d, const StreamDescription& other) {
  uint32_t flags = d.mFormatFlags & 0x7FFFFFFF;
  const bool bothPacked = (d.mFormatFlags & other.mFormatFlags & kFormatFlagIsPacked) != 0;
  const bool bothFloat = (d.mFormatFlags & other.mFormatFlags & kFormatFlagIsFloat) != 0;
  if (bothPacked) flags &= ~kFormatFlagIsAlignedHigh;
  if (bothFloat) flags &= ~kFormatFlagIsSignedInteger;
  if ((d.mFormatFlags & kFormatFlagIsPacked) && d.mBitsPerChannel <= 8) flags &= ~kFormatFlagIsBigEndian;
  if (d.mChannelsPerFrame == 1 && other.mChannelsPerFrame == 1) flags &= ~kFormatFlagIsNonInterleaved;
  return flags;
}

}  // namespace

bool DescriptionsMatch(const StreamDescription& a, const StreamDescription& b) {
  if (!FieldMatches(a.mSampleRate, b.mSampleRate) || !FieldMatches(a.mFormatID, b.mFormatID) ||
      !FieldMatches(a.mBytesPerPacket, b.mBytesPerPacket) ||
      !FieldMatches(a.mFramesPerPacket, b.mFramesPerPacket) ||
      !FieldMatches(a.mBytesPerFrame, b.mBytesPerFrame) ||
      !FieldMatches(a.mChannelsPerFrame, b.mChannelsPerFrame) ||
      !FieldMatches(a.mBitsPerChannel, b.mBitsPerChannel))
    return false;
  if (a.mFormatFlags == 0 || b.mFormatFlags == 0) return true;
  if (a.mFormatID == kFormatLinearPCM && b.mFormatID == kFormatLinearPCM)
    return ComparableFlags(a, b) == ComparableFlags(b, a);
  return a.mFormatFlags == b.mFormatFlags;
}

bool DescriptionOrder(const StreamDescription& a, const StreamDescription& b) {
  if (a.mFormatID != b.mFormatID) {
    if (a.mFormatID == kFormatLinearPCM) return true;
    if (b.mFormatID == kFormatLinearPCM) return false;
    return a.mFormatID < b.mFormatID;
  }
  if (a.mFormatID == kFormatLinearPCM) {
    const bool mixableA = !(a.mFormatFlags & kFormatFlagIsNonMixable),
               mixableB = !(b.mFormatFlags & kFormatFlagIsNonMixable);
    if (mixableA != mixableB) return mixableA;
    const bool floatA = (a.mFormatFlags & kFormatFlagIsFloat) != 0,
               floatB = (b.mFormatFlags & kFormatFlagIsFloat) != 0;
    if (floatA != floatB) return !floatA;
  }
  // A zero on either side skips the field, so ties are not transitive and this order does not meet
  // what std::sort requires.
  if (a.mBitsPerChannel != 0 && b.mBitsPerChannel != 0 && a.mBitsPerChannel != b.mBitsPerChannel)
    return a.mBitsPerChannel < b.mBitsPerChannel;
  if (a.mSampleRate != 0 && b.mSampleRate != 0 && a.mSampleRate != b.mSampleRate)
    return a.mSampleRate < b.mSampleRate;
  if (a.mChannelsPerFrame != 0 && b.mChannelsPerFrame != 0 && a.mChannelsPerFrame != b.mChannelsPerFrame)
    return a.mChannelsPerFrame < b.mChannelsPerFrame;
  return false;
}

void AddFormat(std::vector<StreamDescription>* list, const StreamDescription& format) {
  // A wildcard entry absorbs later specific ones: after a 0 Hz entry, an otherwise equal 48000 Hz
  // format is not added.
  for (const StreamDescription& d : *list)
    if (DescriptionsMatch(d, format)) return;
  // The scan stops only where format strictly precedes an entry, so ties go behind the existing
  // ones.
  auto at = list->begin();
  while (at != list->end() && !DescriptionOrder(format, *at)) ++at;
  list->insert(at, format);
}

}  // namespace ac
