/*
 * Reads WAV input through a memory mapping and writes float WAV output through a stdio stream.
 * WavSource::open walks the chunks once, accepts only layouts that sample_at can convert, and
 * leaves a pointer to the sample data, so read can jump to any frame without further parsing.
 * WavSink::create puts the final sizes in the header up front, so the caller must then write
 * exactly that many frames and call finish to learn whether the output reached the file.
 */
#include "wav.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "processing/common/wav_write.hpp"

namespace pelmora::quillmere {
namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// The top byte is widened to unsigned before its shift, because a value of 128 or more shifted by
// 24 would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Converts one sample to float, scaling PCM by its full range so that it lies in [-1, 1]. 8-bit
// PCM is unsigned with its middle at 128, so 0 gives -1.0 and 128 gives 0; the wider sizes are
// signed. Float samples pass through unscaled. The format and bits must already have passed the
// checks in open.
float sample_at(const std::uint8_t* p, std::uint16_t format, std::uint16_t bits) {
  if (format == FORMAT_FLOAT) {
    if (bits == 32) {
      float value;
      std::memcpy(&value, p, 4);
      return value;
    }
    double value;
    std::memcpy(&value, p, 8);
    return static_cast<float>(value);
  }
  switch (bits) {
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
      const auto raw = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
      // Shifting up and back down copies the sign bit into the top byte: FF FF FF becomes
      // 0xFFFFFF00, then -1, where the plain value would be 16777215.
      return static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
  }
}

}  // namespace

WavSource::~WavSource() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_bytes_);
}

Outcome<std::unique_ptr<WavSource>> WavSource::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{"The audio file could not be read"};
  struct stat info {};
  const bool sized = fstat(fd, &info) == 0 && info.st_size > 0;
  // An empty file cannot be mapped, so it takes the same failure path. The mapping stays valid
  // after the descriptor is closed.
  void* mapping = sized ? mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapping == MAP_FAILED) return Failure{"The audio file could not be read"};
  // The source owns the mapping from here on, so each early return below unmaps it through the
  // destructor.
  std::unique_ptr<WavSource> source(new WavSource());
  source->mapping_ = mapping;
  source->mapped_bytes_ = static_cast<std::size_t>(info.st_size);
  madvise(mapping, source->mapped_bytes_, MADV_SEQUENTIAL);

  const auto* bytes = static_cast<const std::uint8_t*>(mapping);
  const std::size_t size = source->mapped_bytes_;
  const Failure invalid{"The audio file is not a WAV file this host reads"};
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return invalid;
  std::uint16_t block = 0;
  std::size_t data_size = 0;
  std::size_t at = 12;
  while (at + 8 <= size) {
    const std::uint8_t* chunk = bytes + at;
    const std::size_t chunk_size = le32(chunk + 4);
    // A chunk may claim more than the file holds: with 1000 bytes claimed and 600 left, 600 are
    // used, so a cut-off recording still plays up to its end.
    const std::size_t available = std::min(chunk_size, size - at - 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
      source->format_ = le16(chunk + 8);
      source->channels_ = le16(chunk + 10);
      source->sample_rate_ = le32(chunk + 12);
      block = le16(chunk + 20);
      source->bits_ = le16(chunk + 22);
      // The extensible format keeps its real format code in the first two bytes of the sub-format
      // field, 24 bytes into the chunk body.
      if (source->format_ == FORMAT_EXTENSIBLE && available >= 40) source->format_ = le16(chunk + 32);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      source->data_ = chunk + 8;
      data_size = available;
      break;
    }
    // Chunks start at even offsets, so an odd size is followed by one pad byte: a 5-byte chunk
    // advances by 14.
    at += 8 + chunk_size + (chunk_size & 1);
  }
  const auto format = source->format_;
  const auto bits = source->bits_;
  const bool pcm = format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floating = format == FORMAT_FLOAT && (bits == 32 || bits == 64);
  // The block size must equal the packed frame, such as 2 * 24 / 8 = 6 for 24-bit stereo, because
  // read steps by that width. This also keeps block above zero for the division below.
  if (source->data_ == nullptr || (!pcm && !floating) || source->channels_ < 1 || source->channels_ > 2 ||
      source->sample_rate_ == 0 || block != source->channels_ * bits / 8) {
    return invalid;
  }
  // A partial frame at the end is dropped: 10 bytes of 4-byte frames count as 2.
  source->frames_ = static_cast<std::int64_t>(data_size / block);
  return source;
}

void WavSource::read(std::int64_t first, int count, float* left, float* right) const {
  const std::size_t width = bits_ / 8u;
  const std::size_t block = width * channels_;
  for (int i = 0; i < count; ++i) {
    const std::int64_t frame = first + i;
    if (frame < 0 || frame >= frames_) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    const std::uint8_t* p = data_ + static_cast<std::size_t>(frame) * block;
    left[i] = sample_at(p, format_, bits_);
    right[i] = channels_ == 2 ? sample_at(p + width, format_, bits_) : left[i];
  }
}

WavSink::~WavSink() {
  if (file_ != nullptr) std::fclose(file_);
}

Outcome<std::unique_ptr<WavSink>> WavSink::create(const std::string& path, std::uint32_t sample_rate,
                                                 std::int64_t frames) {
  // The project's float WAV header, taken from its one writer for an empty file; its two size
  // fields (the RIFF size at byte 4, the data size in the header's last four bytes) then get
  // this file's sizes.
  const CancelFlag never;
  auto header = wav_write::write_float_wav({}, 2, sample_rate, "quillmere", never);
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * 8;
  // The RIFF size field has 32 bits and counts all but the first 8 bytes. At 8 bytes a frame the
  // limit is about 536 million frames, roughly three hours at 48 kHz. Checking before fopen leaves
  // an existing file untouched when the job is refused.
  if (!header.ok() || data_bytes + wav_write::HEADER_BYTES - 8 > UINT32_MAX) {
    return Failure{"The rendered audio is too long for a WAV file"};
  }
  std::vector<std::uint8_t> bytes = std::move(header.value());
  for (int i = 0; i < 4; ++i) {
    // Both sizes are stored low byte first: 8000 data bytes (0x1F40) become 40 1F 00 00.
    bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((data_bytes + bytes.size() - 8) >> (8 * i));
    bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data_bytes >> (8 * i));
  }
  std::unique_ptr<WavSink> sink(new WavSink());
  sink->file_ = std::fopen(path.c_str(), "wbe");
  if (sink->file_ == nullptr) return Failure{"The rendered audio could not be written"};
  std::fwrite(bytes.data(), 1, bytes.size(), sink->file_);
  return sink;
}

void WavSink::write(const float* left, const float* right, int count) {
  float interleaved[2 * 1024];
  for (int done = 0; done < count;) {
    // Works through a fixed stack buffer, so 2500 frames go out as 1024, 1024 and 452 without
    // allocating.
    const int n = std::min(count - done, 1024);
    for (int i = 0; i < n; ++i) {
      interleaved[2 * i] = left[done + i];
      interleaved[2 * i + 1] = right[done + i];
    }
    std::fwrite(interleaved, sizeof(float), 2 * static_cast<std::size_t>(n), file_);
    done += n;
  }
}

Outcome<Done> WavSink::finish() {
  // The stream remembers an error from any earlier fwrite, so it is asked before closing. fclose
  // flushes what is still buffered and can fail by itself. Clearing the pointer keeps the
  // destructor from closing twice, and no write may follow.
  const bool failed = std::ferror(file_) != 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed || !closed) return Failure{"The rendered audio could not be written"};
  return Done{};
}

}  // namespace pelmora::quillmere
