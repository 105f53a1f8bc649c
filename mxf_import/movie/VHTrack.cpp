// One timeline track as a track of the movie: time scale, the movie track and
// its media, the sample description (an image description with its
// extensions, or a version 2 sound description) and the sample references
// into the file, AES3 sound presented as PCM through the 'NVdh' handler.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "mxf_import/reader/MXImportRates.h"
#include "mxf_import/reader/MXPictureFormats.h"

namespace MXImport {

namespace {

// Turns one timeline track into a movie track with its media, sample description and references
// into the file. VHTrack takes the time scale from the edit rate, and insertMedia then walks the
// segments, building a picture or sound object whose constructor makes the description. The first
// usable segment also creates the movie track. A sound object overwrites the track's time scale
// with the sampling rate, so it must be built before createTrack reads that scale. For each
// segment addSampleTable runs first, then the start trim, then the end trim, as each works on the
// length the one before it left.
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
// Keeps the low 16 bits, high byte first; anything above them is dropped.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Frees the handle at the end of the scope unless release has handed it on, in which case the new
// holder must dispose of it.
struct HandleOwner {
  SVHandle h = nullptr;
  ~HandleOwner() {
    if (h) SVDisposeHandle(h);
  }
  SVHandle release() {
    SVHandle r = h;
    h = nullptr;
    return r;
  }
};

// The first three fields are the key, the rest the clean aperture's width and height as fractions
// and the pixel's shape. The aspect packs 4:3 as 0x40003. For 720 x 576 at 4:3 the clean width is
// 41472/59, about 703; times the pixel shape 59/54 this is 768, and 768:576 is 4:3.
struct Aperture {
  uint32_t w, h, aspect, cw, cwd, ch, chd, hs, vs;
};
const Aperture kApertures[21] = {
    {352, 240, 0x40003, 352, 1, 240, 1, 10, 11},    {352, 240, 0x100009, 352, 1, 240, 1, 40, 33},
    {288, 243, 0x40003, 288, 1, 240, 1, 10, 9},     {288, 243, 0x100009, 288, 1, 240, 1, 40, 27},
    {352, 243, 0x40003, 352, 1, 240, 1, 10, 11},    {352, 243, 0x100009, 352, 1, 240, 1, 40, 33},
    {288, 288, 0x40003, 288, 1, 288, 1, 4, 3},      {288, 288, 0x100009, 288, 1, 288, 1, 16, 9},
    {352, 288, 0x40003, 352, 1, 288, 1, 12, 11},    {352, 288, 0x100009, 352, 1, 288, 1, 16, 11},
    {720, 480, 0x40003, 704, 1, 480, 1, 10, 11},    {720, 480, 0x100009, 704, 1, 480, 1, 40, 33},
    {720, 486, 0x40003, 704, 1, 480, 1, 10, 11},    {720, 486, 0x100009, 704, 1, 480, 1, 40, 33},
    {720, 576, 0x40003, 41472, 59, 576, 1, 59, 54}, {720, 576, 0x100009, 41472, 59, 576, 1, 118, 81},
    {1280, 720, 0x100009, 1280, 1, 720, 1, 1, 1},   {960, 720, 0x100009, 960, 1, 720, 1, 4, 3},
    {1280, 1080, 0x100009, 1280, 1, 1080, 1, 3, 2}, {1440, 1080, 0x100009, 1440, 1, 1080, 1, 4, 3},
    {1920, 1080, 0x100009, 1920, 1, 1080, 1, 1, 1}};

// Maps a picture format's row id to the two numbers written into the ARES extension.
struct Ares {
  uint32_t id, resolution, raster;
};
const Ares kAres[48] = {
    {30, 82, 1},    {31, 82, 2},    {32, 75, 1},    {33, 75, 2},    {34, 77, 1},    {35, 77, 2},
    {36, 76, 1},    {37, 76, 2},    {38, 78, 1},    {39, 78, 2},    {40, 79, 1},    {41, 79, 2},
    {42, 80, 1},    {43, 80, 2},    {44, 102, 1},   {45, 102, 2},   {46, 104, 1},   {47, 104, 2},
    {48, 103, 1},   {49, 103, 2},   {50, 97, 1},    {51, 97, 2},    {52, 98, 1},    {53, 98, 2},
    {54, 110, 1},   {55, 110, 2},   {56, 111, 1},   {57, 111, 2},   {96, 1235, 5},  {97, 1237, 5},
    {98, 1238, 5},  {99, 1241, 4},  {100, 1242, 4}, {101, 1243, 4}, {103, 1250, 6}, {104, 1251, 6},
    {105, 1252, 6}, {106, 1253, 5}, {107, 1256, 5}, {108, 1258, 6}, {109, 1259, 5}, {110, 1260, 4},
    {28, 2000, 4},  {29, 2003, 5},  {27, 2004, 6},  {26, 2021, 1},  {24, 2022, 2},  {25, 2024, 2}};

// Only the high four bits count: 0x33 is treated as 0x30 and gives 0x08000001. Combinations not
// listed give no flags.
uint32_t sampleFlagsFor(uint8_t entryFlags) {
  switch (entryFlags & 0xF0) {
    case 0x10:
    case 0x30: return 0x08000001;
    case 0x20: return 0x40000001;
    case 0x40: return 0x40010003;
    case 0xC0: return 0x40000002;
    default: return 0;
  }
}

void addExtension(SVHandle desc, const void* bytes, size_t n, OSType type, const char* message) {
  SVHandle h = nullptr;
  int32_t err = SVPtrToHand(bytes, &h, n);
  if (err) throw ZW::ZWError("MW_IP_gSD", "No Memory for Avid Extension", -108);
  err = HVAddImageDescriptionExtension(desc, h, type);
  // The temporary handle is freed before the error is tested, so both outcomes release it.
  SVDisposeHandle(h);
  if (err) throw ZW::ZWError("MW_IP_gSD", message, int16_t(err));
}

// Throws with the caller's message, so each failed property names itself.
void setProperty(SVHandle desc, OSType id, const void* bytes, uint32_t n, const char* message) {
  const int32_t err = TRQImageDescriptionSetProperty(desc, SVFourCC("idsc"), id, n, bytes);
  if (err) throw ZW::ZWError("MW_IP_gSD", message, int16_t(err));
}

// The description, time scale and sample references of one segment.
class VHMedia {
 public:
  VHMedia(NVSegment& s, uint32_t scale, uint32_t duration)
      : segment(s), timeScale(scale), sampleDuration(duration) {}
  virtual ~VHMedia() { disposeDescription(); }
  // True means that samples start at the stored frame's header; false lets addSampleTable step
  // over it.
  virtual bool keepsFrameHeader() const { return true; }
  // Returns the media time in front of the first played unit and takes it off length. It must run
  // before mediaEndTrim, which may compare what is left with the segment's duration.
  virtual int64_t mediaStartTrim(int64_t& length) = 0;
  virtual int64_t mediaEndTrim(int64_t& length) = 0;
  // The bytes and units of one entry as the samples reference them.
  virtual void sampleBytes(const MediaIndexEntry& e, uint64_t& offset, uint32_t& size) const {
    offset = e.fileOffset;
    size = e.size;
  }
  void addSampleTable(HVMedia media, int64_t& length, bool& aperture);

  // Owned by this object and disposed of with it.
  SVHandle description = nullptr;
  // Set while the image description is made and handed out by addSampleTable; it tells insertMedia
  // to generate the track's aperture dimensions.
  bool apertureFlag = false;

 protected:
  void disposeDescription() {
    if (description) SVDisposeHandle(description);
    // Cleared because this can run twice: a failed createImageDescription calls it, and the base
    // destructor calls it again as the constructor unwinds.
    description = nullptr;
  }
  // The segment must have media; insertMedia skips those without before it builds one of these
  // objects.
  NVMedia& mediaOf() const { return *segment.getMedia(); }
  // The edit unit of the media the segment plays first: the file package
  // track's origin, then the clip's start in that track.
  int64_t firstPlayedUnit() const { return mediaOf().getOrigin() + segment.getStart(); }
  NVSegment& segment;
  uint32_t timeScale, sampleDuration;
  // Both stay 0 for sound, which turns off the size correction in addSampleTable.
  uint32_t headerBytes = 0, frameBytes = 0;
};

// Adds every index entry, played or not, and returns the total media time in length. Media with
// display offsets go through sample tables, which can carry them; the others use plain reference
// records in large batches.
void VHMedia::addSampleTable(HVMedia media, int64_t& length, bool& aperture) {
  aperture = apertureFlag;
  NVMedia& m = mediaOf();
  const auto begin = m.indexEntriesBegin(), end = m.indexEntriesEnd();
  const int64_t n = int64_t(end - begin);
  length = 0;
  if (m.hasDisplayOffsets()) {
    HVSampleTable* table = nullptr;
    int64_t id = 0;
    // Each new table needs the description added again, and the id that comes back is valid for
    // that table's samples. On failure the pointer is cleared, so the guard below does not release
    // the table twice.
    auto newTable = [&] {
      if (HVSampleTableCreateMutable(nullptr, timeScale, nullptr, &table)) {
        throw ZW::ZWError("I_eTHV", "Can't create SampleTable");
      }
      if (HVSampleTableAddSampleDescription(table, description, 0, &id)) {
        HVSampleTableRelease(table);
        table = nullptr;
        throw ZW::ZWError("I_eTHV", "Can't add SampleDescription");
      }
    };
    // Holds a reference to the pointer, not a copy, so it releases whichever table is current when
    // the function returns or throws.
    struct Release {
      HVSampleTable*& t;
      ~Release() {
        if (t) HVSampleTableRelease(t);
      }
    } release{table};
    newTable();
    int64_t next = n;
    for (int64_t i = 0; i < n; ++i) {
      const MediaIndexEntry& e = begin[i];
      int64_t d = m.displayOffset(uint32_t(i));
      // With ten frames of which 4 and 7 have no offset, frame 4 gets 10 - 4 = 6 and frame 7 gets
      // 11 - 7 = 4, which puts them at positions 10 and 11.
      if (d == -128) {
        // A frame without a display offset is shown after every other, in
        // stored order; the track keeps all its frames.
        d = next - i;
        ++next;
      }
      uint64_t offset;
      uint32_t size;
      sampleBytes(e, offset, size);
      // The display offset is counted in frames and stored in time units: an offset of 2 at 100
      // units per frame becomes 200.
      if (HVSampleTableAddSampleReferences(table, offset, size, sampleDuration, int64_t(sampleDuration) * d,
                                           e.units, sampleFlagsFor(m.entryFlags(uint32_t(i))), id, nullptr)) {
        throw ZW::ZWError("I_eTHV", "Cant add sample frame " + std::to_string(i) + " with size " +
                                        std::to_string(e.size) + " to HVSampleTable");
      }
      length += int64_t(sampleDuration) * e.units;
      // Hands the samples over in blocks. Index 0 is excluded, so the first block holds frames 0
      // to 200 and each later one 200 frames.
      if (i != 0 && i % 200 == 0) {
        if (HVAddSampleTableToMedia(media, table, 1, HVSampleTableGetNumberOfSamples(table), nullptr)) {
          throw ZW::ZWError("I_eTHV", "Cant add SampleTableBlock " + std::to_string(i) + " to media");
        }
        HVSampleTableRelease(table);
        table = nullptr;
        newTable();
      }
    }
    // The last table can be empty: with 201 frames the block is handed over at index 200 and
    // nothing follows. An empty table is not added.
    if (HVSampleTableGetNumberOfSamples(table) > 0 &&
        HVAddSampleTableToMedia(media, table, 1, HVSampleTableGetNumberOfSamples(table), nullptr)) {
      throw ZW::ZWError("I_eTHV", "Cant add SampleTable");
    }
    return;
  }
  std::vector<HVSampleReferenceRecord> block;
  int64_t handled = 0;
  for (auto it = begin; it != end;) {
    block.clear();
    // At most 10000 records go into one call, so 25000 entries take three.
    for (; it != end && block.size() < 10000; ++it) {
      HVSampleReferenceRecord r{};
      uint32_t size;
      sampleBytes(*it, r.dataOffset, size);
      r.dataSize = size;
      // Applies to single-frame entries of formats with a fixed frame size; rows without one keep
      // the indexed size.
      if (it->units == 1 && frameBytes != 0) {
        // A frame a little short of its row (DVCPRO HD) is read at the row's
        // size. An AVC-Intra element (a row with a frame header) has some
        // class's size, as the index checked: a shorter one is another
        // class's frame, which the decode takes as coded; raised, the sample
        // would run over the elements after it.
        if (r.dataSize < frameBytes && headerBytes == 0) {
          r.dataSize = frameBytes;
        } else if (r.dataSize == frameBytes + headerBytes && !keepsFrameHeader()) {
          // The stored element is exactly header plus frame and the format wants no header: with a
          // 512-byte header and a 100000-byte frame, 100512 bytes become 100000, read 512 bytes
          // further on.
          r.dataSize = frameBytes;
          r.dataOffset += headerBytes;
        }
      }
      r.durationPerSample = sampleDuration;
      r.numberOfSamples = it->units;
      block.push_back(r);
      length += int64_t(sampleDuration) * it->units;
    }
    // Counts the failing batch as well, so the number in the message is that of the batch's last
    // entry, as is the size.
    handled += int64_t(block.size());
    const int32_t err =
        HVAddMediaSampleReferences64(media, description, uint32_t(block.size()), block.data(), nullptr);
    if (err) {
      char text[96];
      std::snprintf(text, sizeof text, "Cant add source media frame %lld with size 0x%x", (long long)handled,
                    block.back().dataSize);
      throw ZW::ZWError("I_eTHV", text, int16_t(err));
    }
  }
}

class VHPictureMedia : public VHMedia {
 public:
  // The reference cast throws if the media is not a picture, so the caller checks the kind first.
  // The row may be null until createImageDescription has tested it, which is why the header and
  // frame sizes are read afterwards.
  VHPictureMedia(NVSegment& s, uint32_t scale, uint32_t duration, uint32_t editRate)
      : VHMedia(s, scale, duration), picture(dynamic_cast<NVPictureMedia&>(*s.getMedia())) {
    row = findPictureFormat(picture.getCodingKind());
    createImageDescription(editRate);
    headerBytes = row->headerBytes;
    frameBytes = row->frameBytes;
  }
  bool keepsFrameHeader() const override { return !(row->extensionFlags & 0x20); }
  int64_t mediaStartTrim(int64_t& length) override {
    // With origin 10, clip start 40 and 100 units per frame, 50 x 100 = 5000 units are skipped.
    const int64_t t = firstPlayedUnit() * sampleDuration;
    length -= t;
    return t;
  }
  int64_t mediaEndTrim(int64_t& length) override {
    // The length has already lost its front. With 300 frames, 50 skipped and 200 played, 25000
    // units are left, 20000 are kept and 5000 returned. If the media ends before the segment does,
    // nothing is trimmed.
    const int64_t keep = segment.getDuration() * sampleDuration;
    const int64_t t = length - keep;
    if (t <= 0) return 0;
    length = keep;
    return t;
  }
  // Filled in with the description and read by insertMedia for the size of the movie track.
  int16_t width = 0, height = 0;

 private:
  void createImageDescription(uint32_t editRate);
  NVPictureMedia& picture;
  const PictureFormatRow* row = nullptr;
};

// Fills the fixed 86 bytes first, then adds extensions as the format row's flags ask. A value of 0
// in the row means that the file's own picture descriptor decides.
void VHPictureMedia::createImageDescription(uint32_t editRate) {
  MXF::wrapOnce("MW_IP_gSD", [&] {
    try {
      if (!row) throw ZW::ZWError("MW_IP_gSD", "Unknown Codec");
      description = SVNewHandleClear(86);
      if (!description)
        throw ZW::ZWError("MW_IP_gSD", "No Memory for ImageDescriptionHandle", int16_t(SVMemError()));
      uint8_t* d = SVHandleData(description);
      width = int16_t(row->width ? row->width : picture.displayWidth());
      height = int16_t(row->height ? row->height : picture.displayHeight());
      put32(d, 86);
      put32(d + 4, row->codecType);
      put16(d + 16, 2);
      // The temporal quality is nonzero only when frames are stored out of display order.
      put32(d + 24, picture.hasDisplayOffsets() ? 512 : 0);
      put32(d + 28, row->id == 162 ? 512 : 1024);
      put16(d + 32, uint16_t(width));
      put16(d + 34, uint16_t(height));
      // 72 dots per inch in 16.16 fixed point, for both directions.
      put32(d + 36, 0x480000);
      put32(d + 40, 0x480000);
      put16(d + 48, 1);
      std::memcpy(d + 50, row->name, 0);
      // The name is a Pascal string in a 32-byte field: a length byte and at most 31 characters. A
      // longer name would run into the depth at offset 82.
      const size_t nameLength = std::min<size_t>(std::strlen(row->name), 31);
      d[50] = uint8_t(nameLength);
      std::memcpy(d + 51, row->name, nameLength);
      put16(d + 82, 24);
      // The value -1, meaning that there is no colour table.
      put16(d + 84, 0xFFFF);
      if (row->significantBits) {
        const uint8_t b = uint8_t(row->significantBits);
        SVHandle h = nullptr;
        if (!SVPtrToHand(&b, &h, 1)) {
          HVAddImageDescriptionExtension(description, h, SVFourCC("sgbt"));
          SVDisposeHandle(h);
        }
      }
      // Row 162 needs an 'esds' property whose bytes depend on the edit rate. Only the three rates
      // below have one; any other rate ends the description with an error.
      if (row->id == 162) {
        static const uint8_t k25[] = {0x00, 0x00, 0x00, 0x00, 0x03, 0x37, 0x00, 0x00, 0x1f, 0x04, 0x2f, 0x20,
                                      0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x05, 0x20, 0x00, 0x00, 0x01, 0xb0, 0xf3, 0x00, 0x00, 0x01, 0xb5, 0x0e,
                                      0xe0, 0x40, 0xc0, 0xcf, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x20,
                                      0x05, 0x10, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xa3, 0x1f, 0x06, 0x01,
                                      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        static const uint8_t k2997[] = {
            0x00, 0x00, 0x00, 0x00, 0x03, 0x37, 0x00, 0x00, 0x1f, 0x04, 0x2f, 0x20, 0x11, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00,
            0x01, 0xb0, 0xf3, 0x00, 0x00, 0x01, 0xb5, 0x0e, 0xe0, 0x40, 0xc0, 0xcf, 0x00, 0x00,
            0x01, 0x04, 0x00, 0x00, 0x01, 0x20, 0x05, 0x14, 0x5d, 0x4c, 0x28, 0x58, 0x20, 0xf0,
            0xa3, 0x1f, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        static const uint8_t k2398[] = {
            0x00, 0x00, 0x00, 0x00, 0x03, 0x37, 0x00, 0x00, 0x1f, 0x04, 0x2f, 0x20, 0x11, 0x09, 0x60, 0x00,
            0x00, 0x19, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x01, 0xb0, 0xf3, 0x00,
            0x00, 0x01, 0xb5, 0x0e, 0xe0, 0x40, 0xc0, 0xcf, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20,
            0x00, 0x84, 0x40, 0xfa, 0x28, 0x58, 0x20, 0xf0, 0xa2, 0x1f, 0x06, 0x01, 0x02};
        const uint8_t* esds = nullptr;
        size_t n = 0;
        if (editRate == kRate25) {
          esds = k25;
          n = sizeof k25;
        } else if (editRate == kRate30000_1001) {
          esds = k2997;
          n = sizeof k2997;
        } else if (editRate == kRate24000_1001) {
          esds = k2398;
          n = sizeof k2398;
        } else {
          throw ZW::ZWError("MW_IP_gSD", "Wrong frame rate for MPEG-4");
        }
        setProperty(description, SVFourCC("esds"), esds, uint32_t(n), "Can't set esds Extension");
      }
      // The row's field kind wins over the file's, and 0 means unknown, so nothing is written.
      // Kind 1 gives the bytes 1 and 0, kind 2 gives 2 and 9, and the rest give 2 and 14.
      const uint32_t field = row->fieldKind ? row->fieldKind : picture.fieldOrder();
      if ((row->extensionFlags & 0x01) && field != 0) {
        const uint8_t fiel[2] = {uint8_t(field == 1 ? 1 : 2), uint8_t(field == 1 ? 0 : field == 2 ? 9 : 14)};
        setProperty(description, SVFourCC("fiel"), fiel, 2, "Can't set FieldInfo Extension");
      }
      if (row->extensionFlags & 0x02) {
        const uint32_t colour = row->colourKind ? row->colourKind : picture.captureGammaKind();
        // Indices for primaries, transfer function and matrix, in the order they are written. Kind
        // 1 keeps these defaults, and so does an unknown kind, which also prints a warning.
        uint16_t v[3] = {6, 1, 6};
        bool write = true;
        if (colour == 2) {
          v[1] = 7;
          v[2] = 7;
        } else if (colour == 3) {
          v[0] = 5;
        } else if (colour == 4) {
          v[0] = v[1] = v[2] = 1;
          // Kind 4 is written only if the row asks for it with flag 0x10; without the flag the
          // property is left out.
          write = (row->extensionFlags & 0x10) != 0;
        } else if (colour != 1) {
          std::fputs("MW_IP_gSD: Warning: Unknown Capture Gamma\n", stderr);
        }
        if (write) {
          uint8_t nclc[10];
          put32(nclc, SVFourCC("nclc"));
          for (int i = 0; i < 3; ++i) put16(nclc + 4 + 2 * i, v[i]);
          setProperty(description, SVFourCC("nclc"), nclc, 10, "Can't set ColorInfo Extension");
        }
      }
      const uint32_t aspect = row->aspectRatio ? row->aspectRatio : picture.aspectRatio();
      // The value 0x10001 is 1:1 and needs neither a clean aperture nor a pixel shape.
      if (aspect != 0x10001) {
        const Aperture* a = nullptr;
        for (const Aperture& ap : kApertures) {
          if (ap.w == uint32_t(width) && ap.h == uint32_t(height) && ap.aspect == aspect) {
            a = &ap;
            break;
          }
        }
        if (!a) {
          std::fputs("MW_IP_sQID: Warning! Aperture settings not found\n", stderr);
        } else {
          // Four fractions: width, height and the two offsets of the centre. The offsets stay 0,
          // so only their denominators at 20 and 28 are set, to make them valid as 0/1.
          uint8_t clap[32] = {};
          put32(clap, a->cw);
          put32(clap + 4, a->cwd);
          put32(clap + 8, a->ch);
          put32(clap + 12, a->chd);
          put32(clap + 20, 1);
          put32(clap + 28, 1);
          setProperty(description, SVFourCC("clap"), clap, 32, "Can't set CleanAperture Extension");
          uint8_t pasp[8];
          put32(pasp, a->hs);
          put32(pasp + 4, a->vs);
          setProperty(description, SVFourCC("pasp"), pasp, 8, "Can't set AspectRatio Extension");
        }
        // Set even when no table row matched; a height of 480 is the one case left out.
        if (height != 480) apertureFlag = true;
      }
      if (row->extensionFlags & 0x04) {
        // Both stay 0 for a format whose id is not in the table, and the extension is still
        // written.
        uint32_t resolution = 0, raster = 0;
        for (const Ares& r : kAres) {
          if (r.id == row->id) {
            resolution = r.resolution;
            raster = r.raster;
          }
        }
        uint8_t aclr[16] = {};
        put32(aclr, SVFourCC("ACLR"));
        put32(aclr + 4, SVFourCC("0001"));
        put32(aclr + 8, 1);
        addExtension(description, aclr, 16, SVFourCC("ACLR"), "Can't add Avid ACLR extension");
        uint8_t aprg[16] = {};
        put32(aprg, SVFourCC("APRG"));
        put32(aprg + 4, SVFourCC("0001"));
        put32(aprg + 8, 2);
        addExtension(description, aprg, 16, SVFourCC("APRG"), "Can't add Avid APRG extension");
        uint8_t ares[112] = {};
        put32(ares, SVFourCC("ARES"));
        put32(ares + 4, SVFourCC("0001"));
        put32(ares + 8, resolution);
        put32(ares + 12, uint32_t(width));
        // Interlaced pictures give the height of one field and a count of 2: 1080 lines are
        // written as 540.
        put32(ares + 16, uint32_t(height) >> (picture.isInterlaced() ? 1 : 0));
        put32(ares + 20, picture.isInterlaced() ? 2 : 1);
        put32(ares + 24, uint32_t(picture.displayYOffset()));
        put32(ares + 28, raster);
        addExtension(description, ares, 112, SVFourCC("ARES"), "Can't add Avid ARES extension");
        if (resolution <= 999) {
          uint8_t aalp[20] = {};
          put32(aalp, SVFourCC("AALP"));
          put32(aalp + 4, SVFourCC("0001"));
          put32(aalp + 8, 1);
          put32(aalp + 12, SVFourCC("AJFI"));
          put32(aalp + 16, SVFourCC("ARLE"));
          addExtension(description, aalp, 20, SVFourCC("APRG"), "Can't add Avid APRG extension");
        }
      }
    } catch (const ZW::ZWError&) {
      // The half-filled description is dropped before the error goes on, so no caller sees one.
      disposeDescription();
      throw;
    }
  });
}

class VHSoundMedia : public VHMedia {
 public:
  // The scale and duration are references to the track's own members: for 48000/1 sound they
  // change from the edit rate's values to 48000 and 1, so media time counts samples.
  VHSoundMedia(NVSegment& s, uint32_t& scale, uint32_t& duration, bool convert, uint32_t trackEditRate)
      : VHMedia(s, 0, 1),
        sound(dynamic_cast<NVSoundMedia&>(*s.getMedia())),
        convertAES3(convert),
        editRate(trackEditRate) {
    const uint32_t rate = sound.getSamplingRate();
    // The rate packs a numerator and a denominator; a zero denominator gives 0 instead of a
    // division by zero.
    const uint32_t q = rateDenominator(rate) ? rateNumerator(rate) / rateDenominator(rate) : 0;
    timeScale = q;
    sampleRate = rateDenominator(rate) ? double(rateNumerator(rate)) / rateDenominator(rate) : 0;
    scale = uint32_t(sampleRate);
    duration = 1;
    // Comes last because the description takes the sampleRate set above.
    createSoundDescription();
  }
  // Converted AES3 is read as PCM frames at the blocks' own offsets.
  void sampleBytes(const MediaIndexEntry& e, uint64_t& offset, uint32_t& size) const override {
    offset = e.fileOffset;
    // With 8 channels of 24 bits, 1920 sample frames are asked for as 1920 x 24 = 46080 bytes,
    // whatever the size of the stored block. The size has to agree with the PCM description made
    // below.
    size = convertAES3 ? e.units * pcmFrameBytes() : e.size;
  }
  // Turns the first played edit unit into samples in one of three ways: one to one when the edit
  // rate is the sampling rate, through the per-entry unit counts where entries hold several units,
  // or by adding up whole entries. Two skipped entries of 1920 samples give 3840.
  int64_t mediaStartTrim(int64_t& length) override {
    NVMedia& m = mediaOf();
    int64_t t = 0;
    const int64_t first = firstPlayedUnit();
    if (sound.getSamplingRate() == editRate) {
      t = first;
    } else if (!sound.entryEditUnits().empty()) {
      t = samplesOfEditUnits(first);
    } else {
      // The samples of the entries in front of the first played.
      int64_t k = 0;
      for (auto it = m.indexEntriesBegin(); it != m.indexEntriesEnd() && k < first; ++it, ++k) t += it->units;
    }
    length -= t;
    return t;
  }
  // The first case compares the length left by mediaStartTrim with the segment. The other two
  // count what lies behind the last played unit straight from the index.
  int64_t mediaEndTrim(int64_t& length) override {
    NVMedia& m = mediaOf();
    int64_t t = 0;
    if (sound.getSamplingRate() == editRate) {
      t = length - segment.getDuration();
      if (t <= 0) return 0;
    } else if (!sound.entryEditUnits().empty()) {
      // What follows the segment's last edit unit.
      t = samplesOfEditUnits(INT64_MAX) - samplesOfEditUnits(firstPlayedUnit() + segment.getDuration());
      if (t <= 0) return 0;
    } else {
      // With 100 entries, 10 skipped and 80 played, r is 10 and the samples of the last ten
      // entries are added up from the back. The iterator steps back before it is read, since it
      // starts behind the last entry.
      const int64_t r = int64_t(m.getIndexEntryCount()) - firstPlayedUnit() - segment.getDuration();
      if (r <= 0) return 0;
      int64_t k = 0;
      for (auto it = m.indexEntriesEnd(); it != m.indexEntriesBegin() && k < r; ++k) t += (--it)->units;
      if (t <= 0) return 0;
    }
    length -= t;
    return t;
  }

 private:
  // Bits are rounded up to whole bytes: 20-bit samples take 3 bytes, so 8 channels take 24.
  uint32_t pcmFrameBytes() const { return sound.getChannelCount() * ((sound.getQuantizationBits() + 7) / 8); }
  // The sample frames of the media's first k edit units where entries hold
  // several: whole entries, then the share of the entry k ends in.
  int64_t samplesOfEditUnits(int64_t k) const {
    const std::vector<uint32_t>& frames = sound.entryEditUnits();
    NVMedia& m = mediaOf();
    int64_t t = 0;
    size_t i = 0;
    for (auto it = m.indexEntriesBegin(); it != m.indexEntriesEnd() && k > 0; ++it, ++i) {
      // An entry without a count is taken as holding one edit unit. A count of 0 cannot reach the
      // division below, because k is positive here and the first branch is taken.
      const int64_t f = i < frames.size() ? frames[i] : 1;
      if (k >= f) {
        t += it->units;
        k -= f;
      } else {
        // With entries of 5 units and 8008 samples, k = 7 gives 8008 plus 8008 x 2 / 5 = 3203,
        // together 11211. Multiplying before dividing loses less than one sample.
        t += int64_t(it->units) * k / f;
        k = 0;
      }
    }
    return t;
  }
  void createSoundDescription() {
    MXF::wrapOnce("MW_IP_gSD", [&] {
      HVAudioStreamDescription asbd;
      asbd.sampleRate = sampleRate;
      asbd.framesPerPacket = 1;
      asbd.channels = sound.getChannelCount();
      asbd.bitsPerChannel = sound.getQuantizationBits();
      // AES3 has two forms. Converted, it is described as PCM with the frame size sampleBytes
      // uses; otherwise it stays AES3 with 32 bytes per frame. Every kind other than PCM and AES3
      // is described as A-law.
      switch (sound.getCodingKind()) {
        case kSoundPCM:
          asbd.format = SVFourCC("lpcm");
          asbd.flags = 4;
          asbd.bytesPerFrame = sound.getBlockAlign();
          break;
        case kSoundAES3:
          asbd.format = convertAES3 ? SVFourCC("lpcm") : SVFourCC("aes3");
          asbd.flags = convertAES3 ? 4 : 0;
          asbd.bytesPerFrame = convertAES3 ? pcmFrameBytes() : 32;
          break;
        default:
          asbd.format = SVFourCC("alaw");
          asbd.flags = 0x80000000;
          asbd.bytesPerFrame = sound.getBlockAlign();
      }
      // A packet holds exactly one frame, so the two sizes must be equal.
      asbd.bytesPerPacket = asbd.bytesPerFrame;
      const int32_t err = HVSoundDescriptionCreate(&asbd, nullptr, nullptr, SVFourCC("mvv2"), &description);
      if (err)
        throw ZW::ZWError(ZW::ZWError("I_MD", "Can't create SoundDescription from asbd", int16_t(err)),
                          "MW_IP_gSD");
    });
  }
  NVSoundMedia& sound;
  bool convertAES3;
  uint32_t editRate;
  double sampleRate = 0;
};

}  // namespace

// The rate has its numerator in the high 16 bits and its denominator in the low 16. 0x753003E9 is
// 30000/1001 and gives 2997 and 100, that is 29.97 frames a second. Only exact matches count, so
// an equal rate written as another fraction throws, and the outputs then keep their values.
void editRateToTimeScale(uint32_t editRate, uint32_t* timeScale, uint32_t* frameDuration) {
  struct Row {
    uint32_t rate, scale, duration;
  };
  static const Row kRows[] = {{0x00180001, 2400, 100}, {0x00190001, 2500, 100}, {0x001E0001, 3000, 100},
                              {0x00320001, 5000, 100}, {0x003C0001, 6000, 100}, {0x5DC003E9, 23976, 1000},
                              {0x753003E9, 2997, 100}, {0xEA6003E9, 5994, 100}, {0xBB800001, 48000, 1}};
  for (const Row& r : kRows) {
    if (r.rate == editRate) {
      *timeScale = r.scale;
      *frameDuration = r.duration;
      return;
    }
  }
  throw ZW::ZWError("I_ERTHVS", "Wrong EditRate");
}

// Throws for an edit rate outside the table, so no object exists without a valid time scale.
VHTrack::VHTrack(NVTrack& t, uint32_t aes3Bytes, bool convert)
    : track(t), aes3EditUnitBytes(aes3Bytes), convertAES3(convert) {
  mediaType = t.getKind() == kKindPicture ? SVFourCC("vide")
              : t.getKind() == kKindSound ? SVFourCC("soun")
                                          : 0;
  setTimeScale(t.getEditRate());
}

void VHTrack::setTimeScale(uint32_t editRate) {
  try {
    // The error is replaced by one with this class's own location code.
    editRateToTimeScale(editRate, &timeScale, &sampleDuration);
  } catch (const ZW::ZWError&) {
    throw ZW::ZWError("MW_IP_sTCAFD", "Wrong EditRate");
  }
}

// Runs once per track, for the first usable segment; later segments add to the same media. The two
// data reference parameters are changed when AES3 sound is converted.
HVMedia VHTrack::createTrack(NVMedia& media, int32_t width, int32_t height, SVHandle* dataRef,
                             OSType* dataRefType, HVMovie movie, SVComponentInstance* dataHandler) {
  if (media.getKind() == kKindPicture) {
    // Width and height are in 16.16 fixed point. A sound track has no size and full volume
    // instead, 0x100 being 1.0 in 8.8.
    movieTrack = HVNewMovieTrack(movie, width << 16, height << 16, 0);
  } else if (media.getKind() == kKindSound) {
    movieTrack = HVNewMovieTrack(movie, 0, 0, 0x100);
  }
  if (!movieTrack) throw ZW::ZWError("VH_T_cTAM", "Can't create HV Track");
  // Only an MMTrack carries a name; for another kind of track the cast gives null and the step is
  // skipped.
  if (auto* mm = dynamic_cast<MMTrack*>(&track); mm && !mm->getName().empty()) {
    HVUserData* ud = HVGetTrackUserData(movieTrack);
    while (HVRemoveUserData(ud, SVFourCC("name"), 1) == 0) {
    }
    HVSetUserDataItem(ud, mm->getName().data(), uint32_t(mm->getName().size()), SVFourCC("name"), 0);
  }
  HVMetaData* md = nullptr;
  if (!metadata.empty() && HVCopyTrackMetaData(movieTrack, &md) == 0) {
    for (const auto& [k, v] : metadata) {
      HVMetaDataAddItem(md, SVFourCC("mdta"), SVFourCC("mdta"), k.data(), uint32_t(k.size()), v.data(),
                        uint32_t(v.size()), 1, nullptr);
    }
    HVMetaDataRelease(md);
  }
  // Keeps the wrapped reference until this method ends, as both the data handler and the new media
  // are given it, and frees it if a step throws.
  HandleOwner wrapped;
  if (media.getKind() == kKindSound && media.getCodingKind() == kSoundAES3 && convertAES3) {
    std::fputs("VH_T_cTAM: Convert AES3", stderr);
    SVComponentDescription looking{SVFourCC("dhlr"), SVFourCC("NVdh"), SVFourCC("varn"), 0, 0};
    SVComponent nvdh = SVFindNextComponent(nullptr, &looking);
    // The samples are already sized as PCM: without the handler the track
    // cannot be presented as described.
    if (!nvdh) throw ZW::ZWError("VH_T_cTAM", "No 'NVdh' data handler to present AES3 sound as PCM");
    {
      // The caller's handler is closed and its pointer cleared before the new one is opened. If
      // the open fails, the builder's destructor then does not close the old one again.
      if (*dataHandler) SVCloseComponent(*dataHandler);
      *dataHandler = nullptr;
      int32_t err = SVOpenComponent(nvdh, dataHandler);
      if (err) throw ZW::ZWError("VH_T_cTAM", "Open NVdh failed", int16_t(err));
      auto& sound = dynamic_cast<NVSoundMedia&>(media);
      const size_t n = SVGetHandleSize(*dataRef);
      // Every block's start, so that each request maps through its own block.
      std::vector<uint64_t> starts;
      for (auto it = media.indexEntriesBegin(); it != media.indexEntriesEnd(); ++it)
        starts.push_back(it->fileOffset);
      NVdhReferenceHeader h{};
      h.headerSize = 32;
      h.tag = SVFourCC("NVdh");
      // The table below gives every block's start; the header carries the first of them as its
      // base.
      const uint64_t base = starts.empty() ? 0 : starts[0];
      std::memcpy(h.essenceBase, &base, 8);
      h.blockSize = aes3EditUnitBytes;
      h.channelCount = uint8_t(sound.getChannelCount());
      h.bytesPerSample = uint8_t((sound.getQuantizationBits() + 7) / 8);
      h.innerReferenceSize = uint32_t(n);
      // Header, inner reference, count and one 8-byte offset per block: a 20-byte reference and
      // 100 blocks take 32 + 20 + 4 + 800 = 856 bytes.
      wrapped.h = SVNewHandleClear(32 + n + 4 + 8 * starts.size());
      if (!wrapped.h) throw ZW::ZWError("VH_T_cTAM", "Open NVdh failed", int16_t(SVMemError()));
      uint8_t* p = SVHandleData(wrapped.h);
      std::memcpy(p, &h, 32);
      if (n) std::memcpy(p + 32, SVHandleData(*dataRef), n);
      const uint32_t count = uint32_t(starts.size());
      std::memcpy(p + 32 + n, &count, 4);
      if (count) std::memcpy(p + 36 + n, starts.data(), 8 * starts.size());
      *dataRef = wrapped.h;
      *dataRefType = SVFourCC("NVdh");
      err = HVDataHSetDataRef(*dataHandler, *dataRef);
      if (err) throw ZW::ZWError("VH_T_cTAM", "Set Data Ref for DataHandler failed", int16_t(err));
      err = HVDataHOpenForRead(*dataHandler);
      if (err) throw ZW::ZWError("VH_T_cTAM", "Open for read DataHandler failed", int16_t(err));
    }
  }
  // Uses the time scale as it stands now, which for sound is the sampling rate set by
  // VHSoundMedia.
  HVMedia m = HVNewTrackMedia(movieTrack, mediaType, timeScale, *dataRef, *dataRefType);
  if (!m || HVGetMoviesError())
    throw ZW::ZWError("VH_T_cTAM", "Can't create media track", int16_t(HVGetMoviesError()));
  HVSetTrackEnabled(movieTrack, true);
  return m;
}

// Returns null when the track has nothing to present, which the builder treats as a track to skip,
// and throws when something fails.
HVTrack VHTrack::insertMedia(SVHandle dataRef0, OSType dataRefType0, HVMovie movie, int32_t trackStart,
                             int32_t* addedDuration, int32_t* flags, SVComponentInstance* dataHandler) {
  if (!track.firstUsableMedia()) return nullptr;
  // Local copies, so that a wrapped reference for converted sound does not change the original one
  // the builder passes on for its next track.
  SVHandle dataRef = dataRef0;
  OSType dataRefType = dataRefType0;
  HVMedia media = nullptr;
  int64_t firstStart = 0, lastEnd = 0;
  bool aperture = false;
  try {
    for (int32_t i = 0; i < track.getSegmentCount(); ++i) {
      NVSegment& s = *track.getSegment(i);
      NVMedia* m = s.getMedia();
      // Segments without media, without a known coding or without index entries add nothing; the
      // remaining ones can rely on all three.
      if (!m || m->getCodingKind() == kUndeterminedCoding || m->getIndexEntryCount() == 0) continue;
      std::unique_ptr<VHMedia> vh;
      if (m->getKind() == kKindSound) {
        const bool convert = convertAES3 && m->getCodingKind() == kSoundAES3;
        // Must precede createTrack, because it replaces the time scale with which the media is
        // created.
        vh = std::make_unique<VHSoundMedia>(s, timeScale, sampleDuration, convert, track.getEditRate());
        if (!movieTrack) media = createTrack(*m, 0, 0, &dataRef, &dataRefType, movie, dataHandler);
      } else if (m->getKind() == kKindPicture) {
        // Built first, since the movie track takes its size from the finished description.
        auto picture = std::make_unique<VHPictureMedia>(s, timeScale, sampleDuration, track.getEditRate());
        if (!movieTrack)
          media =
              createTrack(*m, picture->width, picture->height, &dataRef, &dataRefType, movie, dataHandler);
        vh = std::move(picture);
      } else {
        continue;
      }
      int64_t length = 0;
      bool flag = false;
      vh->addSampleTable(media, length, flag);
      aperture = aperture || flag;
      const int64_t start = vh->mediaStartTrim(length);
      const int64_t end = vh->mediaEndTrim(length);
      if (i == 0) firstStart = start;
      if (i == track.getSegmentCount() - 1) lastEnd = end;
    }
    if (!movieTrack) return nullptr;
    // The media holds every indexed sample, and only the played range goes into the track: a media
    // of 30000 units with 5000 trimmed at each end is inserted from 5000 for 20000.
    const int64_t duration = HVGetMediaDuration(media) - firstStart - lastEnd;
    const int32_t err = HVInsertMediaIntoTrack(movieTrack, trackStart, firstStart, duration, 0x10000);
    if (err) throw ZW::ZWError("I_eTHV", "Insert media failed", int16_t(err));
    // Needs the media in the track, so it runs after the insertion.
    if (aperture) HVGenerateTrackApertureModeDimensions(movieTrack);
  } catch (...) {
    // A track made here and not handed back is taken out of the movie again.
    if (movieTrack) HVDisposeMovieTrack(movieTrack);
    // Cleared so that createdTrack cannot return a track that is gone. The builder never listed
    // this one, so it is not disposed of a second time.
    movieTrack = nullptr;
    throw;
  }
  // The same rule as for the timecode tracks: only a track that reaches further past the insertion
  // point raises the caller's duration.
  const int64_t past = HVGetTrackDuration(movieTrack) - trackStart;
  if (*addedDuration < past) *addedDuration = int32_t(past);
  *flags |= 1;
  return movieTrack;
}

}  // namespace MXImport
