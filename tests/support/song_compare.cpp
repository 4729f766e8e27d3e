// SPDX-License-Identifier: Zlib
#include "support/song_compare.h"

#include <cstring>
#include <sstream>
#include <string>

namespace unkwz {
namespace {
// Collects the differences; the first few are named in the failure message.
class Differences {
 public:
  // The unary plus promotes small integers, so a uint8_t of 65 is printed as 65 and not as the
  // letter A; a bool comes out as 0 or 1. Both values share one type T, so no mixed signed and
  // unsigned comparison can slip in.
  template <typename T>
  void Field(const std::string &name, T expected, T actual) {
    if (expected == actual) return;
    std::ostringstream text;
    text << name << ": expected " << +expected << ", got " << +actual;
    Add(text.str());
  }

  // A missing text and an empty one are different here: null against "" is reported, and only two
  // nulls or two equal strings pass.
  void Text(const std::string &name, const char *expected, const char *actual) {
    if (expected == nullptr || actual == nullptr) {
      // At least one pointer is null at this point, so they are equal only when both are.
      if (expected != actual) Add(name + ": expected " + Show(expected) + ", got " + Show(actual));
      return;
    }
    if (std::strcmp(expected, actual) != 0) Add(name + ": expected " + Show(expected) + ", got " + Show(actual));
  }

  // Two blocks of `count` bytes, each possibly none.
  void Block(const std::string &name, const uint8_t *expected, const uint8_t *actual, size_t count) {
    if (expected == nullptr || actual == nullptr) {
      // Here expected tells which side is missing, because exactly one of the two is null.
      if (expected != actual) Add(name + (expected ? ": missing" : ": present but not expected"));
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      if (expected[i] != actual[i]) {
        Field(name + "[" + std::to_string(i) + "]", expected[i], actual[i]);
        return;  // one difference per block is enough to read
      }
    }
  }

  ::testing::AssertionResult Result() const {
    // The result can go straight into EXPECT_TRUE, which prints the message when the comparison
    // failed.
    if (count_ == 0) return ::testing::AssertionSuccess();
    // The count covers every reported difference, while the list stops after the first twenty.
    return ::testing::AssertionFailure() << count_ << " difference(s):" << listed_;
  }

 private:
  static std::string Show(const char *text) {
    // Real text is put in quotes, so a string that reads none cannot be mistaken for a null
    // pointer.
    return text == nullptr ? std::string("none") : "\"" + std::string(text) + "\"";
  }

  void Add(const std::string &line) {
    // The counter goes up before the test: the 20th line is still listed, the 21st is only
    // counted.
    if (++count_ <= 20) listed_ += "\n  " + line;
  }

  int count_ = 0;
  std::string listed_;
};

// The six table counts are reported here, which is what lets SongsEqual skip the tables on a
// mismatch without the failure being lost.
void CompareHeader(Differences &d, const SongHeader &e, const SongHeader &a) {
  d.Field("num_channels", e.num_channels, a.num_channels);
  d.Field("num_orders", e.num_orders, a.num_orders);
  d.Field("restart_position", e.restart_position, a.restart_position);
  d.Field("num_patterns", e.num_patterns, a.num_patterns);
  d.Field("num_tracks", e.num_tracks, a.num_tracks);
  d.Field("num_instruments", e.num_instruments, a.num_instruments);
  d.Field("num_samples", e.num_samples, a.num_samples);
  d.Field("initial_speed", e.initial_speed, a.initial_speed);
  d.Field("initial_tempo", e.initial_tempo, a.initial_tempo);
  d.Field("flags", e.flags, a.flags);
  d.Field("global_volume", e.global_volume, a.global_volume);
  d.Field("pan_separation", e.pan_separation, a.pan_separation);
  d.Field("mix_volume", e.mix_volume, a.mix_volume);
  d.Block("channel_volume", e.channel_volume, a.channel_volume, kHeaderChannels);
  d.Block("channel_pan", e.channel_pan, a.channel_pan, kHeaderChannels);
  // The member is an array of bytes, so sizeof gives the number of entries; with a pointer it
  // would give the pointer's size.
  d.Block("sfx_macros", e.sfx_macros, a.sfx_macros, sizeof e.sfx_macros);
  // These entries are 16 bits wide and do not fit Block, which takes bytes. Each one goes through
  // Field, so several differing entries are all reported.
  for (uint32_t k = 0; k < 128; ++k) {
    d.Field("fixed_macros[" + std::to_string(k) + "]", e.fixed_macros[k], a.fixed_macros[k]);
  }
}

void CompareEnvelope(Differences &d, const std::string &name, const EnvelopeRecord &e,
                     const EnvelopeRecord &a) {
  d.Field(name + ".flags", e.flags, a.flags);
  d.Field(name + ".node_count", e.node_count, a.node_count);
  d.Field(name + ".sustain_begin", e.sustain_begin, a.sustain_begin);
  d.Field(name + ".sustain_last", e.sustain_last, a.sustain_last);
  d.Field(name + ".loop_begin", e.loop_begin, a.loop_begin);
  d.Field(name + ".loop_last", e.loop_last, a.loop_last);
  // Runs over the whole array and not just node_count entries, so nodes past the count in use must
  // match too.
  for (uint32_t k = 0; k < kEnvelopeNodes; ++k) {
    const std::string node = name + ".nodes[" + std::to_string(k) + "]";
    d.Field(node + ".tick", e.nodes[k].tick, a.nodes[k].tick);
    d.Field(node + ".value", e.nodes[k].value, a.nodes[k].value);
  }
}

// The prefix n grows on the way down, giving full paths such as
// instruments[2].volume_envelope.nodes[0].tick in the message.
void CompareInstrument(Differences &d, const std::string &n, const InstrumentRecord &e,
                       const InstrumentRecord &a) {
  d.Field(n + ".flags", e.flags, a.flags);
  // Every map entry is checked, whatever the instrument's flags say, as the comparison is about
  // stored values and not about what is audible.
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    const std::string entry = n + ".sample_map[" + std::to_string(k) + "]";
    d.Field(entry + ".note", e.sample_map[k].note, a.sample_map[k].note);
    d.Field(entry + ".sample", e.sample_map[k].sample, a.sample_map[k].sample);
  }
  CompareEnvelope(d, n + ".volume_envelope", e.volume_envelope, a.volume_envelope);
  CompareEnvelope(d, n + ".panning_envelope", e.panning_envelope, a.panning_envelope);
  CompareEnvelope(d, n + ".pitch_envelope", e.pitch_envelope, a.pitch_envelope);
  d.Field(n + ".vibrato_type", e.vibrato_type, a.vibrato_type);
  d.Field(n + ".vibrato_sweep", e.vibrato_sweep, a.vibrato_sweep);
  d.Field(n + ".vibrato_depth", e.vibrato_depth, a.vibrato_depth);
  d.Field(n + ".vibrato_rate", e.vibrato_rate, a.vibrato_rate);
  d.Field(n + ".fadeout", e.fadeout, a.fadeout);
  d.Field(n + ".midi_channel", e.midi_channel, a.midi_channel);
  d.Field(n + ".midi_bank", e.midi_bank, a.midi_bank);
  d.Field(n + ".midi_program", e.midi_program, a.midi_program);
  d.Field(n + ".pitch_wheel_range", e.pitch_wheel_range, a.pitch_wheel_range);
  d.Field(n + ".global_volume", e.global_volume, a.global_volume);
  d.Field(n + ".panning", e.panning, a.panning);
  d.Field(n + ".new_note_action", e.new_note_action, a.new_note_action);
  d.Field(n + ".pitch_pan_separation", e.pitch_pan_separation, a.pitch_pan_separation);
  d.Field(n + ".pitch_pan_center", e.pitch_pan_center, a.pitch_pan_center);
  d.Field(n + ".duplicate_check_type", e.duplicate_check_type, a.duplicate_check_type);
  d.Field(n + ".duplicate_check_action", e.duplicate_check_action, a.duplicate_check_action);
  d.Field(n + ".random_volume", e.random_volume, a.random_volume);
  d.Field(n + ".random_pan", e.random_pan, a.random_pan);
  d.Field(n + ".filter_cutoff", e.filter_cutoff, a.filter_cutoff);
  d.Field(n + ".filter_resonance", e.filter_resonance, a.filter_resonance);
  d.Text(n + ".name", e.name, a.name);
  d.Text(n + ".file_name", e.file_name, a.file_name);
}

// Compares the two channels independently. Two null buffers match, one null buffer is a presence
// difference, and values are read only when both exist.
void CompareSampleBuffers(Differences &d, const std::string &n, const SampleRecord &e,
                          const SampleRecord &a) {
  for (int c = 0; c < 2; ++c) {
    const std::string name = n + ".channel_buffers[" + std::to_string(c) + "]";
    const void *eb = e.channel_buffers[c];
    const void *ab = a.channel_buffers[c];
    if (eb == nullptr || ab == nullptr) {
      // The pointers themselves naturally differ between two songs, so they are reduced to present
      // (1) or not (0) before being reported.
      if (eb != ab) d.Field(name + " present", eb != nullptr, ab != nullptr);
      continue;
    }
    // The loop below reads e.length values from both sides, so unequal lengths could take it past
    // the end of the shorter buffer.
    if (e.length != a.length) continue;  // the length difference is reported already
    // The values, not how they are held: 8-bit data as bytes or as 16-bit.
    const uint32_t channel = static_cast<uint32_t>(c);
    for (uint32_t i = 0; i < e.length; ++i) {
      const int16_t ev = ChannelValue(e, channel, i);
      const int16_t av = ChannelValue(a, channel, i);
      if (ev != av) {
        d.Field(name + "[" + std::to_string(i) + "]", ev, av);
        // Leaves only the value loop, so a difference in channel 0 does not hide one in channel 1.
        break;
      }
    }
  }
}

// The stored fields are compared in every case. The offset and the decoded buffers are opt-in,
// since a song that was only built or only read need not have them filled alike.
void CompareSample(Differences &d, const std::string &n, const SampleRecord &e, const SampleRecord &a,
                   const SongCompareOptions &options) {
  d.Field(n + ".frequency", e.frequency, a.frequency);
  d.Field(n + ".transpose", e.transpose, a.transpose);
  d.Field(n + ".volume", e.volume, a.volume);
  d.Field(n + ".panning", e.panning, a.panning);
  d.Field(n + ".length", e.length, a.length);
  d.Field(n + ".loop_start", e.loop_start, a.loop_start);
  d.Field(n + ".loop_end", e.loop_end, a.loop_end);
  d.Field(n + ".flags", e.flags, a.flags);
  d.Field(n + ".vibrato_type", e.vibrato_type, a.vibrato_type);
  d.Field(n + ".vibrato_sweep", e.vibrato_sweep, a.vibrato_sweep);
  d.Field(n + ".vibrato_depth", e.vibrato_depth, a.vibrato_depth);
  d.Field(n + ".vibrato_rate", e.vibrato_rate, a.vibrato_rate);
  d.Field(n + ".global_volume", e.global_volume, a.global_volume);
  d.Field(n + ".sustain_start", e.sustain_start, a.sustain_start);
  d.Field(n + ".sustain_end", e.sustain_end, a.sustain_end);
  d.Field(n + ".compressed_size", e.compressed_size, a.compressed_size);
  d.Field(n + ".shared_header_length", e.shared_header_length, a.shared_header_length);
  d.Field(n + ".shared_header_source", e.shared_header_source, a.shared_header_source);
  d.Text(n + ".name", e.name, a.name);
  d.Text(n + ".file_name", e.file_name, a.file_name);
  if (options.data_offsets) d.Field(n + ".data_offset", e.data_offset, a.data_offset);
  // This comes after the length has been compared, which CompareSampleBuffers relies on when it
  // skips a sample with unequal lengths silently.
  if (options.sample_buffers) CompareSampleBuffers(d, n, e, a);
}

// Works like Block for any element type that Field can print, and also stops at the first
// difference. The single count serves both arrays, so the caller must make sure that each holds at
// least that many entries.
template <typename T>
void CompareArray(Differences &d, const std::string &name, const T *e, const T *a, size_t count) {
  if (e == nullptr || a == nullptr) {
    // With a count of 0 a null pointer and an empty array mean the same, so a song without orders
    // passes either way. Block is stricter and reports a missing pointer even then.
    if (e != a && count != 0) d.Field(name + " present", e != nullptr, a != nullptr);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (e[i] != a[i]) {
      d.Field(name + "[" + std::to_string(i) + "]", e[i], a[i]);
      return;
    }
  }
}

// Takes every size from the expected song, which is valid only because SongsEqual has found the
// counts of both songs equal. Called without that check, it could index past the actual song's
// tables.
void CompareTables(Differences &d, const Song &e, const Song &a, const SongCompareOptions &options) {
  const SongHeader &h = e.header;
  CompareArray(d, "order_list", e.order_list, a.order_list, h.num_orders);
  CompareArray(d, "pattern_tracks", e.pattern_tracks, a.pattern_tracks,
               static_cast<size_t>(h.num_patterns) * h.num_channels);
  CompareArray(d, "pattern_rows", e.pattern_rows, a.pattern_rows, h.num_patterns);
  for (uint32_t t = 0; t < h.num_tracks; ++t) {
    const std::string name = "track_data[" + std::to_string(t) + "]";
    const TrackData &et = e.track_data[t];
    const TrackData &at = a.track_data[t];
    d.Field(name + ".length", et.length, at.length);
    // On unequal lengths only the length is reported, as a comparison of the data would read past
    // the shorter track.
    if (et.length == at.length) CompareArray(d, name + ".data", et.data, at.data, et.length);
  }
  for (uint32_t i = 0; i < h.num_instruments; ++i) {
    CompareInstrument(d, "instruments[" + std::to_string(i) + "]", e.instruments[i], a.instruments[i]);
  }
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    CompareSample(d, "samples[" + std::to_string(s) + "]", e.samples[s], a.samples[s], options);
  }
}

// Goes through every slot, used or not, so a chunk that turns up in the wrong slot shows as a
// length difference in two places unless the lengths happen to agree.
void ComparePlugins(Differences &d, const Song &e, const Song &a) {
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    const std::string name = "plugin_chunks[" + std::to_string(k) + "]";
    const PluginChunk &ec = e.plugin_chunks[k];
    const PluginChunk &ac = a.plugin_chunks[k];
    d.Field(name + ".length", ec.length, ac.length);
    // Block also tells null from non-null data when both lengths are 0, so an empty chunk has to
    // be held the same way in both songs.
    if (ec.length == ac.length) d.Block(name + ".data", ec.data, ac.data, ec.length);
  }
  // Four bytes per channel. The expected channel count fits both tables because the counts were
  // found equal before this call.
  d.Block("channel_plugins", e.channel_plugins, a.channel_plugins, 4u * e.header.num_channels);
}
}  // namespace

::testing::AssertionResult SongsEqual(const Song &expected, const Song &actual,
                                      const SongCompareOptions &options) {
  Differences d;
  CompareHeader(d, expected.header, actual.header);
  d.Text("name", expected.name, actual.name);
  d.Text("message", expected.message, actual.message);
  const SongHeader &e = expected.header;
  const SongHeader &a = actual.header;
  // Tables sized by counts that differ cannot be compared entry by entry.
  const bool same_counts = e.num_channels == a.num_channels && e.num_orders == a.num_orders &&
                           e.num_patterns == a.num_patterns && e.num_tracks == a.num_tracks &&
                           e.num_instruments == a.num_instruments && e.num_samples == a.num_samples;
  // Each count tested above was also compared by CompareHeader, so skipping the tables still ends
  // in a failure that names the count.
  if (same_counts) {
    CompareTables(d, expected, actual, options);
    // The plugins belong inside this check too, because the channel table is sized by
    // num_channels.
    ComparePlugins(d, expected, actual);
  }
  return d.Result();
}

}  // namespace unkwz
