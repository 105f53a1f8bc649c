// Index tables and essence access: the partition walk that gathers index
// segments and essence ranges, the first edit unit that locates each media's
// element, and the index builders of frame-, clip- and GOP-wrapped essence.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/reader/MXImportLabels.h"
#include "mxf_import/reader/MXImportRates.h"

namespace MXImport {

using namespace MXF::Labels;
using MXF::MXKey16;
using MXF::MXKLV;

namespace {

constexpr MXF::MXLabel kFooterClosedComplete{0x060e2b3402050101ull, 0x0d01020101040400ull};
constexpr MXF::MXLabel kHeaderOpenIncomplete{0x060e2b3402050101ull, 0x0d01020101020100ull};
constexpr MXF::MXLabel kSystemMetadataPack{0x060e2b3402530101ull, 0x0d01030114020100ull};

// More edit units than any file holds (one a byte of a 2^48-byte file): a
// bound that keeps sums of positions and durations from overflowing.
constexpr int64_t kMaxEditUnits = int64_t(1) << 48;

MXF::MXSimpleType* simple(MXF::MXObject* o) { return dynamic_cast<MXF::MXSimpleType*>(o); }

uint64_t u64(const MXKLV& set, MXF::MXLabel label) {
  if (!set.hasObject(label)) return 0;
  auto* v = simple(set.getObject(label));
  return v ? v->getUInt64() : 0;
}
uint32_t u32(const MXKLV& set, MXF::MXLabel label) {
  if (!set.hasObject(label)) return 0;
  auto* v = simple(set.getObject(label));
  return v ? v->getUInt32() : 0;
}
int64_t position(const MXKLV& set, MXF::MXLabel label) {
  if (!set.hasObject(label)) return 0;
  auto* v = simple(set.getObject(label));
  return v ? v->getPosition() : 0;
}
int64_t length(const MXKLV& set, MXF::MXLabel label) {
  if (!set.hasObject(label)) return 0;
  auto* v = simple(set.getObject(label));
  return v ? int64_t(v->getLength()) : 0;
}
const MXF::MXArray* arrayOf(const MXKLV& set, MXF::MXLabel label) {
  if (!set.hasObject(label)) return nullptr;
  auto* a = dynamic_cast<MXF::MXArray*>(set.getObject(label));
  return a && a->getCount() > 0 ? a : nullptr;
}
const MXF::MXIndexEntry* indexEntry(const MXF::MXArray* entries, uint64_t k, const char* where) {
  if (!entries || k >= entries->getCount())
    throw ZW::ZWError(where, "Index entry array shorter than the segment");
  return dynamic_cast<const MXF::MXIndexEntry*>(entries->getChild(size_t(k)));
}
const MXF::MXDeltaEntry* deltaEntry(const MXF::MXArray* deltas, size_t i) {
  return deltas && i < deltas->getCount() ? dynamic_cast<const MXF::MXDeltaEntry*>(deltas->getChild(i))
                                          : nullptr;
}
// The slice offset of a slice number in an index entry: 0 for slice 0.
uint32_t sliceOffset(const MXF::MXIndexEntry* e, uint8_t slice, const char* where) {
  if (slice == 0) return 0;
  if (!e || slice > e->getSliceCount()) throw ZW::ZWError(where, "Out of range");
  return e->getSliceOffset(slice - 1u);
}

}  // namespace

MXKLV* MXFFileReader::segmentAt(int64_t position0) const {
  for (size_t i = 0; i < indexSegments.getCount(); ++i) {
    auto* s = static_cast<MXKLV*>(indexSegments.getChild(i));
    if (position(*s, kIndexStartPosition) == position0) return s;
  }
  return nullptr;
}

// ---- partition walk

void MXFFileReader::getIndexDataAndEssenceAccess() {
  MXF::wrapOnceAmong("D_gIDAEA", {"I_gIDAEA"}, [&] {
    int64_t s = 0, d = 0;
    bool complete = false;
    uint32_t rememberedEUBC = 0;
    bool started = false;
    bool endNow = false;
    size_t headerSegmentsTaken = 0;
    // Edit units given to segments of no stated duration beyond the
    // timeline's duration, and their edit unit size.
    int64_t openExtra = 0;
    uint32_t openEUBC = 0;
    indexEditRate = 0;
    std::vector<RandomIndexEntry> rip;

    auto visit = [&](MXF::MXPartitionHeader& p, uint64_t o, uint64_t l, const uint64_t* next) {
      MXKLV& pack = *p.getPack();
      if (u32(pack, kPackBodySID) == timeline.bodySID) {
        EssenceRange r;
        r.bodyOffset = u64(pack, kBodyOffset);
        r.start = runIn + o + l;
        const uint64_t end = next ? runIn + *next : fileSize;
        r.length = end > r.start ? end - r.start : 0;
        essenceRanges.push_back(r);
      }
      if (complete || p.getIndexSegmentCount() == 0) return;
      if (indexEditRate == 0) {
        if (timeline.wrappingKind == kWrapCustomGOP) {
          indexEditRate = timeline.editRate;
        } else {
          MXKLV* first = p.getIndexSegment(0);
          auto* r = first->hasObject(kIndexEditRate)
                        ? dynamic_cast<MXF::MXRatio*>(first->getObject(kIndexEditRate))
                        : nullptr;
          indexEditRate = r ? r->getEditRate() : 0;
          if (indexEditRate == 0) indexEditRate = timeline.editRate;
          if (!timeline.media.empty() && timeline.media[0]->getEssenceKind() == 1 &&
              indexEditRate != timeline.editRate) {
            indexEditRate = timeline.editRate;
          }
        }
        if (indexEditRate != timeline.editRate) timeline.setEditRate(indexEditRate);
      }
      MXF::MXGroup& segs = p.indexSegmentGroup();
      const size_t count = segs.getCount();
      for (size_t j = count; j-- > 0;) {
        auto* seg = static_cast<MXKLV*>(segs.removeObject(j));
        indexSegments.addObject(seg);
        segmentPartitions[seg] = runIn + o;
        if (&p == headerPartition.get()) ++headerSegmentsTaken;
        if (j == 0 && streamFile && seg->hasObject(kEditUnitByteCount))
          rememberedEUBC = u32(*seg, kEditUnitByteCount);
        const int64_t start = position(*seg, kIndexStartPosition);
        int64_t dur = length(*seg, kIndexDuration);
        if (dur == 0) {
          dur = timeline.duration;
          // A constant-size segment of no stated duration indexes the
          // essence the clips play, also what a clip that starts into its
          // file package skips: as much of it as the essence holds.
          const uint32_t eubc = u32(*seg, kEditUnitByteCount);
          const int64_t extent = timeline.essenceExtent();
          if (eubc != 0 && !arrayOf(*seg, kIndexEntryArray) && extent > dur) {
            openExtra += extent - dur;
            openEUBC = eubc;
            dur = extent;
          }
        }
        // Positions and durations beyond any file's edit units would
        // overflow the range arithmetic below.
        if (start < 0 || start > kMaxEditUnits || dur > kMaxEditUnits) {
          throw ZW::ZWError("I_gIDAEA", "Index disagrees with the essence: segment at position " +
                                            std::to_string(start) + " claims " + std::to_string(dur) +
                                            " edit units")
              .atOffset(runIn + o);
        }
        if (start >= s) {
          if (s + d == start) {
            d += dur;
          } else if (d == 0) {
            s = start;
            d = dur;
          } else {
            throw ZW::ZWError("I_gIDAEA", "Missing Index Table").atOffset(runIn + o);
          }
        } else if (start + dur == s) {
          s = start;
          d += dur;
        } else {
          throw ZW::ZWError("I_gIDAEA", "Missing Index Table").atOffset(runIn + o);
        }
        if (d > kMaxEditUnits) {
          throw ZW::ZWError("I_gIDAEA", "Index disagrees with the essence: segments claim " +
                                            std::to_string(d) + " edit units")
              .atOffset(runIn + o);
        }
      }
      if (duration < d) duration = s + d;
      if (!started && &p == headerPartition.get() && streamFile && indexSegments.getCount() == 1 &&
          essenceRanges.size() == 1 && rememberedEUBC != 0) {
        constantSizeGrowing = true;
        if (pack.getKey().isEqualTo(kHeaderOpenIncomplete)) {
          uint64_t footer = u64(pack, kFooterPartition);
          if (footer == 0) {
            std::vector<RandomIndexEntry> entries;
            if (getRandomIndexPack(entries) > 0) footer = entries.back().offset;
          }
          if (footer > headerRegionLength && runIn + footer < fileSize) {
            std::unique_ptr<MXF::MXPartitionHeader> f;
            readPartitionHeader(runIn + footer, f);
            if (f->getMetadata() && f->getPack()->getKey().isEqualTo(kFooterClosedComplete)) {
              footerPartition = std::move(f);
            }
          }
        }
        endNow = true;
        return;
      }
      if (s == 0) {
        complete = (timeline.duration > 0 && d >= timeline.duration) || timeline.duration < 0;
      }
    };

    visit(*headerPartition, 0, headerRegionLength, nullptr);
    if (!endNow) {
      const uint32_t ripCount = getRandomIndexPack(rip);
      const MXKLV& headerPack = *headerPartition->getPack();
      const uint64_t f = u64(headerPack, kFooterPartition);
      uint64_t startOffset = f;
      if (ripCount == 0) {
        if (f >= headerRegionLength && runIn + f < fileSize) {
          startOffset = f;
        } else if (streamFile) {
          const uint64_t last = searchLastPartition();
          if (last != 0) {
            lastPartitionSearched = true;
            startOffset = last - runIn;
          } else {
            startOffset = f;
          }
        }
      }
      if (!complete) {
        // The header's segments go back to it, in their order.
        std::vector<MXKLV*> back;
        for (size_t i = 0; i < headerSegmentsTaken; ++i) {
          back.push_back(static_cast<MXKLV*>(indexSegments.removeObject(indexSegments.getCount() - 1)));
        }
        for (MXKLV* seg : back) headerPartition->indexSegmentGroup().addObject(seg);
        s = d = 0;
        openExtra = 0;
      }
      essenceRanges.clear();
      started = true;

      bool haveNext = false;
      uint64_t next = 0;
      size_t ripIndex = rip.size();
      uint64_t offset = startOffset;
      if (ripCount > 0) {
        ripIndex = rip.size() - 1;
        offset = rip[ripIndex].offset;
      }
      // The partition the walk starts from, the last one in the file: where
      // an index the walk does not find is missing from.
      const uint64_t walkStart = offset;
      for (;;) {
        if (offset == 0) {
          visit(*headerPartition, 0, headerRegionLength, haveNext ? &next : nullptr);
          break;
        }
        if (haveNext && offset >= next) {
          throw ZW::ZWError("D_gIDAEA", "Partition chain does not lead towards the header partition")
              .atOffset(runIn + offset);
        }
        std::unique_ptr<MXF::MXPartitionHeader> p;
        const uint64_t l = readPartitionHeader(runIn + offset, p);
        visit(*p, offset, l, haveNext ? &next : nullptr);
        if (p->getMetadata() && p->getPack()->getKey().isEqualTo(kFooterClosedComplete) &&
            timeline.duration < 0 && !footerPartition) {
          footerPartition = std::move(p);
        }
        haveNext = true;
        next = offset;
        if (ripCount > 0) {
          bool found = false;
          while (ripIndex > 0) {
            --ripIndex;
            if (complete && rip[ripIndex].bodySID == 0) continue;
            found = true;
            break;
          }
          if (!found) break;
          offset = rip[ripIndex].offset;
        } else {
          const MXKLV& pack = footerPartition && footerPartition.get() == p.get()
                                  ? *footerPartition->getPack()
                                  : *p->getPack();
          const uint64_t previous = u64(pack, kPreviousPartition);
          if (runIn + previous >= fileSize) {
            throw ZW::ZWError("D_gIDAEA", "Partition not in File").atOffset(runIn + offset);
          }
          offset = previous;
        }
      }
      if (!complete) {
        if (indexSegments.getCount() == 0)
          throw ZW::ZWError("I_gIDAEA", "No Index found").atOffset(runIn + walkStart);
        if (s != 0) throw ZW::ZWError("I_gIDAEA", "Not all Indexes found").atOffset(runIn + walkStart);
        duration = d;
      }
      if (essenceRanges.empty()) throw ZW::ZWError("D_gIDAEA", "No essence found");
      if (openExtra > 0) {
        const int64_t held = editUnitsHeld(openEUBC);
        if (duration > held) duration -= std::min(duration - held, openExtra);
      }
      checkIndexAgainstEssence();
    }
    if (rememberedEUBC != 0 && !constantSizeGrowing && duration <= 0 && !essenceRanges.empty() &&
        streamFile) {
      duration = editUnitsHeld(rememberedEUBC);
    }
  });
}

// The index may claim no more edit units than the essence it indexes can
// hold, and an edit unit takes at least a byte: every index-driven loop and
// allocation of the builders is bounded by the essence this way. The
// builders hold each edit unit to its own bytes.
uint64_t MXFFileReader::essenceBytes() const {
  uint64_t bytes = 0;
  for (const EssenceRange& r : essenceRanges) bytes += std::min(r.length, fileSize);
  return bytes;
}

int64_t MXFFileReader::editUnitsHeld(uint32_t editUnitByteCount) const {
  int64_t sum = 0;
  for (const EssenceRange& r : essenceRanges) sum += int64_t(r.length / editUnitByteCount);
  return sum;
}

void MXFFileReader::checkIndexAgainstEssence() const {
  const uint64_t bytes = essenceBytes();
  if (duration > 0 && uint64_t(duration) > bytes) {
    throw ZW::ZWError("I_gIDAEA", "Index disagrees with the essence: " + std::to_string(duration) +
                                      " edit units indexed, the essence holds " + std::to_string(bytes) +
                                      " bytes")
        .atOffset(runIn);
  }
}

// ---- identification

void MXFFileReader::addIdentificationMetadata() {
  MXF::MXPartitionHeader& p = footerPartition ? *footerPartition : *headerPartition;
  MXF::MXMetadata* md = p.requireMetadata();
  metadataItems[2].reset(md->getPreface()->getObject(kLastModifiedDate)->clone());
  if (md->getIdentificationCount() == 0) throw ZW::ZWError("M_FD_aIM", "No Identification in Metadata");
  MXKLV* id = md->getIdentification(md->getIdentificationCount() - 1);
  const MXF::MXLabel labels[6] = {kModificationDate, kThisGenerationUID, kCompanyName,
                                  kProductName,      kVersionString,     kProductUID};
  for (int i = 0; i < 6; ++i) metadataItems[3 + i].reset(id->getObject(labels[i])->clone());
}

// ---- first edit unit

void MXFFileReader::addEssence() {
  MXF::wrapOnceAmong("D_aE", {"I_aE"}, [&] {
    MXKLV* seg = segmentAt(0);
    if (!seg) throw ZW::ZWError("I_aE", "No Index Table found");
    const MXF::MXArray* deltas = arrayOf(*seg, kDeltaEntryArray);
    const MXF::MXIndexEntry* first = nullptr;
    uint64_t limit = 0;
    if (seg->hasObject(kIndexEntryArray)) {
      auto* entries = dynamic_cast<MXF::MXArray*>(seg->getObject(kIndexEntryArray));
      if (entries && entries->getCount() > 0) first = dynamic_cast<MXF::MXIndexEntry*>(entries->getChild(0));
    } else {
      limit = u32(*seg, kEditUnitByteCount);
    }
    if (essenceRanges.empty()) throw ZW::ZWError("D_aE", "No essence found");
    const EssenceRange& range = essenceRanges.back();
    uint64_t running = 0;
    size_t deltaIndex = 0;
    bool haveKey = false;
    MXKey16 firstKey;
    std::vector<MMMedia*> all;
    for (auto& m : timeline.media) all.push_back(dynamic_cast<MMMedia*>(m.get()));
    MMMedia* onlyZero = nullptr;
    int zeroCount = 0;
    for (MMMedia* m : all) {
      if (m->getTrackNumber() == 0) {
        ++zeroCount;
        onlyZero = m;
      }
    }
    if (zeroCount != 1) onlyZero = nullptr;
    // Each step moves on by one delta entry or by the KLV read, so the walk ends.
    for (int steps = 0; steps < 4096; ++steps) {
      uint64_t offset;
      if (deltas) {
        const MXF::MXDeltaEntry* de = deltaEntry(deltas, deltaIndex);
        if (!de) break;
        offset = de->getElementDelta();
        if (de->getSlice() != 0) {
          if (!first) throw ZW::ZWError("I_aE", "Slice without IndexEntry");
          offset += sliceOffset(first, de->getSlice(), "I_aE");
        }
      } else {
        offset = running;
      }
      if (limit != 0 && offset >= limit) break;
      uint8_t head[256];
      if (range.start + offset > fileSize || fileSize - range.start - offset < 17) {
        throw ZW::ZWError("I_aE", "Can not read essence KLV header").atOffset(range.start + offset);
      }
      const uint64_t avail = std::min<uint64_t>(256, fileSize - range.start - offset);
      readExactly(*stream, range.start + offset, head, avail, "I_aE", "Can not read essence KLV header");
      const MXKey16 key(head, MXF::kMXUL);
      if (haveKey && key == firstKey) break;
      if (!haveKey) {
        haveKey = true;
        firstKey = key;
      }
      const MXF::Ber ber(head + 16, avail - 16);
      if (ber.getSize() == 0)
        throw ZW::ZWError("D_aE", "Damaged KLV in Essence").atOffset(range.start + offset);
      const uint32_t kl = uint32_t(16 + ber.getSize());
      const uint64_t valueLength = ber.getValue();
      if (key.matches(kAnyPartitionPattern)) break;
      if (key.matches(kEssenceElementPattern)) {
        const uint32_t number = uint32_t(MXF::readBE32(head + 12));
        for (MMMedia* m : all) {
          bool belongs = m->getTrackNumber() == number;
          if (!belongs && m == onlyZero) {
            belongs = (m->getKind() == kKindSound && key.matches(kGCSoundElementPattern)) ||
                      (m->getKind() == kKindPicture && key.matches(kGCPictureElementPattern));
          }
          if (!belongs) continue;
          if (deltas) {
            m->setDeltaIndex(int32_t(deltaIndex));
          } else {
            m->setElementOffset(uint32_t(offset));
          }
          m->setElementHeader(kl, valueLength);
          auto* pm = dynamic_cast<MMPictureMedia*>(m);
          const uint8_t* v = head + kl;
          const uint64_t held = avail > kl ? avail - kl : 0;
          if (pm && held >= 12 && v[0] == 0 && v[1] == 0 && v[2] == 1 && v[3] == 0xB3 &&
              pm->getCodingKind() == kUndeterminedCoding) {
            const uint32_t w = uint32_t(v[4]) << 4 | v[5] >> 4;
            const uint32_t h = uint32_t(v[5] & 0x0F) << 8 | v[6];
            const uint32_t bits = uint32_t(v[8]) << 10 | uint32_t(v[9]) << 2 | v[10] >> 6;
            pm->refineMpeg2Format(w & 0x7FF, h & 0x7FF, bits * 400);
          } else if (pm && pm->getEssenceKind() == 5) {
            if (stream->seek(int64_t(range.start + offset + kl)) == int64_t(range.start + offset + kl)) {
              JPEG2000Header j2k;
              j2k.open(*stream, valueLength);
              pm->refineJpeg2000Format(j2k.componentBitDepth(0), j2k.isReversible() ? 1 : 0);
            }
          }
        }
      } else if (key.matches(kFillItemPattern) || key.matches(kGCOtherItemPattern)) {
      } else if (deltas) {
        deltas = nullptr;
        running = 0;
        haveKey = false;
        continue;
      } else {
        throw ZW::ZWError("D_aE", "Wrong KLV in Essence").atOffset(range.start + offset);
      }
      if (deltas) {
        ++deltaIndex;
      } else {
        uint64_t total;
        if (valueLength > std::numeric_limits<uint64_t>::max() - kl - running) {
          throw ZW::ZWError("D_aE", "Damaged KLV in Essence").atOffset(range.start + offset);
        }
        total = kl + valueLength;
        running += total;
      }
    }
  });
}

// ---- dispatch

void MXFFileReader::buildIndexTable(bool hostIsEditor) {
  MXF::wrapOnce("I_BIT", [&] {
    switch (timeline.wrappingKind) {
      case kWrapFrame: buildFrameWrappedIndex(hostIsEditor); break;
      case kWrapCustomGOP: buildCustomWrappedIndex(); break;
      case kWrapClip:
        for (auto& m : timeline.media) {
          auto* mm = dynamic_cast<MMMedia*>(m.get());
          if (mm->getCodingKind() != kUndeterminedCoding && mm->getElementValueLength() != 0) {
            buildClipWrappedIndex(*mm);
          }
        }
        break;
      default: throw ZW::ZWError("I_BIT", "Unknown Wrapping");
    }
  });
}

// ---- frame wrapped

void MXFFileReader::buildFrameWrappedIndex(bool) {
  MXF::wrapOnce("I_bFWI", [&] {
    struct Work {
      MMMedia* media = nullptr;
      MMSoundMedia* sound = nullptr;
      MMPictureMedia* picture = nullptr;
      uint32_t dataOffset = 0;
      uint8_t slice = 0;
      uint32_t constantSize = 0;
      uint32_t frameBytes = 0;
      std::vector<uint32_t> counts;
      bool measure = false;
      bool bySampleFrame = false;  // a sound track counted in sample frames (edit rate 48000/1)
      bool pending = false;
      bool keyChecked = false;  // every element's key compared as its header was read
      MXKey16 key;              // of a picture's elements; of a sound's first element
    };
    std::vector<Work> work;
    // A frame-wrapped edit unit holds at least one KLV of 17 bytes.
    const uint32_t reserve =
        duration > 0 ? uint32_t(std::min<int64_t>({duration, 1 << 24, int64_t(essenceBytes() / 17)})) : 0;
    for (auto& m : timeline.media) {
      auto* mm = dynamic_cast<MMMedia*>(m.get());
      mm->reserveIndexEntries(reserve);
      if (mm->getElementValueLength() == 0 || mm->getCodingKind() == kUndeterminedCoding) continue;
      Work w;
      w.media = mm;
      w.sound = dynamic_cast<MMSoundMedia*>(mm);
      w.picture = dynamic_cast<MMPictureMedia*>(mm);
      if (w.sound) {
        // Entries describe the bytes in the file; a host that gets AES3 as
        // PCM has its sizes worked out where the track's description is made.
        w.frameBytes = w.sound->getBlockAlign();
        const uint32_t cadence = w.sound->getCadenceLength();
        const uint32_t er = w.sound->getTrack() ? w.sound->getTrack()->getEditRate() : 0;
        // The file package's track gave the cadence, the media's own (the
        // material package's) gives the counts: either counted in sample
        // frames takes them from the elements.
        if (cadence == 0 || er == kRate48000) {
          // A track counted in sample frames still has an element an edit
          // unit: its elements give the counts, measured over the cadence of
          // the index rate (five edit units at 30000/1001 and 60000/1001).
          // One sample frame an edit unit would keep one of each element's.
          const uint32_t ir = indexEditRate ? indexEditRate : timeline.editRate;
          w.counts.assign(ir == kRate30000_1001 || ir == kRate60000_1001 ? 5 : 1, 0);
          w.measure = true;
          w.bySampleFrame = true;
        } else if (cadence == 1) {
          const uint32_t num = rateNumerator(er);
          w.counts = {num == 0 ? 0
                               : uint32_t(uint64_t(rateDenominator(er)) *
                                          rateNumerator(w.sound->getSamplingRate()) / num)};
        } else {
          w.counts.assign(cadence, 0);
          w.measure = true;
        }
      }
      work.push_back(std::move(w));
    }
    if (duration <= 0) return;
    size_t rangeIndex = essenceRanges.size() - 1;  // file order runs from the back of the list
    Work* pendingWork = nullptr;
    // A picture that is the last element of its edit unit must end before
    // the next edit unit (or the end of its essence range) begins.
    auto completePending = [&](uint64_t nextFilePosition) {
      for (Work& w : work) {
        if (!w.pending) continue;
        const MediaIndexEntry& e = w.media->lastIndexEntry();
        if (e.fileOffset + e.size > nextFilePosition) {
          throw ZW::ZWError("I_bFWI", "Picture element runs into the next edit unit").atOffset(e.fileOffset);
        }
        w.pending = false;
      }
      pendingWork = nullptr;
    };
    int64_t current = 0;
    uint64_t previousStreamOffset = 0;
    while (current < duration) {
      MXKLV* seg = segmentAt(current);
      if (!seg) throw ZW::ZWError("I_bFWI", "No Index Table found");
      const MXF::MXArray* deltas = arrayOf(*seg, kDeltaEntryArray);
      const MXF::MXArray* entries = arrayOf(*seg, kIndexEntryArray);
      const uint32_t eubc = entries ? 0 : u32(*seg, kEditUnitByteCount);
      if (!entries && eubc == 0) throw ZW::ZWError("I_bFWI", "Segment without entries or edit unit size");
      if (eubc != 0 && deltas) {
        const MXF::MXDeltaEntry* last = deltaEntry(deltas, deltas->getCount() - 1);
        if (last && last->getElementDelta() >= eubc) throw ZW::ZWError("I_bFWI", "Wrong EditUnitLength");
      }
      int64_t segDuration = length(*seg, kIndexDuration);
      if (segDuration <= 0) segDuration = duration;
      if (streamFile && current + segDuration > duration) segDuration = duration - current;
      if (segDuration <= 0) break;
      if (entries && uint64_t(segDuration) > entries->getCount()) {
        throw ZW::ZWError("I_bFWI", "Index entry array shorter than the segment");
      }
      for (Work& w : work) {
        w.slice = w.media->elementSlice(deltas);
        w.dataOffset =
            w.media->elementOffset(deltas) + w.media->getElementDataSkip() + w.media->getKLHeaderLength();
        w.constantSize = 0;
        if (w.picture) {
          checkPictureElementLength(*w.picture, w.media->getElementValueLength(),
                                    firstElementPosition(*w.media));
        }
        if (w.picture && !entries) {
          // The element's own value, also when the index has no delta
          // entries: the rest of the edit unit behind it (fill, other items)
          // is not the picture's.
          w.constantSize = uint32_t(w.media->getElementValueLength());
          // The element of a constant edit unit ends before the next
          // element, or the end of the edit unit, begins.
          const MXF::MXDeltaEntry* next = w.media->getDeltaIndex() >= 0
                                              ? deltaEntry(deltas, size_t(w.media->getDeltaIndex()) + 1)
                                              : nullptr;
          const uint64_t end = next ? next->getElementDelta() : eubc;
          const uint64_t elementEnd = uint64_t(w.media->elementOffset(deltas)) +
                                      w.media->getKLHeaderLength() + w.media->getElementValueLength();
          if (end != 0 && elementEnd > end) {
            throw ZW::ZWError("I_bFWI", next ? "Picture element runs into the next element"
                                             : "Picture element runs into the next edit unit")
                .atOffset(firstElementPosition(*w.media));
          }
        }
      }
      for (int64_t k = 0; k < segDuration; ++k) {
        const int64_t j = current + k;
        const MXF::MXIndexEntry* ie = entries ? indexEntry(entries, uint64_t(k), "I_bFWI") : nullptr;
        // Constant-size segments address the whole essence container.
        const uint64_t streamOffset = ie ? ie->getStreamOffset() : uint64_t(j) * eubc;
        // Each edit unit lies behind the one before it.
        if (j > 0 && streamOffset <= previousStreamOffset) {
          throw ZW::ZWError("I_bFWI", "Index disagrees with the essence: edit unit " + std::to_string(j) +
                                          " does not follow the one before it")
              .atOffset(segmentPartitionOffset(seg));
        }
        previousStreamOffset = streamOffset;
        const size_t before = rangeIndex;
        while (true) {
          const EssenceRange& r = essenceRanges[rangeIndex];
          if (r.bodyOffset + r.length > streamOffset && streamOffset >= r.bodyOffset) break;
          if (rangeIndex == 0) {
            // Where the edit unit would lie, behind the last essence in the file.
            const EssenceRange& last = essenceRanges[0];
            throw ZW::ZWError("I_bFWI", "Essence Position not in this file")
                .atOffset(last.start + (streamOffset > last.bodyOffset ? streamOffset - last.bodyOffset : 0));
          }
          --rangeIndex;
        }
        const EssenceRange& range = essenceRanges[rangeIndex];
        const uint64_t filePosition = range.start + (streamOffset - range.bodyOffset);
        if (k == 0 && eubc != 0) {
          checkConstantEditUnit(filePosition, range.start + std::min(range.length, fileSize - range.start),
                                eubc);
        }
        if (pendingWork) {
          if (before != rangeIndex) {
            const EssenceRange& old = essenceRanges[before];
            completePending(std::min(old.start + old.length, filePosition));
          } else {
            completePending(filePosition);
          }
        }
        for (Work& w : work) {
          uint64_t pos = filePosition + w.dataOffset;
          if (ie && w.slice != 0) pos += sliceOffset(ie, w.slice, "I_bFWI");
          if (w.sound) {
            const uint32_t cadence = uint32_t(w.counts.size());
            const uint64_t elementStart = pos - w.media->getKLHeaderLength() - w.media->getElementDataSkip();
            if (j == 0) {
              // The descriptor's check takes the file package track's rate,
              // which gives no count when it counts sample frames.
              if (w.sound->getCadenceLength() != 0)
                checkSoundElement(*w.sound, w.media->getElementValueLength(), elementStart);
              // The count an edit unit comes from the media's track, whose
              // rate may not be the one the descriptor's check used: the
              // element must hold that count too, or every edit unit would
              // keep another share of its samples.
              if (w.sound->getCadenceLength() == 1 && !w.bySampleFrame)
                checkSoundElementCount(*w.sound, w.media->getElementValueLength(), w.counts[0], elementStart);
              w.key = readElementHeader(elementStart, "I_bFWI", "Can not read sound KLV header").key;
            }
            if (w.measure && uint64_t(j) < cadence) {
              const uint32_t ba = w.sound->getBlockAlign();
              if (j == 0) {
                const uint64_t v = w.media->getElementValueLength();
                w.counts[0] =
                    ba ? uint32_t(
                             (v > w.media->getElementDataSkip() ? v - w.media->getElementDataSkip() : 0) / ba)
                       : 0;
              } else {
                w.counts[size_t(j)] = getSoundBuffer(*w.sound, elementStart);
                if (w.bySampleFrame || !w.sound->holdsSampleFramesOfAnEditUnit(w.counts[size_t(j)])) {
                  const ElementHeader h =
                      readElementHeader(elementStart, "I_bFWI", "Can not read sound KLV header");
                  if (!(h.key == w.key)) {
                    throw ZW::ZWError("I_bFWI",
                                      "Index disagrees with the essence: no element of the track there")
                        .atOffset(elementStart);
                  }
                  if (w.sound->getCadenceLength() != 0)
                    checkSoundElement(*w.sound, h.valueLength, elementStart);
                }
              }
            }
            const uint32_t count = cadence ? w.counts[size_t(uint64_t(j) % cadence)] : 1;
            w.media->addIndexEntry(pos, count * w.frameBytes, count);
          } else {
            uint32_t size = w.constantSize;
            bool pending = false;
            if (size == 0) {
              // The element's own length gives the picture's size; the next
              // element, or the next edit unit, only bounds it (fill items
              // may lie between).
              const uint64_t elementStart =
                  pos - w.media->getKLHeaderLength() - w.media->getElementDataSkip();
              const ElementHeader h = readElementHeader(elementStart, "I_bFWI");
              if (!w.keyChecked) {
                w.key = h.key;
                w.keyChecked = true;
              } else if (!(h.key == w.key)) {
                throw ZW::ZWError("I_bFWI", "Index disagrees with the essence: no element of the track there")
                    .atOffset(elementStart);
              }
              const uint32_t skip = w.media->getElementDataSkip();
              if (h.valueLength < skip || h.valueLength - skip > 0xFFFFFFFFu) {
                throw ZW::ZWError("I_bFWI", "Picture element length out of range").atOffset(elementStart);
              }
              checkPictureElementLength(*w.picture, h.valueLength, elementStart);
              pos = elementStart + h.klLength + skip;
              size = uint32_t(h.valueLength - skip);
              const uint64_t nextOffset = w.media->getDeltaIndex() >= 0 && deltas ? [&]() -> uint64_t {
                const MXF::MXDeltaEntry* de = deltaEntry(deltas, size_t(w.media->getDeltaIndex()) + 1);
                if (!de) return 0;
                return de->getElementDelta() +
                       (de->getSlice() ? sliceOffset(ie, de->getSlice(), "I_bFWI") : 0);
              }()
                  : 0;
              if (nextOffset != 0) {
                if (filePosition + nextOffset < pos + size) {
                  throw ZW::ZWError("I_bFWI", "Picture element runs into the next element")
                      .atOffset(elementStart);
                }
              } else {
                pending = true;
              }
              // Behind the element another KLV begins (fill, the next
              // element, edit unit or partition) unless it is the next
              // element itself: a length that runs into those bytes, or
              // stops short of them, would give the picture other bytes.
              const uint64_t end = elementStart + h.klLength + h.valueLength;
              if ((nextOffset == 0 || end != filePosition + nextOffset) && end < fileSize) {
                uint8_t next[4];
                const uint8_t kKlvStart[4] = {0x06, 0x0e, 0x2b, 0x34};
                const uint64_t n = std::min<uint64_t>(sizeof next, fileSize - end);
                readExactly(*stream, end, next, n, "I_bFWI", "Can not read essence KLV header");
                if (std::memcmp(next, kKlvStart, size_t(n)) != 0) {
                  throw ZW::ZWError("I_bFWI", "Picture element of " + std::to_string(h.valueLength) +
                                                  " bytes: no KLV begins where it ends, at byte " +
                                                  std::to_string(end))
                      .atOffset(elementStart);
                }
              }
            }
            if (w.picture && ie) {
              w.picture->addPictureIndexEntry(pos, size, 1, ie->getTemporalOffset(), ie->getFlags());
            } else {
              w.media->addIndexEntry(pos, size, 1);
            }
            if (pending) {
              w.pending = true;
              pendingWork = &w;
            }
          }
        }
      }
      current += segDuration;
    }
    if (pendingWork) {
      const EssenceRange& last = essenceRanges.front();
      completePending(last.start + last.length);
    }
    // Elements found through the index alone: the first, middle and last
    // edit units must hold the track's element where the index puts them.
    for (Work& w : work) {
      if (w.keyChecked || w.media->getIndexEntryCount() < 2) continue;
      const MediaIndexEntry* begin = &*w.media->indexEntriesBegin();
      const uint32_t n = w.media->getIndexEntryCount();
      const uint64_t back = uint64_t(w.media->getKLHeaderLength()) + w.media->getElementDataSkip();
      auto keyOf = [&](const MediaIndexEntry& e) {
        const uint64_t at = e.fileOffset >= back ? e.fileOffset - back : 0;
        uint8_t bytes[16];
        readExactly(*stream, at, bytes, 16, "I_bFWI", "Can not read essence KLV header");
        return std::make_pair(MXKey16(bytes, MXF::kMXUL), at);
      };
      const MXKey16 first = keyOf(begin[0]).first;
      for (uint32_t i : {n / 2, n - 1}) {
        const auto [key, at] = keyOf(begin[i]);
        if (!(key == first)) {
          throw ZW::ZWError("I_bFWI", "Index disagrees with the essence: no element of the track there")
              .atOffset(at);
        }
      }
    }
    for (Work& w : work) {
      if (w.picture && w.picture->hasDisplayOffsets()) reordering = true;
    }
  });
}

// ---- clip wrapped

void MXFFileReader::buildClipWrappedIndex(MMMedia& m) {
  MXF::wrapOnce("I_bCWI", [&] {
    if (duration <= 0) return;
    const EssenceRange& range = essenceRanges.front();
    const uint64_t dataStart = range.start + m.elementOffset(nullptr) + m.getKLHeaderLength();
    // The clip's bytes: its element's value, as far as the file holds it.
    const uint64_t rangeEnd =
        range.start + std::min(range.length, fileSize - std::min(range.start, fileSize));
    const uint64_t clipBytes =
        std::min<uint64_t>(m.getElementValueLength(), rangeEnd > dataStart ? rangeEnd - dataStart : 0);
    auto disagrees = [&](const std::string& what) {
      return ZW::ZWError("I_bCWI", "Index disagrees with the essence: " + what).atOffset(dataStart);
    };
    auto* sound = dynamic_cast<MMSoundMedia*>(&m);
    auto* picture = dynamic_cast<MMPictureMedia*>(&m);
    // An entry's units: sound counted in frames (an edit unit of several
    // sample frames) in its sample frames, else in edit units.
    auto unitsOf = [&](uint32_t size, uint32_t editUnits) {
      return sound && sound->getCadenceLength() != 0 && sound->getBlockAlign() ? size / sound->getBlockAlign()
                                                                               : editUnits;
    };
    int64_t current = 0;
    bool firstUnit = true;
    while (current < duration) {
      MXKLV* seg = segmentAt(current);
      if (!seg) throw ZW::ZWError("I_bCWI", "No Index Table found");
      const int64_t indexDuration = length(*seg, kIndexDuration);
      const MXF::MXArray* entries = arrayOf(*seg, kIndexEntryArray);
      const uint32_t eubc = u32(*seg, kEditUnitByteCount);
      int64_t segDuration = indexDuration > 0     ? indexDuration
                            : m.getDuration() > 0 ? m.getDuration()
                                                  : duration;
      // The walk counted a constant-size segment of no stated duration up to
      // the furthest a clip reaches from its origin and start, past the
      // duration: it indexes that much, as far as the clip holds it, and the
      // reader's duration is then what it holds.
      if (indexDuration == 0 && eubc != 0 && !entries && timeline.essenceExtent() > timeline.duration) {
        const int64_t stated = std::min(segDuration, timeline.duration - current);
        const int64_t held = int64_t(clipBytes / eubc) - current;
        segDuration = std::max(stated, std::min(duration - current, held));
        duration = std::min(duration, current + segDuration);
      }
      if (current + segDuration > duration) segDuration = duration - current;
      if (segDuration <= 0) break;
      if (entries) {
        const uint32_t div = picture ? picture->temporalOffsetDivisor() : 1;
        if (uint64_t(segDuration) > entries->getCount() / div) {
          throw ZW::ZWError("I_bCWI", "Index entry array shorter than the segment");
        }
        for (int64_t i = 0; i < segDuration; ++i) {
          const MXF::MXIndexEntry* e = indexEntry(entries, uint64_t(div) * uint64_t(i), "I_bCWI");
          // Each edit unit lies inside the clip, behind the one before it.
          if (e->getStreamOffset() >= clipBytes ||
              (!firstUnit && dataStart + e->getStreamOffset() <= m.lastIndexEntry().fileOffset)) {
            throw disagrees("edit unit " + std::to_string(current + i) + " at stream offset " +
                            std::to_string(e->getStreamOffset()) + ", the clip holds " +
                            std::to_string(clipBytes) + " bytes");
          }
          const uint64_t pos = dataStart + e->getStreamOffset();
          if (!firstUnit) {
            MediaIndexEntry& prev = m.lastIndexEntry();
            prev.size = uint32_t(pos - prev.fileOffset);
            prev.units = unitsOf(prev.size, 1);
          }
          firstUnit = false;
          if (picture) {
            picture->addPictureIndexEntry(pos, 0, 1, e->getTemporalOffset(), e->getFlags());
          } else {
            m.addIndexEntry(pos, 0, 1);
          }
        }
        const MXF::MXIndexEntry* lastEntry = indexEntry(entries, uint64_t(segDuration - 1), "I_bCWI");
        uint64_t size;
        if (indexDuration > segDuration) {
          size = indexEntry(entries, uint64_t(segDuration), "I_bCWI")->getStreamOffset() -
                 lastEntry->getStreamOffset();
        } else {
          const uint64_t v = m.getElementValueLength();
          size = v > lastEntry->getStreamOffset() ? v - lastEntry->getStreamOffset() : 0;
        }
        MediaIndexEntry& last = m.lastIndexEntry();
        last.size = uint32_t(size);
        last.units = unitsOf(last.size, 1);
      } else {
        if (eubc == 0) throw ZW::ZWError("I_bCWI", "Segment without entries or edit unit size");
        if (uint64_t(current + segDuration) > clipBytes / eubc) {
          throw disagrees(std::to_string(current + segDuration) + " edit units of " + std::to_string(eubc) +
                          " bytes indexed, the clip holds " + std::to_string(clipBytes) + " bytes");
        }
        const uint32_t skip = m.getElementDataSkip();
        // A run of edit units below 2^31 bytes is one entry. Sound is cut into
        // runs of that size at any length: at an edit unit of a sample frame,
        // an entry per edit unit would take more memory than the clip has bytes.
        int64_t chunk = 1;
        const int64_t longestRun = ((int64_t(1) << 31) - 1) / int64_t(eubc);
        if (uint64_t(segDuration) * eubc < (uint64_t(1) << 31) && current == 0 && skip == 0) {
          chunk = std::min<int64_t>(longestRun, segDuration);
        } else if (sound && skip == 0) {
          chunk = std::max<int64_t>(1, std::min<int64_t>(longestRun, segDuration));
        }
        // Sound counted in frames of several sample frames: the trims count
        // each entry's frames.
        const bool framesOfSamples = sound && unitsOf(eubc - skip, 1) != 1;
        uint64_t pos = dataStart + uint64_t(current) * eubc + skip;
        for (int64_t done = 0; done < segDuration;) {
          const int64_t units = std::min(chunk, segDuration - done);
          const uint32_t bytes = uint32_t((eubc - skip) * uint64_t(units));
          m.addIndexEntry(pos, bytes, unitsOf(bytes, uint32_t(units)));
          if (framesOfSamples) sound->addEntryEditUnits(uint32_t(units));
          pos += uint64_t(units) * eubc;
          done += units;
        }
      }
      current += segDuration;
    }
  });
}

// ---- custom GOP wrapped

void MXFFileReader::buildCustomWrappedIndex() {
  MXF::wrapOnce("I_bCuWI", [&] {
    std::vector<MMMedia*> selected;
    for (auto& m : timeline.media) {
      auto* mm = dynamic_cast<MMMedia*>(m.get());
      if (mm->getElementValueLength() != 0 && mm->getCodingKind() != kUndeterminedCoding)
        selected.push_back(mm);
    }
    if (indexSegments.getCount() == 0) throw std::out_of_range("no index segment");
    auto* seg = static_cast<MXKLV*>(indexSegments.getChild(0));
    const MXF::MXArray* deltas = dynamic_cast<MXF::MXArray*>(seg->getObject(kDeltaEntryArray));
    const uint64_t gop = u32(*seg, kEditUnitByteCount);
    if (gop == 0) throw ZW::ZWError("I_bCuWI", "GOP size 0");
    duration = 0;
    for (size_t ri = essenceRanges.size(); ri-- > 0;) {
      const EssenceRange& r = essenceRanges[ri];
      for (uint64_t off = 0; off < r.length; off += gop) {
        uint8_t head[32];
        readExactly(*stream, r.start + off, head, 32, "I_bCuWI", "Can not read system item header of GOP");
        if (!MXKey16(head, MXF::kMXUL).isEqualTo(kSystemMetadataPack)) {
          throw ZW::ZWError("I_bCuWI", "Missing System Item in GOP").atOffset(r.start + off);
        }
        const uint32_t frames = MXF::readBE32(head + 24);
        for (MMMedia* m : selected) {
          const uint64_t elementPos = r.start + off + m->elementOffset(deltas) + m->getKLHeaderLength();
          if (auto* s = dynamic_cast<MMSoundMedia*>(m)) {
            const uint32_t er = s->getTrack() ? s->getTrack()->getEditRate() : 0;
            uint32_t samples;
            if (er == kRate30000_1001) {
              samples = uint32_t(uint64_t(frames) * 4004 / 15);
            } else if (er == kRate24000_1001) {
              samples = uint32_t(uint64_t(frames) * 1001 / 3);
            } else if (er == kRate25) {
              samples = frames * 320u;
            } else {
              throw ZW::ZWError("I_bCuWI", "Unsupported Edit Rate for sound");
            }
            m->addIndexEntry(elementPos, samples * s->getBlockAlign(), samples);
            s->addEntryEditUnits(frames);
          } else if (auto* p = dynamic_cast<MMPictureMedia*>(m)) {
            // Each GOP's picture element has a length of its own, and must
            // lie inside its GOP.
            const uint64_t elementStart = elementPos - m->getKLHeaderLength();
            const ElementHeader h = readElementHeader(elementStart, "I_bCuWI", "Can't read picture data");
            const uint64_t valueStart = elementStart + h.klLength;
            const uint64_t n = h.valueLength;
            if (h.valueLength > gop || valueStart - (r.start + off) > gop - h.valueLength) {
              throw ZW::ZWError("I_bCuWI", "Picture element runs out of its GOP").atOffset(elementStart);
            }
            std::vector<uint8_t> buf;
            try {
              buf.resize(n);
            } catch (const std::bad_alloc&) {
              throw ZW::ZWError("I_bCuWI", "No Memory to read picture KLV", kOutOfMemory);
            }
            readExactly(*stream, valueStart, buf.data(), n, "I_bCuWI", "Can't read picture data");
            // A picture's sample runs from the sequence or GOP header in front
            // of it (or its own start code) up to the next such header or
            // picture behind it; slices, extensions and user data belong to it.
            // A sequence header makes it a key picture.
            bool open = false, key = false, picture = false;
            uint64_t pictureStart = 0;
            auto add = [&](uint64_t end) {
              if (picture) {
                p->addPictureIndexEntry(valueStart + pictureStart, uint32_t(end - pictureStart), 1, 0,
                                        key ? 0xC0 : 0x30);
              }
              key = picture = open = false;
            };
            for (uint64_t i = 0; i + 4 <= n;) {
              if (buf[i + 2] > 1) {
                i += 3;
                continue;
              }
              if (buf[i + 2] != 1 || buf[i] != 0 || buf[i + 1] != 0) {
                ++i;
                continue;
              }
              const uint8_t code = buf[i + 3];
              if (code == 0x00 || code == 0xB3 || code == 0xB8) {
                if (open && picture) add(i);
                if (!open) {
                  open = true;
                  pictureStart = i;
                }
                if (code == 0xB3) key = true;
                if (code == 0x00) picture = true;
              }
              i += 4;
            }
            if (open) add(n);
          }
        }
        duration += frames;
      }
    }
  });
}

uint64_t MXFFileReader::firstElementPosition(const MMMedia& m) const {
  const MXKLV* seg = segmentAt(0);
  const MXF::MXArray* deltas = seg ? arrayOf(*seg, kDeltaEntryArray) : nullptr;
  return essenceRanges.empty() ? 0 : essenceRanges.back().start + m.elementOffset(deltas);
}

// A picture of a fixed frame size (uncompressed) is damaged when its
// element's length says otherwise: the frame would be read short or shifted.
void MXFFileReader::checkPictureElementLength(const MMPictureMedia& m, uint64_t valueLength,
                                              uint64_t elementPosition) const {
  const uint64_t frame = m.fixedFrameBytes();
  if (frame != 0 && valueLength != frame) {
    throw ZW::ZWError("I_bFWI", "Picture element of " + std::to_string(valueLength) +
                                    " bytes, a frame of the picture is " + std::to_string(frame) + " bytes")
        .atOffset(elementPosition);
  }
  // The track presents the raster of the row its container label chose: a
  // label of another raster (a 525-line label on 625-line frames) would give
  // the frames a size they do not have, which no decode can read.
  if (const std::string disagreement = m.rasterDisagreement(); !disagreement.empty())
    throw ZW::ZWError("I_bFWI",
                      "Picture element of " + std::to_string(valueLength) + " bytes: " + disagreement)
        .atOffset(elementPosition);
  // An AVC-Intra class codes every frame at its size: an element of a length
  // no class has would have every sample taken short or long by the difference.
  if (!m.elementCanHoldFrame(valueLength)) {
    throw ZW::ZWError("I_bFWI", "Picture element of " + std::to_string(valueLength) +
                                    " bytes, which is no AVC-Intra frame size")
        .atOffset(elementPosition);
  }
}

void MXFFileReader::checkConstantEditUnit(uint64_t start, uint64_t end, uint32_t editUnitBytes) {
  auto disagrees = [&](uint64_t offset, const std::string& what) {
    return ZW::ZWError("I_bFWI", "Index disagrees with the essence: edit units of " +
                                     std::to_string(editUnitBytes) + " bytes, " + what)
        .atOffset(start + offset);
  };
  uint64_t offset = 0;
  MXKey16 first;
  // A step a KLV of at least 17 bytes; an edit unit of more KLVs than this
  // is not walked to its end.
  for (int steps = 0; offset < editUnitBytes && steps < 4096; ++steps) {
    if (start + offset > end || end - (start + offset) < 17) return;
    const ElementHeader h = readElementHeader(start + offset, "I_bFWI");
    if (!h.key.matches("06.0e.2b.34.??.??.??.??.??.??.??.??.??.??.??.??")) {
      throw disagrees(offset, "but no KLV begins at byte " + std::to_string(offset) +
                                  " of the first (an element's length runs on into other bytes)");
    }
    if (steps == 0) {
      first = h.key;
    } else if (h.key == first && !first.matches(kFillItemPattern)) {
      throw disagrees(offset, "but the next edit unit begins at byte " + std::to_string(offset));
    }
    if (h.valueLength > editUnitBytes) {
      throw disagrees(offset, "but the KLV at byte " + std::to_string(offset) + " of the first holds " +
                                  std::to_string(h.valueLength) + " bytes");
    }
    offset += h.klLength + h.valueLength;
  }
  if (offset > editUnitBytes) {
    throw disagrees(editUnitBytes, "but the first one's last KLV ends at byte " + std::to_string(offset));
  }
}

ElementHeader MXFFileReader::readElementHeader(uint64_t pos, const char* where, const char* message) {
  // Key and the longest BER length: 16 + 9 bytes.
  uint8_t head[25];
  const uint64_t avail = pos < fileSize ? std::min<uint64_t>(sizeof head, fileSize - pos) : 0;
  if (avail < 17) throw ZW::ZWError(where, message).atOffset(pos);
  readExactly(*stream, pos, head, avail, where, message);
  const MXF::Ber ber(head + 16, avail - 16);
  if (ber.getSize() == 0) throw ZW::ZWError(where, message).atOffset(pos);
  ElementHeader h;
  h.key = MXKey16(head, MXF::kMXUL);
  h.klLength = uint32_t(16 + ber.getSize());
  h.valueLength = ber.getValue();
  return h;
}

void MXFFileReader::checkSoundElement(const MMSoundMedia& m, uint64_t valueLength, uint64_t elementStart) {
  const uint32_t skip = m.getElementDataSkip();
  const uint32_t ba = m.getBlockAlign();
  if (ba == 0 || valueLength < skip) return;
  const uint64_t frames = (valueLength - skip) / ba;
  if ((valueLength - skip) % ba == 0 && m.holdsSampleFramesOfAnEditUnit(frames)) return;
  throw ZW::ZWError("I_bFWI", "Sound element of " + std::to_string(valueLength - skip) + " bytes, not the " +
                                  m.sampleFramesOfAnEditUnit() + " sample frames of " + std::to_string(ba) +
                                  " bytes (" + std::to_string(m.getChannelCount()) + " channels of " +
                                  std::to_string(m.getQuantizationBits()) + " bits) that the descriptor's " +
                                  m.getRateText() + " gives an edit unit")
      .atOffset(elementStart);
}

void MXFFileReader::checkSoundElementCount(const MMSoundMedia& m, uint64_t valueLength, uint32_t count,
                                           uint64_t elementStart) {
  const uint32_t skip = m.getElementDataSkip();
  const uint32_t ba = m.getBlockAlign();
  if (ba == 0 || valueLength < skip) return;
  // A rate whose edit units hold no whole number of sample frames (44.1 kHz
  // at 29.97) has elements of the count or one more.
  const uint32_t rate = m.getTrack() ? m.getTrack()->getEditRate() : 0;
  const uint64_t num = rateNumerator(rate);
  const bool whole =
      num == 0 || uint64_t(rateDenominator(rate)) * rateNumerator(m.getSamplingRate()) % num == 0;
  const uint64_t frames = (valueLength - skip) / ba;
  if ((valueLength - skip) % ba == 0 && (frames == count || (!whole && frames == uint64_t(count) + 1)))
    return;
  throw ZW::ZWError("I_bFWI", "Sound element of " + std::to_string(valueLength - skip) + " bytes, not the " +
                                  std::to_string(count) + " sample frames of " + std::to_string(ba) +
                                  " bytes that the track's edit rate " + std::to_string(rateNumerator(rate)) +
                                  "/" + std::to_string(rateDenominator(rate)) + " gives an edit unit")
      .atOffset(elementStart);
}

uint32_t MXFFileReader::getSoundBuffer(const MMSoundMedia& m, uint64_t pos) {
  return MXF::wrapOnce("I_gSB", [&]() -> uint32_t {
    const uint64_t value = readElementHeader(pos, "I_gSB", "Can not read sound KLV header").valueLength;
    const uint32_t skip = m.getElementDataSkip();
    const uint32_t ba = m.getBlockAlign();
    return ba == 0 || value < skip ? 0 : uint32_t((value - skip) / ba);
  });
}

}  // namespace MXImport
