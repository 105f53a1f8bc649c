// Test helpers for every deliverable's bundle test: open a bundle folder as a
// host does, and read what its module exports and where it looks for the
// platform library.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/basefold/Basefold.h"

// Names of the defined global symbols in the module's dynamic symbol table.
inline std::set<std::string> ExportedSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as zero bytes, so a missing path, a short file and a file
  // that isn't 64-bit ELF all answer an empty set, with no error raised.
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (header.e_shoff + sections.size() * sizeof(Elf64_Shdr) > bytes.size()) return names;
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    // A symbol table's sh_link is the index of the string section holding its names, so it is
    // checked against the section count before it is used as an index.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    for (size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are the module's imports. Weak definitions count as exports too, because
      // the dynamic linker resolves against them as it does against global ones.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

// The module's DT_RUNPATH, or an empty string.
inline std::string ModuleRunPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (header.e_shoff + sections.size() * sizeof(Elf64_Shdr) > bytes.size()) return {};
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_DYNAMIC || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    for (size_t at = s.sh_offset; at + sizeof(Elf64_Dyn) <= s.sh_offset + s.sh_size;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      // The entry's value is an offset into the linked string section, where the path ends at its
      // NUL. The older DT_RPATH tag isn't looked at, so a module carrying just that one answers an
      // empty string.
      if (entry.d_tag == DT_RUNPATH) return bytes.data() + strings.sh_offset + entry.d_un.d_val;
    }
  }
  return {};
}

// A bundle folder opened through the platform's bundle loader, and the path
// of the module its manifest names (empty when it names none).
class OpenedBundle {
 public:
  OpenedBundle() = default;
  explicit OpenedBundle(const char* folder) {
    BFStringRef path = BFStringCreateWithCString(nullptr, folder);
    BFURLRef url = BFURLCreateWithFileSystemPath(nullptr, path, true);
    bundle_ = BFBundleCreate(nullptr, url);
    BFRelease(url);
    BFRelease(path);
    if (!bundle_) return;
    // Both copied references are owned here and released below. The text goes into modulePath_
    // first, since the pointer from BFStringGetCStringPtr belongs to exePath.
    if (BFURLRef exe = BFBundleCopyExecutableURL(bundle_)) {
      BFStringRef exePath = BFURLCopyFileSystemPath(exe);
      modulePath_ = BFStringGetCStringPtr(exePath);
      BFRelease(exePath);
      BFRelease(exe);
    }
  }
  ~OpenedBundle() { BFRelease(bundle_); }
  // The source gives up its reference, so one object alone releases the bundle. Declaring the
  // moves also removes the implicit copies, which would release it twice.
  OpenedBundle(OpenedBundle&& other) noexcept
      : bundle_(std::exchange(other.bundle_, nullptr)), modulePath_(std::move(other.modulePath_)) {}
  // Swapping hands this object's former bundle to `other`, whose destructor releases it.
  OpenedBundle& operator=(OpenedBundle&& other) noexcept {
    std::swap(bundle_, other.bundle_);
    std::swap(modulePath_, other.modulePath_);
    return *this;
  }

  // Borrowed: the reference stays with this object and ends with it. Null for a
  // default-constructed object or a folder that didn't open.
  BFBundleRef bundle() const { return bundle_; }
  const std::string& modulePath() const { return modulePath_; }

 private:
  BFBundleRef bundle_ = nullptr;
  std::string modulePath_;
};
