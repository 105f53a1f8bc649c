// Imports arbitrary bytes as an MXF file through the registered movie import
// component, over a handle data reference: the validate road, then the import
// road into a new movie. Refusal is an accepted outcome; a crash, a hang, an
// exception leaving the component, or a refusal that leaves anything in the
// movie is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/MXFQuietWarnings.h"
#include "mxf_import/component/MXFMovieImport.h"
#include "platform/halvern/HalvernMovies.h"

namespace {

SVComponentInstance OpenImporter() {
  static const bool registered = [] {
    HVRegisterSystemDataHandlers();
    MXImport::registerSarnovaComponents();
    return true;
  }();
  (void)registered;
  SVComponentInstance importer = nullptr;
  if (SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer) != 0) std::abort();
  return importer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietMXFWarnings();
  SVComponentInstance importer = OpenImporter();
  SVHandle ref = nullptr;
  if (SVPtrToHand(data, &ref, size) != 0) std::abort();
  uint8_t valid = 0;
  SVCallComponentSelector(importer, MXImport::kMovieImportValidateDataRefSelect, ref, SVFourCC("hndl"),
                          &valid);
  HVMovie movie = HVNewMovie();
  const std::string before = HVDumpMovie(movie);
  int32_t added = 0, flags = 0;
  HVTrack used = nullptr;
  const int32_t status =
      SVCallComponentSelector(importer, MXImport::kMovieImportDataRefSelect, ref, SVFourCC("hndl"), movie,
                              HVTrack(nullptr), &used, int32_t(0), &added, int32_t(0), &flags);
  if (status != 0 && HVDumpMovie(movie) != before) {
    std::fputs("a refused import changed the movie\n", stderr);
    std::abort();
  }
  HVDisposeMovie(movie);
  SVDisposeHandle(ref);
  SVCloseComponent(importer);
  return 0;
}
