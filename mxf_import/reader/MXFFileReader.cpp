/*
 * Takes an MXF file apart through one stream and builds a timeline, an index table and a duration
 * for import from its partitions. verifyFile is a separate check on the first 512 bytes, while
 * readFile does the import and fills the shared members in a fixed order: file size and run-in
 * come first because later bounds checks and offsets rest on them. getPartitionHeader measures a
 * partition's pack, metadata and index, and readPartitionHeader loads that region whole. Errors
 * travel as ZWError up to verifyFile and readFile, which print them and return false, except for
 * lack of memory, which they throw on.
 */
#include "mxf_import/reader/MXFFileReader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/reader/MXImportLabels.h"

namespace MXImport {

using namespace MXF::Labels;
using MXF::MXKey16;

namespace {

// 4 MiB, the most searchLastPartition holds of the file at one time.
constexpr uint64_t kSearchWindow = 4u << 20;
// A partition pack with its essence container batch stays far below this;
// anything larger is damaged.
constexpr uint64_t kMaxPackBytes = 1u << 20;

// a + b, or false when the sum does not fit.
bool addChecked(uint64_t a, uint64_t b, uint64_t& out) {
  // Comparing with max - b avoids forming a sum that wraps. On failure out keeps its old value,
  // and since a and b are copies, out may be the same variable as one of them.
  if (a > std::numeric_limits<uint64_t>::max() - b) return false;
  out = a + b;
  return true;
}

std::string hex(uint64_t v) { return MXF::hexText(v); }

// Yields 0 both for a property that is absent and for one that is not a simple type, so callers
// take 0 as "not given".
uint64_t packU64(const MXF::MXKLV& pack, MXF::MXLabel label) {
  auto* v = dynamic_cast<MXF::MXSimpleType*>(pack.getObject(label));
  return v ? v->getUInt64() : 0;
}

}  // namespace

// Either fills the whole buffer or throws with the offset attached. The range test must come first
// because seek takes a signed offset, and a larger value would turn negative in the cast.
void readExactly(ZWIOBase& s, uint64_t offset, void* buffer, uint64_t count, const char* where,
                 const std::string& message) {
  if (offset > uint64_t(std::numeric_limits<int64_t>::max()) || s.seek(int64_t(offset)) != int64_t(offset) ||
      s.read(buffer, int64_t(count)) != int64_t(count)) {
    throw ZW::ZWError(where, message).atOffset(offset);
  }
}

MXFFileReader::MXFFileReader(ZWIOBase* s) : stream(s) {}

MXFFileReader::~MXFFileReader() = default;

// Tells whether the file can be imported, without touching fileSize or the timeline. A file
// shorter than 512 bytes is refused, since the first read must be complete.
bool MXFFileReader::verifyFile() {
  try {
    if (!stream->isGood()) throw ZW::ZWError("FR_vF", "Invalid data handler");
    uint8_t head[512];
    if (stream->seek(0) != 0 || stream->read(head, 512) != 512) {
      throw ZW::ZWError("FR_vF", "Partition KLV read error !");
    }
    bool zeros = true;
    for (int i = 0; i < 8; ++i) zeros = zeros && head[i] == 0;
    const uint64_t start = zeros ? 8 : 0;
    if (!MXKey16(head + start, MXF::kMXUL).matches(kHeaderPartitionPattern)) {
      throw ZW::ZWError("FR_vF", "First KLV is not a Header Partition KLV");
    }
    MXF::MXPartitionHeader owner(&primer);
    // The pack is parsed from the bytes already in head, so the length passed shrinks by the 8
    // bytes of a run-in when there is one.
    MXF::MXKLV pack(head + start, 512 - start, &owner);
    auto* op = dynamic_cast<MXKey16*>(pack.getObject(kPackOperationalPattern));
    // op is null when the property is missing or is not a key, and such a file is refused together
    // with the unknown patterns.
    const bool accepted = op && (op->isEqualTo(0x060e2b3404010101ull, 0x0d01020101010900ull) ||
                                 op->isEqualTo(0x060e2b3404010101ull, 0x0d01020101010100ull) ||
                                 op->matchesUpToVersion("06.0e.2b.34.04.01.01.02.0d.01.02.01.10.??.00.00") ||
                                 op->isEqualTo(0x060e2b3404010101ull, 0x0e06020140010900ull));
    if (!accepted) throw ZW::ZWError("FR_vF", "Unsupported Operational Pattern");
    if (!dynamic_cast<MXF::MXArray*>(pack.getObject(kPackEssenceContainers))) {
      throw ZW::ZWError("FR_vF", "No Essence Containers");
    }
    return true;
  } catch (const ZW::ZWError& e) {
    // A file that could not be read for want of memory is no fault of the
    // file: the caller reports memory, as for an allocation that failed.
    if (e.getErrorNumber(0) == kOutOfMemory) throw;
    std::fputs("M_FD_rD: Error", stderr);
    e.print();
    return false;
  }
}

// The header partition starts at 0, or at 8 when the file opens with eight zero bytes. One
// non-zero byte among the eight is enough for 0; whether a partition pack really stands there is
// tested later by getPartitionHeader.
uint64_t MXFFileReader::readHeaderPartitionOffset() {
  return MXF::wrapAlways("M_FD_gLIS", [&]() -> uint64_t {
    uint8_t head[8];
    if (stream->seek(0) != 0 || stream->read(head, 8) != 8) {
      throw ZW::ZWError("M_FD_gLIS", "Can not read file header");
    }
    for (uint8_t b : head) {
      if (b != 0) return 0;
    }
    return 8;
  });
}

// Measures the partition at o and returns the length of pack, fill item, header metadata and index
// together. head receives the leading bytes already read, and o moves to the first byte not in
// head, where the caller goes on reading. A result of 0 means the partition does not fit in the
// file; a wrong key, a damaged length or a failed read throws instead. fileSize must be set before
// the call.
uint64_t MXFFileReader::getPartitionHeader(uint64_t& o, std::vector<uint8_t>& head) {
  return MXF::wrapOnce("M_FD_gPHS", [&]() -> uint64_t {
    head.clear();
    uint64_t end;
    if (!addChecked(o, 37, end) || end >= fileSize) return 0;
    const uint64_t packStart = o;
    // 37 bytes are the 16-byte key and 21 more, which take in the BER length field and the start
    // of the value.
    head.resize(37);
    if (stream->seek(int64_t(o)) != int64_t(o) || stream->read(head.data(), 37) != 37) {
      throw ZW::ZWError("M_FD_gPHS", "Can't read PartitionPack Key and Ber at 0x" + hex(o) + "\n")
          .atOffset(o);
    }
    o += 37;
    if (!MXKey16(head.data(), MXF::kMXUL).matches(kAnyPartitionPattern)) {
      throw ZW::ZWError("M_FD_gPHS",
                        "First KLV of Partition at 0x" + hex(packStart) + " is not a Partition Pack\n")
          .atOffset(packStart);
    }
    const MXF::Ber ber(head.data() + 16, 21);
    if (ber.getSize() == 0 || ber.getValue() == 0) {
      throw ZW::ZWError("M_FD_gPHS", "PartitionPack is empty or damaged").atOffset(packStart);
    }
    // k is the size of the whole pack: a 4-byte length field announcing 88 bytes gives 16 + 4 + 88
    // = 108.
    uint64_t k = 16 + ber.getSize() + ber.getValue();
    if (ber.getValue() > kMaxPackBytes) {
      throw ZW::ZWError("M_FD_gPHS", "PartitionPack is empty or damaged").atOffset(packStart);
    }
    uint64_t packEnd;
    if (!addChecked(packStart, k, packEnd) || packEnd > fileSize) return 0;
    // Another 37 bytes are read behind the pack to see whether a fill item follows. Near the end
    // of the file they are left out, so that the read does not run past it. For the pack of 108
    // bytes, want is 145 and 108 bytes remain to be read.
    uint64_t lookEnd = packEnd + 37;
    const bool lookAhead = lookEnd < fileSize;
    const uint64_t want = k + (lookAhead ? 37 : 0);
    if (want > 37) {
      head.resize(want);
      if (stream->read(head.data() + 37, int64_t(want - 37)) != int64_t(want - 37)) {
        throw ZW::ZWError("M_FD_gPHS", "Read partition header failed").atOffset(packStart);
      }
    } else {
      // Reached only for a tiny pack at the very end of the file, where the first 37 bytes already
      // hold all of it.
      head.resize(want);
    }
    uint64_t n = k;
    o = packEnd;
    if (lookAhead && MXKey16(head.data() + k, MXF::kMXUL).matches(kFillItemPattern)) {
      // n and o count the bytes in hand, while k grows by the full fill item. After a 108-byte
      // pack, a fill item with a 4-byte length field and a value of 1000 makes k 1128, but n only
      // 145.
      n += 37;
      o += 37;
      const MXF::Ber fill(head.data() + k + 16, 21);
      if (fill.getSize() == 0 || fill.getValue() == 0) {
        throw ZW::ZWError("M_FD_gPHS", "PartitionPack FillItem is empty or damaged").atOffset(packEnd);
      }
      uint64_t grown;
      if (!addChecked(k, 16 + fill.getSize(), grown) || !addChecked(grown, fill.getValue(), k)) return 0;
    }
    // Without a fill item the look-ahead bytes belong to whatever follows the pack. They are
    // dropped here, and readPartitionHeader reads them again if they are part of the region.
    head.resize(n < head.size() ? n : head.size());
    MXF::MXPartitionHeader owner(&primer);
    MXF::MXKLV pack(head.data(), head.size(), &owner);
    uint64_t r;
    if (!addChecked(k, packU64(pack, kHeaderByteCount), r) ||
        !addChecked(r, packU64(pack, kIndexByteCount), r)) {
      return 0;
    }
    uint64_t regionEnd;
    if (!addChecked(packStart, r, regionEnd) || regionEnd > fileSize) return 0;
    // Only the bytes of the region itself are handed on.
    if (head.size() > r) head.resize(r);
    o = packStart + head.size();
    return r;
  });
}

// Loads the region that getPartitionHeader measured and parses it into partition. Returns the
// region's length, which is never 0; if anything throws, partition is left null.
uint64_t MXFFileReader::readPartitionHeader(uint64_t offset,
                                            std::unique_ptr<MXF::MXPartitionHeader>& partition) {
  return MXF::wrapOnce("D_RPH", [&]() -> uint64_t {
    return MXF::wrapOnce("M_FD_RPH", [&]() -> uint64_t {
      partition.reset();
      std::vector<uint8_t> head;
      uint64_t o = offset;
      const uint64_t r = getPartitionHeader(o, head);
      // The pack at the offset is cut short or announces more than the file
      // holds: the fault lies in that partition, whichever it is.
      if (r == 0) throw ZW::ZWError("M_FD_RPH", "No Partition Header found").atOffset(offset);
      std::vector<uint8_t> region;
      try {
        region.resize(r);
      } catch (const std::bad_alloc&) {
        throw ZW::ZWError("M_FD_RPH", "No Memory for the header metadata and index", kOutOfMemory);
      }
      std::copy(head.begin(), head.end(), region.begin());
      // Cannot wrap below zero, because getPartitionHeader cuts head down to at most r bytes. The
      // copy above relies on the same rule.
      const uint64_t rest = r - head.size();
      if (rest > 0 && (stream->seek(int64_t(o)) != int64_t(o) ||
                       stream->read(region.data() + head.size(), int64_t(rest)) != int64_t(rest))) {
        throw ZW::ZWError("M_FD_RPH", "Can't read rest of Header").atOffset(o);
      }
      // Faults of the pack, the header metadata or the index segments lie in
      // this partition.
      MXF::locatedAt(offset, [&] {
        partition = std::make_unique<MXF::MXPartitionHeader>(region.data(), r, &primer, offset);
      });
      return r;
    });
  });
}

// Fills entries from the random index pack at the end of the file and returns their count. 0 means
// that no usable pack was found, which is not an error; a failed read of the length or of the
// entries throws.
uint32_t MXFFileReader::getRandomIndexPack(std::vector<RandomIndexEntry>& entries) {
  return MXF::wrapOnce("D_gRIP", [&]() -> uint32_t {
    entries.clear();
    if (fileSize < 4) return 0;
    uint8_t lengthBytes[4];
    readExactly(*stream, fileSize - 4, lengthBytes, 4, "D_gRIP", "Can not read RIP size");
    const uint64_t l = MXF::readBE32(lengthBytes);
    // The test for 108 comes first so that the subtraction cannot wrap. A length of 16 or less
    // leaves no room for anything beyond the key.
    if (fileSize < 108 || l >= fileSize - 108 || l <= 16) return 0;
    if (stream->seek(int64_t(fileSize - l)) != int64_t(fileSize - l)) return 0;
    // Key, length field and body are read one after the other from the stream position, so no seek
    // may come between them.
    const MXKey16 key(*stream);
    if (!key.isEqualTo(kRandomIndexPackKey)) return 0;
    const MXF::Ber ber(*stream);
    // m is what remains for entries and the trailing length. With l = 60 and a 4-byte length
    // field, m is 40, and (40 - 4) / 12 gives 3 entries. The test on l keeps the unsigned
    // subtraction from wrapping.
    const uint64_t m = l >= 16 + ber.getSize() ? l - 16 - ber.getSize() : 0;
    // The pack's own length says how long it is; its entries and the length
    // field must fill it exactly. A pack that does not is read as absent (the
    // partitions are found without it), and the host hears of it once.
    if (l < 16 + ber.getSize() || m < 4 || (m - 4) % 12 != 0 || ber.getValue() != m) {
      if (!ripDamageReported) {
        ripDamageReported = true;
        const auto at = static_cast<unsigned long long>(fileSize - l);
        if (ber.getValue() != m) {
          std::fprintf(
              stderr,
              "D_gRIP: Warning: the random index pack at byte %llu is damaged: its length gives %llu "
              "bytes, the end of the file leaves %llu\n",
              at, static_cast<unsigned long long>(ber.getValue()), static_cast<unsigned long long>(m));
        } else {
          std::fprintf(
              stderr,
              "D_gRIP: Warning: the random index pack at byte %llu is damaged: its %llu bytes are not "
              "entries of 12 bytes and the pack's length\n",
              at, static_cast<unsigned long long>(m));
        }
      }
      return 0;
    }
    std::vector<uint8_t> body(m);
    if (stream->read(body.data(), int64_t(m)) != int64_t(m)) throw ZW::ZWError("D_gRIP", "Can't read RIP");
    const uint64_t count = (m - 4) / 12;
    for (uint64_t i = 0; i < count; ++i) {
      entries.push_back({MXF::readBE32(&body[12 * i]), MXF::readBE64(&body[12 * i + 4])});
    }
    return uint32_t(count);
  });
}

// Walks backwards from the end of the file, window by window, and returns the offset of the last
// partition whose region fits in the file. 0 stands for none found.
uint64_t MXFFileReader::searchLastPartition() {
  const uint64_t window = fileSize < kSearchWindow ? fileSize : kSearchWindow;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(window + 16);
  } catch (const std::bad_alloc&) {
    throw ZW::ZWError("D_gIDAEA", "Cant get memory for search", kOutOfMemory);
  }
  static const uint8_t kHead[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01,
                                    0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
  uint64_t windowEnd = fileSize;
  uint64_t carried = 0;  // bytes of the window above kept behind this one
  while (windowEnd > 0) {
    // Once bytes are carried over, a window is 16 bytes shorter, so that both together still fit
    // in the buffer.
    const uint64_t limit = carried ? kSearchWindow - 16 : window;
    const uint64_t size = windowEnd < limit ? windowEnd : limit;
    const uint64_t start = windowEnd - size;
    // The first bytes of the previous window follow this one, so that keys
    // crossing the boundary are seen.
    std::copy_backward(buffer.begin(), buffer.begin() + ptrdiff_t(carried),
                       buffer.begin() + ptrdiff_t(size + carried));
    readExactly(*stream, start, buffer.data(), size, "D_gIDAEA",
                "Can not read file data to search last partition");
    const uint64_t held = size + carried;
    // top is the number of start positions to test. A key must lie wholly in the held bytes and
    // start in this window, as the carried positions were tested before. In a first full window,
    // 4194304 bytes give 4194289 positions; in the next, 4194288 new bytes give 4194288.
    const uint64_t top = held >= 16 ? std::min(held - 16, size - 1) + 1 : 0;
    for (uint64_t i = top; i-- > 0;) {
      const uint8_t* p = buffer.data() + i;
      if (p[0] != 0x06) continue;
      bool match = true;
      for (int j = 1; j < 13 && match; ++j) match = p[j] == kHead[j];
      if (!match || p[13] < 2 || p[13] > 4 || p[14] < 1 || p[14] > 4 || p[15] != 0) continue;
      uint64_t o = start + i;
      // A match at the very start gives the same result as no match, so callers cannot tell the
      // two apart.
      if (o == 0) return 0;
      std::vector<uint8_t> head;
      uint64_t at = o;
      // Thirteen equal bytes can also turn up by chance or in a partition that is cut short. A
      // measured length of 0 therefore lets the search go on towards the start.
      if (getPartitionHeader(at, head) != 0) return o;
    }
    carried = size < 16 ? size : 16;
    windowEnd = start;
  }
  return 0;
}

// Looks at the first index segment only. 0 means no constant size is given there or it is not a
// UInt32, while an empty segment list throws std::out_of_range, which readFile reports as an
// unknown error.
uint32_t MXFFileReader::getEditUnitByteCount() const {
  if (indexSegments.getCount() == 0) throw std::out_of_range("no index segment");
  auto* seg = static_cast<MXF::MXKLV*>(indexSegments.getChild(0));
  if (!seg->hasObject(kEditUnitByteCount)) return 0;
  auto* v = dynamic_cast<MXF::MXSimpleType*>(seg->getObject(kEditUnitByteCount));
  return v && v->getType() == MXF::kMXUInt32 ? v->getUInt32() : 0;
}

std::string MXFFileReader::companyName() const {
  auto it = metadataItems.find(5);
  if (it == metadataItems.end() || !it->second) return std::string();
  auto* s = dynamic_cast<MXF::MXString*>(it->second.get());
  return s ? s->getText() : std::string();
}

// Settles duration and the growing flag for a file that may still be written to. Both duration and
// timeline.duration must be set before it runs. u is a reference, so each assignment to it changes
// the member.
void MXFFileReader::applyGrowingRule() {
  const int64_t d = timeline.duration;
  int64_t& u = duration;
  if (d < 0 && u > 0) growing = true;
  if (constantSizeGrowing) {
    const uint32_t e = getEditUnitByteCount();
    // Counts whole edit units only: 1,000,500 bytes behind the header region at 1,000 bytes each
    // give 1000. The tests guard against division by zero and a wrapped subtraction.
    const int64_t f =
        e == 0 || fileSize < headerRegionLength ? 0 : int64_t((fileSize - headerRegionLength) / e);
    computedEditUnits = f;
    if (f <= 0) throw ZW::ZWError("D_IDR", "Calculated frame size < 1");
    if (u <= 0) u = f;
    // Edit units the file does not hold whole are not indexed: a file still
    // being written offers the frames it has. One that announces a footer
    // beyond its end was cut short.
    if (u > f) {
      const uint64_t footer = packU64(*headerPartition->getPack(), kFooterPartition);
      // The footer offset in the pack counts from the header partition, hence the added run-in. 0
      // means that no footer is announced, which leaves the file to be treated as still growing.
      if (footer != 0 && runIn + footer >= fileSize) {
        throw ZW::ZWError("D_IDR", "File cut short: " + std::to_string(f) + " of " + std::to_string(u) +
                                       " edit units, footer partition missing")
            .atOffset(fileSize);
      }
      u = f;
    }
    if (d < 0 || f < d) growing = true;
  }
  if (d > u) growing = true;
  if (growing) metadataItems[1].reset(new MXF::MXSimpleType(MXF::kMXBoolean, 1));
}

// Uses metadataOffset as it stands at the call, so readFile has to set it to the partition in
// question beforehand.
void MXFFileReader::atMetadata(const std::function<void()>& op) const { MXF::locatedAt(metadataOffset, op); }

// Segments without an entry are taken to belong to the header partition, which starts at runIn.
uint64_t MXFFileReader::segmentPartitionOffset(const MXF::MXKLV* segment) const {
  const auto it = segmentPartitions.find(segment);
  return it == segmentPartitions.end() ? runIn : it->second;
}

// Runs the whole import. False comes with errorText filled in; lack of memory leaves as an
// exception, so the caller must be ready to catch it.
bool MXFFileReader::readFile(std::string& errorText, bool hostIsEditor) {
  try {
    const int64_t size = stream->seekToEnd();
    if (size < 0) throw ZW::ZWError("D_IDR", "Can not get the file size");
    // Must be set before any partition is read, because getPartitionHeader checks its lengths
    // against it.
    fileSize = uint64_t(size);
    runIn = readHeaderPartitionOffset();
    headerRegionLength = readPartitionHeader(runIn, headerPartition);
    auto* op = dynamic_cast<MXKey16*>(headerPartition->getPack()->getObject(kPackOperationalPattern));
    streamFile =
        op && op->matches("06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.0?.00") && (op->getByte(13) & 6) == 0;
    metadataOffset = runIn;
    atMetadata([&] {
      timeline.buildTimelineFromHeader(*headerPartition);
      timeline.getSourceAndDurationFromEdits();
    });
    getIndexDataAndEssenceAccess();
    if (footerPartition) {
      // Metadata from the footer replaces what came from the header, so faults from here on are
      // located at the footer partition. The timeline is emptied first and then built anew.
      metadataOffset = runIn + packU64(*footerPartition->getPack(), kThisPartition);
      primer = MXF::MXPrimerPack();
      timeline.reset();
      atMetadata([&] {
        timeline.buildTimelineFromHeader(*footerPartition);
        timeline.getSourceAndDurationFromEdits();
        if (indexEditRate != timeline.editRate) timeline.setEditRate(indexEditRate);
      });
    }
    if (streamFile) applyGrowingRule();
    atMetadata([&] { addIdentificationMetadata(); });
    addEssence();
    buildIndexTable(hostIsEditor);
    if (constantSizeGrowing && duration <= 0) duration = computedEditUnits;
    if (timeline.wrappingKind == kWrapCustomGOP) {
      // The clips' duration, and where a clip starts into its file package
      // also the frames it skips, as far as the GOPs hold them.
      const int64_t extent = timeline.essenceExtent();
      // With a timeline duration of 100, an extent of 110 and 105 edit units held, the result is
      // 105. If the extent is not above 100, it stays at 100.
      duration = extent > timeline.duration ? std::max(timeline.duration, std::min(extent, duration))
                                            : timeline.duration;
    }
    if (!metadataItems.count(5)) metadataItems[5] = nullptr;
    // Kept from before the clipping, so that the warning below compares the figure the metadata
    // gave.
    const int64_t announced = timeline.duration;
    timeline.clipToEssence(duration, indexEditRate, reordering, companyName());
    // A file whose header partition is closed (its duration final) and that
    // holds fewer edit units than the header gives is imported as far as the
    // index and essence go; the host hears so.
    const uint8_t status = headerPartition->getPack()->getKey().getByte(14);
    // Only a warning: with 250 announced and 200 held, the import still succeeds with 200.
    if ((status == 0x02 || status == 0x04) && timeline.wrappingKind != kWrapCustomGOP && announced > 0 &&
        duration > 0 && duration < announced) {
      std::fprintf(stderr, "D_cE: Warning: the header gives %lld edit units, the index and essence %lld\n",
                   static_cast<long long>(announced), static_cast<long long>(duration));
    }
    return true;
  } catch (const ZW::ZWError& e) {
    // A file that could not be read for want of memory is no fault of the
    // file: the caller reports memory, as for an allocation that failed.
    if (e.getErrorNumber(0) == kOutOfMemory) throw;
    std::fputs("M_FD_rD: Error", stderr);
    e.print();
    e.printOffset(stderr);
    errorText = e.toString();
    return false;
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, its base class, which would
    // otherwise turn lack of memory into an unknown error.
    throw;
  } catch (const std::exception&) {
    std::fputs("M_FD_rD: Unknown Error", stderr);
    errorText = "Unknown Error";
    return false;
  }
}

}  // namespace MXImport
