// Whole files read and written by mediahost commands. Failures name the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> MediaReadFile(const std::string& path);
// Replaces the file's contents with `bytes`.
void MediaWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Fails unless the file can be opened for reading.
void MediaCheckReadable(const std::string& path);
