// A mediahost stream read frame by frame from its file, so that a command
// holds one compressed frame at a time whatever the file claims.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "tools/mediahost/MediaFiles.h"

class MediaStreamInput {
 public:
  // Reads the header of an opened input (from where a look into it left
  // it); fails with the byte offset and the reason when it is no mediahost
  // stream.
  explicit MediaStreamInput(std::unique_ptr<MediaInputFile> file);

  const std::string& path() const { return file_->path(); }
  const MediaStreamHeader& header() const { return header_; }
  // Reads the next frame into `frame`; false at the end of the stream. Fails
  // with the offset of the frame's length field when the frame is damaged.
  bool next(std::vector<uint8_t>* frame);
  // Offset of the last frame's length field.
  uint64_t frameOffset() const { return frameOffset_; }

 private:
  std::unique_ptr<MediaInputFile> file_;
  MediaStreamHeader header_;
  uint64_t frameOffset_ = 0;
};
