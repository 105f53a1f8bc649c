// Reading mediahost streams frame by frame.
#include "tools/mediahost/MediaStreamInput.h"

#include <algorithm>

#include "mxf_wrap/MWEssenceSplitter.h"
#include "tools/mediahost/MediaFailure.h"

MediaStreamInput::MediaStreamInput(std::unique_ptr<MediaInputFile> file) : file_(std::move(file)) {
  const std::string& path = file_->path();
  // The fixed header; a longer one declares its size in it.
  std::vector<uint8_t> head(kMediaStreamHeaderSize);
  head.resize(file_->readSome(head.data(), head.size()));
  size_t headerSize = 0, errorOffset = 0;
  std::string error;
  if (head.size() == kMediaStreamHeaderSize) {
    const size_t declared = size_t(head[6]) << 8 | head[7];
    if (declared > head.size()) {
      head.resize(declared);
      head.resize(kMediaStreamHeaderSize +
                  file_->readSome(head.data() + kMediaStreamHeaderSize, declared - kMediaStreamHeaderSize));
    }
  }
  if (!MediaStreamParseHeader(head.data(), head.size(), &header_, &headerSize, &error, &errorOffset)) {
    // An MXF file is the importer's: say how to reach its essence. The
    // importer reads from any offset, so through a pipe it needs a file first.
    if (MXWrap::containerKindAtStart(head.data(), head.size()) == MXWrap::MWContainer::kMXFFile) {
      if (!file_->hasSize())
        MediaFailAt(path, 0,
                    "an MXF file, not a mediahost stream (MXF is read from a regular file only: "
                    "save it to one, then decode -i FILE or import FILE)");
      MediaFailAt(path, 0,
                  "an MXF file, not a mediahost stream (mediahost import " + path +
                      " lists its tracks; --extract N -o OUT writes a track's samples)");
    }
    MediaFailAt(path, errorOffset, error);
  }
}

bool MediaStreamInput::next(std::vector<uint8_t>* frame) {
  frameOffset_ = file_->position();
  if (file_->atEnd()) return false;
  uint8_t length[4];
  file_->read(length, 4, "truncated frame length");
  const uint32_t size =
      uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
  if (size == 0 || size > kMediaStreamMaxFrameBytes)
    MediaFailAt(path(), frameOffset_, "frame length out of range");
  // The length is checked against the file before memory is taken for it; a
  // pipe's frame is read in pieces, so a false length costs no more than the
  // bytes that are there.
  if (file_->hasSize() && size > file_->size() - file_->position())
    MediaFailAt(path(), frameOffset_, "frame runs past the end of the file");
  // The vector keeps its bytes from the last frame: only memory it grows by
  // is cleared before the read fills it. A regular file's frame is one read.
  constexpr size_t kPiece = 1 << 20;
  size_t at = 0;
  while (at < size) {
    const size_t want = file_->hasSize() ? size - at : std::min<size_t>(kPiece, size - at);
    if (frame->size() < at + want) frame->resize(at + want);
    if (file_->readSome(frame->data() + at, want) != want)
      MediaFailAt(path(), frameOffset_, "frame runs past the end of the file");
    at += want;
  }
  frame->resize(size);
  return true;
}
