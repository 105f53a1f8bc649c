// Reading and writing whole files.
#include "tools/mediahost/MediaFiles.h"

#include <fstream>
#include <iterator>

#include "tools/mediahost/MediaFailure.h"

std::vector<uint8_t> MediaReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) MediaFail(path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) MediaFail(path + ": read error");
  return bytes;
}

void MediaWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) MediaFail(path + ": cannot write the file");
}

void MediaCheckReadable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) MediaFail(path + ": cannot open the file");
}
