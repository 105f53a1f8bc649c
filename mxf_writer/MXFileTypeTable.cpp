/*
 * Builds the writer's file-type table and answers lookups in it by file-type number.
 * makeWriterTable passes one RowBuilder through a function per format family; some families copy
 * coding labels and container labels from rows added earlier, so the order of those calls matters.
 * A finished table is searched from its first row, and a number without a row gets a fixed
 * fallback instead of an error. The wrapping kind comes from number ranges alone, while the
 * alignment grid combines that kind with a row lookup. Labels stay dotted text in the rows until
 * parseDottedLabel turns them into bytes.
 */
#include "mxf_writer/MXFileTypeTable.h"

#include <cstdio>
#include <utility>

namespace MXF {

// Rows point at these objects instead of copying their bytes, so the keys must live as long as the
// tables do. They are built by constant expressions and are therefore ready before any dynamic
// initialisation. The extern declarations in the header give these const objects external linkage.
const MXSetKey16 kCDCIDescriptorKey = descriptorSetKey(0x28);
const MXSetKey16 kRGBADescriptorKey = descriptorSetKey(0x29);
const MXSetKey16 kMPEG2DescriptorKey = descriptorSetKey(0x51);

namespace {

// Two digits and the terminator fill the buffer exactly. The mask drops higher bits so that the
// text is two characters long: 5 gives 05 and 0x11 gives 11.
std::string hex2(unsigned v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", v & 0xffu);
  return buf;
}

// Builds the rows group by group, in table order.
class RowBuilder {
 public:
  std::vector<MXFileTypeRow> rows;

  // Takes the labels by value, so a label read from an existing row is copied before rows can
  // grow. The address of key is stored, so pass one of the long-lived constants, not a temporary.
  // An omitted interval becomes 0.
  void add(uint32_t fileType, uint32_t codingRow, std::string codingLabel, std::string containerLabel,
           const MXSetKey16& key, uint32_t flags, uint32_t interval = 0) {
    MXFileTypeRow r;
    r.fileType = fileType;
    r.pictureCodingRow = codingRow;
    r.pictureCodingLabel = std::move(codingLabel);
    r.containerLabel = std::move(containerLabel);
    r.descriptorKey = &key;
    r.flags = flags;
    r.partitionInterval = interval;
    rows.push_back(std::move(r));
  }

  // Finds an earlier row to copy from. When there is none it returns a blank row with empty labels
  // and a null descriptor key, without reporting it, so a family that copies must be added after
  // its source. The reference points into rows and dangles once a later add reallocates them.
  const MXFileTypeRow& row(uint32_t fileType) const {
    for (const auto& r : rows)
      if (r.fileType == fileType) return r;
    static const MXFileTypeRow none;
    return none;
  }
};

// The tails are the last bytes of a label. Each function supplies the prefix, and prefix and tail
// together must make 16 bytes. An empty tail is one that its function does not read.
struct Entry {
  uint32_t fileType;
  uint32_t codingRow;
  const char* codingTail;
  const char* containerTail;
};

// D-10 (file types 1-6) and D-10 MPEG-2 descriptors (39-44).
void addD10(RowBuilder& b) {
  // The file type itself becomes a label byte: type 5 gets coding row 4, a coding label ending in
  // 05 and a container label ending in 05.01.
  for (uint32_t ft : {1u, 3u, 5u, 2u, 4u, 6u}) {
    b.add(ft, ft - 1, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01." + hex2(ft),
          "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01." + hex2(ft) + ".01", kCDCIDescriptorKey, 0x00003fff);
  }
}

void addDV(RowBuilder& b) {
  static const Entry dv[] = {{7, 6, "01.02.00", "02.01"},   {9, 8, "02.02.00", "41.01"},
                             {11, 10, "02.04.00", "51.01"}, {8, 7, "01.01.00", "01.01"},
                             {10, 9, "02.01.00", "40.01"},  {12, 11, "02.03.00", "50.01"}};
  // The coding prefix holds 13 bytes and the container prefix 14, so the tails here are three and
  // two bytes long.
  for (const Entry& e : dv)
    b.add(e.fileType, e.codingRow, std::string("06.0e.2b.34.04.01.01.01.04.01.02.02.02.") + e.codingTail,
          std::string("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.") + e.containerTail, kCDCIDescriptorKey,
          0x00022ffe);
  // Type 13 shares the labels and coding row of type 7, which the loop above has just added. Its
  // flags differ: it gains kFlagSignalStandard and kFlagSystemItem and lacks kFlagDVSubcode.
  const MXFileTypeRow& seven = b.row(7);
  b.add(13, 6, seven.pictureCodingLabel, seven.containerLabel, kCDCIDescriptorKey, 0x00003fff);
}

void addUncompressedAndDVCProHD(RowBuilder& b) {
  static const Entry raw[] = {{14, 16, "", "01.05"}, {15, 17, "", "01.01"}, {16, 18, "", "03.01"},
                              {17, 18, "", "03.05"}, {18, 18, "", "03.09"}, {19, 18, "", "03.11"},
                              {20, 18, "", "03.15"}, {21, 18, "", "03.19"}, {22, 18, "", "03.21"},
                              {23, 18, "", "03.25"}, {24, 19, "", "02.29"}, {25, 19, "", "02.39"},
                              {26, 19, "", "02.49"}, {27, 20, "", "02.01"}, {28, 20, "", "02.11"},
                              {29, 20, "", "02.21"}, {30, 20, "", "02.31"}, {31, 20, "", "02.41"},
                              {32, 20, "", "02.51"}, {33, 20, "", "02.59"}, {34, 20, "", "02.61"}};
  // These rows share one coding label. What separates them is the container tail and the coding
  // row, 16 to 20.
  for (const Entry& e : raw)
    b.add(e.fileType, e.codingRow, "06.0e.2b.34.04.01.01.01.04.01.02.01.7f.00.00.00",
          std::string("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.") + e.containerTail, kCDCIDescriptorKey,
          0x00002140);
  static const Entry hd[] = {{35, 12, "08.00", "63.01"},
                             {36, 13, "07.00", "62.01"},
                             {37, 14, "06.00", "61.01"},
                             {38, 15, "05.00", "60.01"}};
  // This coding prefix is one byte longer than the one in addDV, so the coding tail is two bytes
  // here.
  for (const Entry& e : hd)
    b.add(e.fileType, e.codingRow, std::string("06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.") + e.codingTail,
          std::string("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.") + e.containerTail, kCDCIDescriptorKey,
          0x00022ffe);
}

void addD10MPEG(RowBuilder& b) {
  // Types 39 to 44 repeat the coding rows and labels of types 1 to 6: 41 takes coding row 2 and
  // the label of type 3. The container and descriptor differ, and the flags leave out
  // kFlagSystemItem, in step with wrappingKind, which puts these types under frame wrapping.
  for (uint32_t ft : {39u, 41u, 43u, 40u, 42u, 44u})
    b.add(ft, ft - 39, b.row(ft - 38).pictureCodingLabel, "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01",
          kMPEG2DescriptorKey, 0x00012ffe);
}

const char* const kAVCIContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";

void addAVCIntra(RowBuilder& b) {
  // Numbers 74 and 75 have no entry, and wrappingKind leaves them out too. Types with the same
  // coding tail share a coding row, such as 45, 47 and 49 with row 22.
  static const Entry avci[] = {
      {45, 22, "21.08", ""}, {46, 21, "21.09", ""}, {47, 22, "21.08", ""}, {48, 21, "21.09", ""},
      {49, 22, "21.08", ""}, {50, 23, "21.02", ""}, {51, 24, "21.01", ""}, {52, 26, "21.03", ""},
      {53, 25, "21.04", ""}, {54, 26, "21.03", ""}, {55, 25, "21.04", ""}, {56, 26, "21.03", ""},
      {57, 28, "31.08", ""}, {58, 27, "31.09", ""}, {59, 28, "31.08", ""}, {60, 27, "31.09", ""},
      {61, 28, "31.08", ""}, {62, 29, "31.02", ""}, {63, 30, "31.01", ""}, {64, 32, "31.03", ""},
      {65, 31, "31.04", ""}, {66, 32, "31.03", ""}, {67, 31, "31.04", ""}, {68, 32, "31.03", ""},
      {69, 34, "32.08", ""}, {70, 33, "32.09", ""}, {71, 34, "32.08", ""}, {72, 33, "32.09", ""},
      {73, 34, "32.08", ""}, {76, 35, "32.02", ""}, {77, 36, "32.01", ""}, {78, 38, "32.03", ""},
      {79, 37, "32.04", ""}, {80, 38, "32.03", ""}, {81, 37, "32.04", ""}, {82, 38, "32.03", ""}};
  for (const Entry& e : avci) {
    // The label of type 77 has 0d as its eighth byte where the others have 0a, so it cannot be
    // built from the common prefix.
    std::string label = e.fileType == 77
                            ? std::string("06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.32.01")
                            : std::string("06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.") + e.codingTail;
    b.add(e.fileType, e.codingRow, label, kAVCIContainer, kMPEG2DescriptorKey, 0x00042ffe);
  }
}

void addLongGOP(RowBuilder& b) {
  struct LongGOP {
    uint32_t fileType, codingRow, interval;
    const char* tail;
  };
  // These tails start at the eighth byte of the label, because that byte already differs between
  // the groups: 03 or 08.
  const char* hdv = "03.04.01.02.02.01.04.03.00";
  const char* xdcam = "03.04.01.02.02.01.03.03.00";
  const char* xdcam422 = "08.04.01.02.02.01.05.03.00";
  const LongGOP rows[] = {{83, 39, 480, hdv},      {84, 40, 600, hdv},     {85, 41, 240, hdv},
                          {86, 42, 240, hdv},      {87, 43, 300, hdv},     {88, 44, 228, hdv},
                          {89, 45, 240, hdv},      {90, 46, 300, hdv},     {92, 47, 228, xdcam},
                          {91, 48, 240, xdcam},    {93, 49, 300, xdcam},   {94, 50, 240, xdcam},
                          {95, 51, 300, xdcam},    {96, 52, 240, xdcam},   {97, 53, 300, xdcam},
                          {98, 54, 240, xdcam422}, {99, 55, 300, xdcam422}};
  for (const LongGOP& r : rows)
    b.add(r.fileType, r.codingRow, std::string("06.0e.2b.34.04.01.01.") + r.tail,
          "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01", kMPEG2DescriptorKey, 0x0001ffff, r.interval);
}

// JPEG 2000 (file types 100-235).
struct J2KRun {
  // One run covers the file types from first to last inclusive, which share a coding row and the
  // last label byte, tail. The intervals list needs one value for each type in the run, since
  // addJPEG2000 indexes it by ft - first without a bounds check.
  uint32_t first, last, codingRow, tail;
  std::vector<uint32_t> intervals;  // in file-type order
};

std::vector<J2KRun> jpeg2000Runs() {
  const std::vector<uint32_t> three = {228, 240, 300}, two = {480, 600}, five = {228, 240, 300, 480, 600},
                              t240_300 = {240, 300}, t228_240 = {228, 240}, four = {228, 240, 300, 480};
  // The runs cover 100 to 235 without gaps or overlaps. Keep it so: a gap would leave a type
  // without a row, and an overlap would add it twice.
  return {{100, 102, 56, 0x11, three},      {103, 104, 57, 0x12, two},      {105, 109, 58, 0x14, five},
          {110, 114, 59, 0x17, five},       {115, 119, 60, 0x17, five},     {120, 122, 61, 0x11, three},
          {123, 124, 62, 0x12, two},        {125, 129, 63, 0x14, five},     {130, 134, 64, 0x17, five},
          {135, 136, 65, 0x12, {240, 240}}, {137, 138, 66, 0x14, t240_300}, {139, 140, 67, 0x17, t240_300},
          {141, 142, 68, 0x12, t240_300},   {143, 144, 69, 0x14, t240_300}, {145, 146, 70, 0x17, t240_300},
          {147, 149, 71, 0x12, three},      {150, 154, 72, 0x14, five},     {155, 156, 73, 0x15, two},
          {157, 161, 74, 0x17, five},       {162, 166, 75, 0x17, five},     {167, 169, 76, 0x12, three},
          {170, 174, 77, 0x14, five},       {175, 176, 78, 0x15, two},      {177, 181, 79, 0x17, five},
          {182, 183, 80, 0x12, t228_240},   {184, 184, 81, 0x13, {300}},    {185, 188, 82, 0x14, four},
          {189, 189, 83, 0x15, {600}},      {190, 191, 84, 0x15, two},      {192, 196, 85, 0x17, five},
          {197, 198, 86, 0x12, t228_240},   {199, 199, 87, 0x13, {300}},    {200, 203, 88, 0x14, four},
          {204, 204, 89, 0x15, {600}},      {205, 206, 90, 0x15, two},      {207, 211, 91, 0x17, five},
          {212, 214, 92, 0x15, three},      {215, 217, 93, 0x17, three},    {218, 220, 94, 0x15, three},
          {221, 223, 95, 0x17, three},      {224, 225, 96, 0x15, t228_240}, {226, 226, 97, 0x17, {300}},
          {227, 229, 98, 0x17, three},      {230, 231, 99, 0x15, t228_240}, {232, 232, 100, 0x17, {300}},
          {233, 235, 101, 0x17, three}};
}

void addJPEG2000(RowBuilder& b) {
  const auto runs = jpeg2000Runs();
  // Adds the rows from one number to another, both included. A range may span several runs: 100 to
  // 114 takes in four of them.
  auto addRange = [&](uint32_t from, uint32_t to) {
    for (uint32_t ft = from; ft <= to; ++ft) {
      for (const J2KRun& run : runs) {
        if (ft < run.first || ft > run.last) continue;
        // These two ranges are exactly the runs with coding rows 60 and 75, so a change to those
        // runs must be repeated here.
        const bool rgba = (ft >= 115 && ft <= 119) || (ft >= 162 && ft <= 166);
        const bool c04 = ft == 135 || ft == 136;
        // Type 107 falls in the run 105 to 109, so it gets coding row 58, a label ending in 14 and
        // intervals[2], which is 300.
        b.add(ft, run.codingRow, "06.0e.2b.34.04.01.01.09.04.01.02.02.03.01.01." + hex2(run.tail),
              c04 ? "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.04.00"
                  : "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00",
              rgba ? kRGBADescriptorKey : kCDCIDescriptorKey, 0x00c0e17c, run.intervals[ft - run.first]);
      }
    }
  };
  // Sets the order of the rows in the table. Together the ranges name each number from 100 to 235
  // once; a number left out here gets no row even though a run covers it.
  const std::pair<uint32_t, uint32_t> order[] = {{100, 114}, {120, 134}, {115, 119}, {135, 136}, {147, 149},
                                                 {137, 138}, {150, 156}, {139, 140}, {157, 166}, {141, 142},
                                                 {167, 169}, {143, 144}, {170, 176}, {145, 146}, {177, 235}};
  for (const auto& [from, to] : order) addRange(from, to);
}

// OP-Atom (242-271): the labels of the frame-wrapped file types they repeat,
// with the container label's last byte 02.
void addOPAtom(RowBuilder& b) {
  // Changes the last two characters of the label, so a container label ending in 02.01 becomes one
  // ending in 02.02. The label must have at least two characters, which the blank row's empty
  // label does not.
  auto clipContainer = [](std::string label) {
    label.replace(label.size() - 2, 2, "02");
    return label;
  };
  for (uint32_t ft = 242; ft <= 251; ++ft) {
    // Types 242 to 247 repeat 7 to 12, and 248 to 251 repeat 35 to 38. Thus ft - 236 equals the
    // source's own coding row: 6 for type 242 and 12 for type 248.
    const MXFileTypeRow& src = b.row(ft <= 247 ? ft - 235 : ft - 213);
    b.add(ft, ft - 236, src.pictureCodingLabel, clipContainer(src.containerLabel), kCDCIDescriptorKey,
          0x00026100);
  }
  for (uint32_t ft = 252; ft <= 271; ++ft) {
    // Types 252 to 261 repeat 45 to 54, and 262 to 271 repeat 57 to 66.
    const MXFileTypeRow& src = b.row(ft <= 261 ? ft - 207 : ft - 205);
    b.add(ft, src.pictureCodingRow, src.pictureCodingLabel, clipContainer(src.containerLabel),
          kMPEG2DescriptorKey, 0x00006100);
  }
}

void addUKDPP(RowBuilder& b) {
  // The coding rows are written out here and must match those of the source types 1, 58 and 62.
  // Type 236 keeps all flags of type 1 and adds kFlagAS11Schemes, kFlagUKDPP and kFlagVersion13.
  const MXFileTypeRow& sd = b.row(1);
  b.add(236, 0, sd.pictureCodingLabel, sd.containerLabel, kCDCIDescriptorKey, 0x00983fff);
  b.add(238, 27, b.row(58).pictureCodingLabel, kAVCIContainer, kMPEG2DescriptorKey, 0x00bc6ffe);
  b.add(240, 29, b.row(62).pictureCodingLabel, kAVCIContainer, kMPEG2DescriptorKey, 0x00bc6ffe);
}

// Corlen (272-399): runs of four file types, label tails 03, 01, 04, 02.
void addCorlen(RowBuilder& b) {
  struct Block {
    uint32_t first, codingRow, interval;
  };
  std::vector<Block> blocks;
  // Each coding row takes six blocks of four types: row 102 fills 272 to 295 and row 103 fills 296
  // to 319.
  for (uint32_t row : {102u, 103u}) {
    const uint32_t base = row == 102 ? 272 : 296;
    const uint32_t intervals[6] = {228, 240, 300, 480, 600, 600};
    for (uint32_t i = 0; i < 6; ++i) blocks.push_back({base + 4 * i, row, intervals[i]});
  }
  struct Group {
    uint32_t interval;
    std::vector<uint32_t> rows;
  };
  const Group groups[] = {{228, {104, 105, 106}},
                          {240, {104, 105, 107, 108}},
                          {300, {104, 105, 106, 107, 108, 109}},
                          {480, {104, 105}},
                          {600, {104, 105, 106, 104, 105}}};
  // Numbering goes on where the blocks above end and follows the order of the groups. Inserting or
  // moving a coding row in a group would renumber the types after it.
  uint32_t next = 320;
  for (const Group& g : groups)
    for (uint32_t row : g.rows) {
      blocks.push_back({next, row, g.interval});
      next += 4;
    }
  static const unsigned tails[4] = {0x03, 0x01, 0x04, 0x02};
  for (const Block& blk : blocks)
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t ft = blk.first + i;
      // These ranges are the blocks with coding rows 107, 108 and 109. The only flag they gain is
      // kFlagStoredF2Offset.
      const bool withOffsets = (ft >= 340 && ft <= 347) || (ft >= 360 && ft <= 371);
      b.add(ft, blk.codingRow, "06.0e.2b.34.04.01.01.01.0e.04.02.01.02.11." + hex2(tails[i]) + ".00",
            "06.0e.2b.34.04.01.01.01.0f.04.00.00.00.00.01.01", kCDCIDescriptorKey,
            withOffsets ? 0x0080e17f : 0x0080e17d, blk.interval);
    }
}

}  // namespace

MXFileTypeTable::MXFileTypeTable(std::vector<MXFileTypeRow> rows) : rows_(std::move(rows)) {}

MXFileTypeTable MXFileTypeTable::makeWriterTable() {
  RowBuilder b;
  // The families below add 394 rows in all. addD10MPEG, addOPAtom and addUKDPP copy from earlier
  // families and must stay behind them.
  b.rows.reserve(394);
  addD10(b);
  addDV(b);
  addUncompressedAndDVCProHD(b);
  addD10MPEG(b);
  addAVCIntra(b);
  addLongGOP(b);
  addJPEG2000(b);
  addOPAtom(b);
  addUKDPP(b);
  addCorlen(b);
  return MXFileTypeTable(std::move(b.rows));
}

// The pointer leads into this table's own rows, so it must not outlive the table.
const MXFileTypeRow* MXFileTypeTable::find(uint32_t fileType) const {
  for (const auto& r : rows_)
    if (r.fileType == fileType) return &r;
  return nullptr;
}

uint32_t MXFileTypeTable::getFlags(uint32_t fileType) const {
  const MXFileTypeRow* r = find(fileType);
  return r ? r->flags : 0;
}

// The fallback 110 lies above the highest coding row in the writer's table, 109, so it cannot be
// mistaken for a real one there.
uint32_t MXFileTypeTable::getPictureCodingRow(uint32_t fileType) const {
  const MXFileTypeRow* r = find(fileType);
  return r ? r->pictureCodingRow : kNoPictureCodingRow;
}

uint32_t MXFileTypeTable::getPartitionInterval(uint32_t fileType) const {
  const MXFileTypeRow* r = find(fileType);
  return r ? r->partitionInterval : kNoPartitionInterval;
}

// Goes by number alone and does not ask whether a row exists. Type 13 has a row in the writer's
// table but gets kWrappingNone.
uint32_t MXFileTypeTable::wrappingKind(uint32_t ft) {
  if ((ft >= 1 && ft <= 6) || ft == 236 || ft == 237) return kWrappingD10;
  if ((ft >= 7 && ft <= 12) || (ft >= 14 && ft <= 73) || (ft >= 76 && ft <= 235) || ft == 238 || ft == 240 ||
      (ft >= 272 && ft <= 399))
    return kWrappingFrame;
  if (ft >= 242 && ft <= 271) return kWrappingOPAtomClip;
  return kWrappingNone;
}

uint32_t MXFileTypeTable::kagSize(uint32_t fileType) const {
  const uint32_t kind = wrappingKind(fileType);
  if (kind == kWrappingD10) return 512;
  // A number from 100 to 235 gets a grid of 1 if this table holds a row for it; otherwise it falls
  // through to 512.
  const bool jpeg2000Row = fileType >= 100 && fileType <= 235 && find(fileType) != nullptr;
  if (kind == kWrappingOPAtomClip || fileType == 238 || fileType == 240 || jpeg2000Row) return 1;
  return 512;
}

// Byte i sits at characters 3i and 3i + 1, with its dot at 3i + 2. The digits 2b give 2 * 16 + 11
// = 43. Upper and lower case are both accepted. On failure out may already hold the bytes parsed
// before the bad one, so use it only after a true result.
bool parseDottedLabel(const std::string& text, std::array<uint8_t, 16>& out) {
  if (text.size() != 16 * 3 - 1) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = digit(text[3 * i]), lo = digit(text[3 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The last byte has no dot behind it, so the test stops at the fifteenth.
    if (i < 15 && text[3 * i + 2] != '.') return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace MXF
