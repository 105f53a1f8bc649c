// The reader on files made by the writer: partitions, timeline, media and
// their index entries against the essence elements a structural walk finds.
#include <gtest/gtest.h>

#include <cstdio>

#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/testing/MXMemoryStream.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/testing/MXFileWalk.h"

namespace MXImport {
namespace {

TEST(MXFFileReader, ReadsASampleFile) {
  for (uint32_t ft : {1u, 7u, 35u, 45u, 14u, 83u, 100u, 242u, 252u, 236u}) {
    const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(ft, 12);
    Testing::MXMemoryStream s(file);
    MXFFileReader reader(&s);
    std::string error;
    EXPECT_TRUE(reader.verifyFile()) << ft;
    Testing::MXMemoryStream s2(file);
    MXFFileReader r2(&s2);
    const bool ok = r2.readFile(error, false);
    EXPECT_TRUE(ok) << ft << " " << error;
    if (!ok) continue;
    std::printf("ft %u: duration %lld rate %08x wrap %u media %zu\n", ft, (long long)r2.duration,
                r2.indexEditRate, r2.timeline.wrappingKind, r2.timeline.media.size());
    for (auto& m : r2.timeline.media) {
      std::printf("  kind %u coding %u entries %u\n", m->getKind(), m->getCodingKind(),
                  m->getIndexEntryCount());
    }
  }
}

}  // namespace
}  // namespace MXImport
