// SPDX-License-Identifier: Zlib
// The Vorbis samples of the corpus files, decoded by the Vorbis decoder and
// by the loader, against an independent decode of the same Ogg streams
// through libvorbisfile: exactly the same values, shared header pages
// included (the loader keeps only the high bytes of an 8-bit sample's).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "api/decode.h"
#include "samples/codecs.h"
#include "samples/loader.h"
#include "samples/vorbis_fixtures.h"
#include "support/corpus.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
bool IsOgg(const std::vector<uint8_t> &file, uint32_t offset) {
  return offset <= file.size() && file.size() - offset >= 4 && std::memcmp(file.data() + offset, "OggS", 4) == 0;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t> &file, uint32_t offset, uint32_t size) {
  if (offset > file.size()) return {};
  const size_t n = std::min<size_t>(size, file.size() - offset);
  return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + n);
}

// The whole Ogg stream of a sample: its own block, behind the header pages
// at the start of the source's block when the headers are shared.
std::vector<uint8_t> OggStream(const std::vector<uint8_t> &file, const Song &song, uint32_t index) {
  const SampleRecord &sample = song.samples[index];
  std::vector<uint8_t> stream;
  if ((sample.flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS) {
    const int64_t source = static_cast<int64_t>(index) + sample.shared_header_source;
    if (source < 0 || source >= song.header.num_samples) return {};
    stream = Slice(file, song.samples[source].data_offset, sample.shared_header_length);
  }
  const std::vector<uint8_t> own = Slice(file, sample.data_offset, static_cast<uint32_t>(sample.compressed_size));
  stream.insert(stream.end(), own.begin(), own.end());
  return stream;
}

TEST(CorpusVorbis, SamplesDecodeAsLibvorbisfileDecodesThem) {
  int checked = 0, shared = 0;
  for (const CorpusEntry &entry : CorpusManifest()) {
    if (!HasVariant(entry, "vorbis")) continue;
    SCOPED_TRACE(entry.module);
    const std::vector<uint8_t> file = ReadWholeFile(CorpusKwzPath(entry, "vorbis"));
    DecodeContext ctx{};
    ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
    Song *parsed = nullptr;
    ASSERT_EQ(ParseSong(ctx, &parsed), Status::kOk);
    SongPtr song(parsed);
    for (uint32_t s = 0; s < song->header.num_samples; ++s) {
      const SampleRecord &sample = song->samples[s];
      if ((sample.flags & SMP_FLAG_LOSSY) == 0 || sample.length == 0 || sample.compressed_size <= 0 ||
          !IsOgg(file, sample.data_offset)) {
        continue;
      }
      SCOPED_TRACE("sample " + std::to_string(s));
      int channels = 0;
      std::vector<int16_t> reference;
      try {
        reference = vorbis_fixtures::ReferenceDecode(OggStream(file, *song, s), &channels);
      } catch (const std::runtime_error &error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const int sample_channels = (sample.flags & SMP_FLAG_STEREO) ? 2 : 1;
      ASSERT_EQ(channels, sample_channels);
      reference = vorbis_fixtures::Prefix(reference, static_cast<size_t>(sample.length) * channels);
      // The decoder itself, every bit of every value.
      const InputView whole = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
      const std::vector<uint8_t> own = Slice(file, sample.data_offset, static_cast<uint32_t>(sample.compressed_size));
      std::vector<int16_t> decoded(reference.size(), 0);  // what is not decoded stays 0
      DecodeVorbisSample(SharedHeaderBytes(whole, *song, s), ByteView{own.data(), static_cast<uint32_t>(own.size())},
                         decoded.data(), static_cast<uint32_t>(decoded.size()));
      ASSERT_EQ(decoded, reference);
      for (int c = 0; c < channels; ++c) {
        ASSERT_NE(sample.channel_buffers[c], nullptr);
        for (uint32_t k = 0; k < sample.length; ++k) {
          // An 8-bit sample's data is kept as the high bytes, all that is written of it.
          const int16_t expected = reference[static_cast<size_t>(k) * channels + c];
          ASSERT_EQ(ChannelValue(sample, static_cast<uint32_t>(c), k),
                    sample.byte_values ? static_cast<int16_t>(expected & ~0xFF) : expected)
              << "channel " << c << " value " << k;
        }
      }
      ++checked;
      if ((sample.flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS) ++shared;
    }
  }
  // The six Vorbis files hold 43 such samples, 37 of them with shared headers.
  EXPECT_GE(checked, 40);
  EXPECT_GE(shared, 30);
}
}  // namespace

}  // namespace unkwz
