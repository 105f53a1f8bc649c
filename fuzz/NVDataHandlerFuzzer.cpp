// Feeds arbitrary 'NVdh' data references and reads to the AES3-to-PCM data
// handler. The input is a u64 PCM offset, a u32 read (its low 30 bits the
// size; bit 31 asks for a completion, bit 30 cancels it at the finish), the
// 32-byte reference header, then the block table; the inner reference is
// always an alias of a small file of AES3-like bytes written by the target.
// Refusal is an accepted outcome; a crash, a hang, a read outside the buffers,
// or a completion not called exactly once for a read scheduled is not.
#include <atomic>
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

int32_t CountCompletion(void*, void* refCon, int32_t) {
  ++*static_cast<std::atomic<int>*>(refCon);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 + sizeof(MXImport::NVdhReferenceHeader)) return 0;
  const std::vector<uint8_t>& alias = EssenceAlias();
  uint64_t offset;
  uint32_t read;
  std::memcpy(&offset, data, 8);
  std::memcpy(&read, data + 8, 4);
  const int32_t readSize = int32_t(read & 0x3FFFFFFF);
  const bool withCompletion = read & 0x80000000u, cancel = read & 0x40000000u;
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
  if (HVDataHSetDataRef(dh, h) == 0 && HVDataHOpenForRead(dh) == 0 && readSize <= (1 << 20)) {
    std::vector<uint8_t> pcm(size_t(readSize) + 1);
    if (!withCompletion) {
      HVDataHScheduleData64(dh, pcm.data(), &offset, readSize, nullptr, nullptr, nullptr);
    } else {
      std::atomic<int> calls{0};
      const int32_t err =
          HVDataHScheduleData64(dh, pcm.data(), &offset, readSize, &calls, nullptr, &CountCompletion);
      if (err == 0) HVDataHFinishData(dh, pcm.data(), cancel);
      HVDataHFinishData(dh, nullptr, 0);
      // A read refused calls nothing; one scheduled, also of nothing, completes once.
      if (err != 0 && calls != 0) __builtin_trap();
      if (err == 0 && calls != 1) __builtin_trap();
    }
  }
  SVDisposeHandle(h);
  SVCloseComponent(dh);
  return 0;
}
