// Feeds arbitrary 'NVdh' data references and reads to the AES3-to-PCM data
// handler. The input is a u64 PCM offset, an i32 read size, the 32-byte
// reference header, then the block table; the inner reference is always an
// alias of a small file of AES3-like bytes written by the target. Refusal is
// an accepted outcome; a crash, a hang or a read outside the buffers is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_import/component/MXFMovieImport.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "platform/halvern/HalvernMovies.h"

namespace {

// The alias of the file the handler reads, written once.
const std::vector<uint8_t>& EssenceAlias() {
  static const std::vector<uint8_t> alias = [] {
    HVRegisterSystemDataHandlers();
    MXImport::registerSarnovaComponents();
    const std::string path = std::filesystem::temp_directory_path().string() + "/fuzz_nvdh_essence.bin";
    std::vector<char> bytes(1 << 16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 37 + (i >> 8));
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    SVHandle h = nullptr;
    if (SVNewAliasMinimal(path.c_str(), &h) != 0) std::abort();
    std::vector<uint8_t> copy(SVHandleData(h), SVHandleData(h) + SVGetHandleSize(h));
    SVDisposeHandle(h);
    return copy;
  }();
  return alias;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 + sizeof(MXImport::NVdhReferenceHeader)) return 0;
  const std::vector<uint8_t>& alias = EssenceAlias();
  uint64_t offset;
  int32_t readSize;
  std::memcpy(&offset, data, 8);
  std::memcpy(&readSize, data + 8, 4);
  MXImport::NVdhReferenceHeader header;
  std::memcpy(&header, data + 12, sizeof header);
  header.innerReferenceSize = uint32_t(alias.size());
  std::vector<uint8_t> ref(reinterpret_cast<const uint8_t*>(&header),
                           reinterpret_cast<const uint8_t*>(&header) + sizeof header);
  ref.insert(ref.end(), alias.begin(), alias.end());
  ref.insert(ref.end(), data + 12 + sizeof header, data + size);

  SVComponentInstance dh = nullptr;
  if (SVOpenADefaultComponent(SVFourCC("dhlr"), SVFourCC("NVdh"), &dh) != 0) std::abort();
  SVHandle h = nullptr;
  if (SVPtrToHand(ref.data(), &h, ref.size()) != 0) std::abort();
  if (HVDataHSetDataRef(dh, h) == 0 && readSize >= 0 && readSize <= (1 << 20)) {
    std::vector<uint8_t> pcm(size_t(readSize) + 1);
    HVDataHScheduleData64(dh, pcm.data(), &offset, readSize, nullptr, nullptr, nullptr);
  }
  SVDisposeHandle(h);
  SVCloseComponent(dh);
  return 0;
}
