// SPDX-License-Identifier: Zlib
#include "samples/ogg_reader.h"

#include <cstring>

#include "core/heap.h"

namespace unkwz {
namespace {
// Keeps the sync layer's own buffer small even for long samples.
constexpr uint32_t kFeedChunk = 16000;
}  // namespace

OggSampleReader *NewOggSampleReader(ByteView input) {
  auto *reader = static_cast<OggSampleReader *>(AllocZeroed(sizeof(OggSampleReader)));
  if (reader == nullptr) return nullptr;
  ogg_sync_init(&reader->sync);
  reader->input = MakeInputView(input);
  return reader;
}

void FreeOggSampleReader(OggSampleReader *reader) {
  if (reader == nullptr) return;
  // Dependants first: the block belongs to the dsp state, which reads the info.
  if (reader->ready & OGG_READER_STREAM) ogg_stream_clear(&reader->stream);
  if (reader->ready & OGG_READER_BLOCK) vorbis_block_clear(&reader->block);
  if (reader->ready & OGG_READER_DSP) vorbis_dsp_clear(&reader->dsp);
  if (reader->ready & OGG_READER_COMMENT) vorbis_comment_clear(&reader->comment);
  if (reader->ready & OGG_READER_INFO) vorbis_info_clear(&reader->info);
  ogg_sync_clear(&reader->sync);
  HeapFree(reader);
}

uint32_t FeedSync(OggSampleReader &reader) {
  const ByteView chunk = PeekBlock(reader.input, kFeedChunk);
  const uint32_t count = chunk.size;
  if (count == 0) return 0;
  char *room = ogg_sync_buffer(&reader.sync, kFeedChunk);
  if (room == nullptr) return 0;
  std::memcpy(room, chunk.data, count);
  SkipBytes(reader.input, count);
  if (ogg_sync_wrote(&reader.sync, static_cast<long>(count)) != 0) return 0;
  return count;
}

bool NextPage(OggSampleReader &reader) {
  for (;;) {
    const long result = ogg_sync_pageseek(&reader.sync, &reader.page);
    if (result > 0) return true;
    if (result < 0) continue;  // bytes skipped while looking for a page
    if (FeedSync(reader) == 0) return false;
  }
}

}  // namespace unkwz
