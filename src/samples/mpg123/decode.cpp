// SPDX-License-Identifier: Zlib
// MPEG audio sample blocks through libmpg123, fed from memory. The block is
// one stream of frames; the sample takes its first frames after the encoder
// delay and padding (libmpg123's gapless mode, driven by the LAME/Xing
// header the encoder wrote), in the sample's own channel count.
#include "samples/mpg123/library.h"

#include "core/heap.h"
#include "core/decode_context.h"

namespace unkwz {
namespace {
// Bytes handed to libmpg123 at a time: its buffers stay small however long
// the block is.
constexpr uint32_t kFeedBytes = 16384;

// Calls of mpg123_decode in a row that neither take input nor give sound
// before the stream counts as stuck. libmpg123 decodes frame after frame
// within one call while there is room, so a healthy stream needs none.
constexpr int kMaxIdleCalls = 16;

// The rates an MPEG audio frame header can state.
constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The one piece of process-wide state besides the decode lock: libmpg123's
// functions, resolved once (inside RunOnce, which also orders the writes
// before every later read) and only read afterwards. The library is never
// unloaded, so they stay valid for every decode, under the lock or not.
Mpg123Library g_library;
bool g_library_loaded = false;

template <typename Function>
bool Resolve(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(FindSymbol(library, name));
  return function != nullptr;
}

bool ResolveAll(void *library, Mpg123Library &out) {
  return Resolve(library, "mpg123_init", out.init) && Resolve(library, "mpg123_new", out.open_handle) &&
         Resolve(library, "mpg123_delete", out.delete_handle) && Resolve(library, "mpg123_param", out.param) &&
         Resolve(library, "mpg123_format_none", out.format_none) && Resolve(library, "mpg123_format", out.format) &&
         Resolve(library, "mpg123_open_feed", out.open_feed) && Resolve(library, "mpg123_decode", out.decode) &&
         Resolve(library, "mpg123_getformat", out.get_format) && Resolve(library, "mpg123_close", out.close);
}

void LoadProcessLibrary() {
  void *library = OpenSharedLibrary(kMpg123FileName);
  if (library == nullptr) return;
  Mpg123Library resolved{};
  if (!ResolveAll(library, resolved) || resolved.init() != MPG123_OK) {
    CloseSharedLibrary(library);  // nothing of it is in use yet
    return;
  }
  g_library = resolved;
  g_library_loaded = true;
}

// The decoder's flags for a sample of `channels` channels: libmpg123 mixes
// a stereo stream down or doubles a mono one. Streams whose frames change
// layout midway (joined files) stop at the change instead of turning into
// another stream.
long FlagsFor(unsigned channels) {
  return MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN |
         (channels == 2 ? MPG123_FORCE_STEREO : MPG123_MONO_MIX);
}

// Lets the handle give only signed 16-bit frames of `channels` channels, at
// any MPEG rate, and opens it for feeding. The channel flags of the other
// layout are taken off first: a handle keeps its flags across resets.
bool ConfigureDecoder(const Mpg123Library &lib, mpg123_handle *handle, unsigned channels) {
  const int layout = channels == 2 ? MPG123_STEREO : MPG123_MONO;
  bool ready = lib.param(handle, MPG123_REMOVE_FLAGS, MPG123_FORCE_MONO | MPG123_FORCE_STEREO, 0.0) == MPG123_OK &&
               lib.param(handle, MPG123_ADD_FLAGS, FlagsFor(channels), 0.0) == MPG123_OK &&
               lib.format_none(handle) == MPG123_OK;
  for (long rate : kMpegRates) ready = ready && lib.format(handle, rate, layout, MPG123_ENC_SIGNED_16) == MPG123_OK;
  return ready && lib.open_feed(handle) == MPG123_OK;
}

bool FormatIsOurs(const Mpg123Library &lib, mpg123_handle *handle, unsigned channels) {
  long rate = 0;
  int stream_channels = 0, encoding = 0;
  return lib.get_format(handle, &rate, &stream_channels, &encoding) == MPG123_OK &&
         stream_channels == static_cast<int>(channels) && encoding == MPG123_ENC_SIGNED_16;
}

// Feeds the block in pieces and lets libmpg123 write straight into `out`
// until it is full or the stream ends or breaks. Returns the bytes written.
size_t RunDecoder(const Mpg123Library &lib, mpg123_handle *handle, ByteView block, uint8_t *out, size_t room,
                  unsigned channels) {
  uint32_t fed = 0;
  size_t written = 0;
  bool wants_input = true;
  int idle = 0;
  while (written < room) {
    const unsigned char *in = nullptr;
    size_t in_size = 0;
    if (wants_input) {
      if (fed == block.size) break;  // the stream is over
      in = block.data + fed;
      in_size = block.size - fed < kFeedBytes ? block.size - fed : kFeedBytes;
      fed += static_cast<uint32_t>(in_size);
    }
    size_t done = 0;
    const int result = lib.decode(handle, in, in_size, out + written, room - written, &done);
    written += done;
    if (result == MPG123_NEED_MORE) {
      wants_input = true;
      continue;
    }
    wants_input = false;
    if (result == MPG123_NEW_FORMAT && !FormatIsOurs(lib, handle, channels)) break;
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;  // done, or broken
    idle = done != 0 || in_size != 0 ? 0 : idle + 1;
    if (idle > kMaxIdleCalls) break;
  }
  return written;
}
}  // namespace

const Mpg123Library *Mpg123() {
  RunOnce(LoadProcessLibrary);
  return g_library_loaded ? &g_library : nullptr;
}

struct MpegDecoder {
  const Mpg123Library *library;  // none: libmpg123 is not available
  mpg123_handle *handle;         // none until the first block
  unsigned channels;             // the layout the handle is set up for
};

MpegDecoder *NewMpegDecoder(const Mpg123Library *library) {
  auto *decoder = static_cast<MpegDecoder *>(AllocZeroed(sizeof(MpegDecoder)));
  if (decoder != nullptr) decoder->library = library;
  return decoder;
}

void FreeMpegDecoder(MpegDecoder *decoder) {
  if (decoder == nullptr) return;
  if (decoder->handle != nullptr) {
    decoder->library->close(decoder->handle);
    decoder->library->delete_handle(decoder->handle);
  }
  HeapFree(decoder);
}

namespace {
// The handle at the start of a stream of `channels` channels: closing drops
// every frame, buffer and gapless state of the last block; a handle that
// cannot be set up again is dropped, and the next block tries a new one.
mpg123_handle *ReadyHandle(MpegDecoder &decoder, unsigned channels) {
  const Mpg123Library &lib = *decoder.library;
  if (decoder.handle != nullptr) {
    lib.close(decoder.handle);
    if (decoder.channels == channels && lib.open_feed(decoder.handle) == MPG123_OK) return decoder.handle;
    if (decoder.channels != channels && ConfigureDecoder(lib, decoder.handle, channels)) {
      decoder.channels = channels;
      return decoder.handle;
    }
    lib.delete_handle(decoder.handle);
    decoder.handle = nullptr;
  }
  int error = 0;
  mpg123_handle *handle = lib.open_handle(nullptr, &error);
  if (handle == nullptr) return nullptr;  // out of memory inside libmpg123
  if (!ConfigureDecoder(lib, handle, channels)) {
    lib.delete_handle(handle);
    return nullptr;
  }
  decoder.handle = handle;
  decoder.channels = channels;
  return handle;
}
}  // namespace

MpegOutcome DecodeMpegBlock(MpegDecoder &decoder, ByteView block, int16_t *out, uint32_t n, unsigned channels) {
  if (decoder.library == nullptr) return MpegOutcome::kUnavailable;
  if (n == 0 || block.size == 0 || (channels != 1 && channels != 2)) return MpegOutcome::kUndecodable;
  mpg123_handle *handle = ReadyHandle(decoder, channels);
  if (handle == nullptr) return MpegOutcome::kUndecodable;  // silence
  // Whole frames only: a mono stream for a sample of odd n values is not cut
  // midway through a frame.
  const size_t frame_bytes = 2 * static_cast<size_t>(channels);
  const size_t room = static_cast<size_t>(n) * 2 / frame_bytes * frame_bytes;
  const size_t written = RunDecoder(*decoder.library, handle, block, reinterpret_cast<uint8_t *>(out), room, channels);
  return written >= frame_bytes ? MpegOutcome::kDecoded : MpegOutcome::kUndecodable;
}

MpegOutcome DecodeMpegAudioWith(const Mpg123Library *library, ByteView block, int16_t *out, uint32_t n,
                                unsigned channels) {
  if (library == nullptr) return MpegOutcome::kUnavailable;
  MpegDecoder decoder{library, nullptr, 0};
  const MpegOutcome outcome = DecodeMpegBlock(decoder, block, out, n, channels);
  if (decoder.handle != nullptr) {
    library->close(decoder.handle);
    library->delete_handle(decoder.handle);
  }
  return outcome;
}

MpegOutcome DecodeMpegAudio(ByteView block, int16_t *out, uint32_t n, unsigned channels) {
  return DecodeMpegAudioWith(Mpg123(), block, out, n, channels);
}

}  // namespace unkwz
