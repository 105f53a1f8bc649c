// An import through the movie import component that runs out of memory: a
// large allocation of the import fails, and the import answers out of memory
// (-108) with the movie untouched and a message that says so, not that the
// file is no MXF file or is damaged. The program replaces operator new to
// fail allocations of one size, on the thread that arms it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "mxf_import/component/MXFMovieImport.h"
#include "mxf_import/tests/MXImportTestSupport.h"
#include "platform/halvern/HalvernMovies.h"
#include "test_support/ReplacedOperatorNew.h"

namespace {

thread_local bool tArmed = false;
thread_local std::size_t tFailSize = 0;

}  // namespace

void* TestAllocate(std::size_t size) {
  if (tArmed && size == tFailSize) return nullptr;
  return std::malloc(size ? size : 1);
}

namespace MXImport {
namespace {

struct Imported {
  int32_t status = 0;
  std::string movie;
  std::string log;
};

// Validates and imports `file` over a handle data reference, every
// allocation of `failSize` bytes failing.
Imported Import(const std::vector<uint8_t>& file, std::size_t failSize) {
  SVComponentInstance importer = nullptr;
  EXPECT_EQ(SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer), 0);
  SVHandle ref = nullptr;
  EXPECT_EQ(SVPtrToHand(file.data(), &ref, file.size()), 0);
  HVMovie movie = HVNewMovie();
  int32_t added = 0, flags = 0;
  HVTrack used = nullptr;
  uint8_t valid = 0;
  Imported r;
  testing::internal::CaptureStderr();
  tFailSize = failSize;
  tArmed = true;
  r.status =
      SVCallComponentSelector(importer, kMovieImportValidateDataRefSelect, ref, SVFourCC("hndl"), &valid);
  if (r.status == 0) {
    r.status = SVCallComponentSelector(importer, kMovieImportDataRefSelect, ref, SVFourCC("hndl"), movie,
                                       HVTrack(nullptr), &used, int32_t(0), &added, int32_t(0), &flags);
  }
  tArmed = false;
  r.log = testing::internal::GetCapturedStderr();
  r.movie = HVDumpMovie(movie);
  HVDisposeMovie(movie);
  SVDisposeHandle(ref);
  SVCloseComponent(importer);
  return r;
}

// The bytes of the header partition's pack, the fill behind it, its header
// metadata and index (4-byte BER lengths, as the builder writes them).
std::size_t HeaderRegionBytes(const std::vector<uint8_t>& file) {
  uint64_t bytes = 20 + Testing::getBE(file, 17, 3);
  const uint8_t fillKey[4] = {0x03, 0x01, 0x02, 0x10};
  if (std::equal(fillKey, fillKey + 4, file.begin() + std::ptrdiff_t(bytes + 8)))
    bytes += 20 + Testing::getBE(file, bytes + 17, 3);
  return std::size_t(bytes + Testing::getBE(file, Testing::kPackHeaderBytes, 8) +
                     Testing::getBE(file, Testing::kPackIndexBytes, 8));
}

TEST(MXImportMemory, AnAllocationThatFailsIsReportedAsOutOfMemory) {
  SVResetForTesting();
  HVRegisterSystemDataHandlers();
  registerSarnovaComponents();
  const std::vector<uint8_t> file = Testing::buildFile(Testing::simpleFile(37, 1000, false)).bytes;
  const Imported plain = Import(file, 0);
  ASSERT_EQ(plain.status, 0) << plain.log;
  HVMovie empty = HVNewMovie();
  const std::string untouched = HVDumpMovie(empty);
  HVDisposeMovie(empty);
  const struct {
    const char* what;
    std::size_t bytes;
  } kCases[] = {
      {"the header partition's header metadata and index", HeaderRegionBytes(file)},
      {"the picture's index entries", 37 * sizeof(MediaIndexEntry)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.bytes, 0u);
    const Imported r = Import(file, c.bytes);
    EXPECT_EQ(r.status, -108) << r.log;
    EXPECT_EQ(r.movie, untouched);
    std::string lower = r.log;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find("memory"), std::string::npos) << r.log;
  }
}

}  // namespace
}  // namespace MXImport
