// SPDX-License-Identifier: Zlib
#include "pack/verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/inspect.h"
#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"

namespace unkwz {
namespace {
// Checks that a packed KWZ file gives back the song it was made from. VerifyPackedModule decodes
// the KWZ bytes to a module, reads that module and the original through the same reader, and
// passes both songs to DiffSongs. DiffSongs compares header and texts first, and enters the tables
// only when their counts agree, because the table helpers index both songs with the original's
// counts. The helpers report into one Differences collector, which counts what they report but
// keeps only a limited number of lines; its result is moved out at the end.
class Differences {
 public:
  // The limit caps the lines kept, not the count: with a limit of 0 differences are still counted,
  // but none is named.
  explicit Differences(size_t limit) : limit_(limit) {}

  // Both values share one type T, so a caller must pass the same type on each side. The unary plus
  // promotes small integers to int, so a byte of 65 is printed as 65 and not as a letter.
  template <typename T>
  void Field(const std::string &name, T original, T rebuilt) {
    if (original == rebuilt) return;
    Add(name + ": " + std::to_string(+original) + " in the original, " + std::to_string(+rebuilt) + " rebuilt");
  }

  // No text and an empty text count as equal, so a null name on one side matches "" on the other.
  void Text(const std::string &name, const char *original, const char *rebuilt) {
    const char *o = original != nullptr ? original : "";
    const char *r = rebuilt != nullptr ? rebuilt : "";
    if (std::strcmp(o, r) != 0) Add(name + ": \"" + o + "\" in the original, \"" + r + "\" rebuilt");
  }

  // Two blocks of `count` bytes, each possibly none; the first difference.
  void Block(const std::string &name, const uint8_t *original, const uint8_t *rebuilt, size_t count) {
    // Tested before the pointers: for an empty block it makes no difference whether a side holds a
    // buffer or null.
    if (count == 0) return;
    // Two null blocks are equal. One null block gives a single line here, and the byte loop is
    // never reached with a null pointer.
    if (original == nullptr || rebuilt == nullptr) {
      if (original != rebuilt) Add(name + (original != nullptr ? ": missing rebuilt" : ": only in the rebuilt song"));
      return;
    }
    // Returns at the first unequal byte, so a block adds at most one to the count: 1 2 3 against 1
    // 5 6 reports only index 1, as 2 and 5.
    for (size_t i = 0; i < count; ++i)
      if (original[i] != rebuilt[i]) return Field(name + "[" + std::to_string(i) + "]", original[i], rebuilt[i]);
  }

  // Moves the result out, so it has to be the last call on the collector.
  SongDiff Take() { return std::move(diff_); }

 private:
  void Add(const std::string &line) {
    // The count rises even when the line is not kept. With a limit of 2, the third difference
    // makes the count 3 and leaves two lines.
    if (++diff_.count <= limit_) diff_.named.push_back(line);
  }

  size_t limit_;
  SongDiff diff_;
};

void DiffHeader(Differences &d, const SongHeader &o, const SongHeader &r) {
  d.Field("channels", o.num_channels, r.num_channels);
  d.Field("orders", o.num_orders, r.num_orders);
  d.Field("restart_position", o.restart_position, r.restart_position);
  d.Field("patterns", o.num_patterns, r.num_patterns);
  d.Field("instruments", o.num_instruments, r.num_instruments);
  d.Field("samples", o.num_samples, r.num_samples);
  d.Field("initial_speed", o.initial_speed, r.initial_speed);
  d.Field("initial_tempo", o.initial_tempo, r.initial_tempo);
  d.Field("flags", o.flags, r.flags);
  d.Field("global_volume", o.global_volume, r.global_volume);
  d.Field("pan_separation", o.pan_separation, r.pan_separation);
  d.Field("mix_volume", o.mix_volume, r.mix_volume);
  // Entries past the song's channels belong to no channel that plays.
  const uint32_t channels = std::min<uint32_t>(std::min(o.num_channels, r.num_channels), kHeaderChannels);
  // Bounded by the smaller of the two channel counts: with 4 and 6 channels only the first 4
  // entries are compared, and the count itself was already reported above.
  d.Block("channel_volume", o.channel_volume, r.channel_volume, channels);
  d.Block("channel_pan", o.channel_pan, r.channel_pan, channels);
  d.Block("sfx_macros", o.sfx_macros, r.sfx_macros, sizeof o.sfx_macros);
  // Goes through Field entry by entry, so each differing macro is counted, where Block would stop
  // at the first.
  for (uint32_t k = 0; k < 128; ++k)
    d.Field("fixed_macros[" + std::to_string(k) + "]", o.fixed_macros[k], r.fixed_macros[k]);
}

void DiffEnvelope(Differences &d, const std::string &name, const EnvelopeRecord &o, const EnvelopeRecord &r) {
  d.Field(name + ".flags", o.flags, r.flags);
  d.Field(name + ".node_count", o.node_count, r.node_count);
  d.Field(name + ".sustain_begin", o.sustain_begin, r.sustain_begin);
  d.Field(name + ".sustain_last", o.sustain_last, r.sustain_last);
  d.Field(name + ".loop_begin", o.loop_begin, r.loop_begin);
  d.Field(name + ".loop_last", o.loop_last, r.loop_last);
  // Covers the whole node array and not just the first node_count entries, so a reader that leaves
  // different values in unused nodes causes a difference.
  for (uint32_t k = 0; k < kEnvelopeNodes; ++k) {
    const std::string node = name + ".nodes[" + std::to_string(k) + "]";
    d.Field(node + ".tick", o.nodes[k].tick, r.nodes[k].tick);
    d.Field(node + ".value", o.nodes[k].value, r.nodes[k].value);
  }
}

void DiffInstrument(Differences &d, const std::string &n, const InstrumentRecord &o, const InstrumentRecord &r) {
  d.Field(n + ".flags", o.flags, r.flags);
  // The note and the sample of an entry are separate fields, so one entry can add two differences.
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    const std::string entry = n + ".sample_map[" + std::to_string(k) + "]";
    d.Field(entry + ".note", o.sample_map[k].note, r.sample_map[k].note);
    d.Field(entry + ".sample", o.sample_map[k].sample, r.sample_map[k].sample);
  }
  DiffEnvelope(d, n + ".volume_envelope", o.volume_envelope, r.volume_envelope);
  DiffEnvelope(d, n + ".panning_envelope", o.panning_envelope, r.panning_envelope);
  DiffEnvelope(d, n + ".pitch_envelope", o.pitch_envelope, r.pitch_envelope);
  d.Field(n + ".vibrato_type", o.vibrato_type, r.vibrato_type);
  d.Field(n + ".vibrato_sweep", o.vibrato_sweep, r.vibrato_sweep);
  d.Field(n + ".vibrato_depth", o.vibrato_depth, r.vibrato_depth);
  d.Field(n + ".vibrato_rate", o.vibrato_rate, r.vibrato_rate);
  d.Field(n + ".fadeout", o.fadeout, r.fadeout);
  d.Field(n + ".midi_channel", o.midi_channel, r.midi_channel);
  d.Field(n + ".midi_bank", o.midi_bank, r.midi_bank);
  d.Field(n + ".midi_program", o.midi_program, r.midi_program);
  d.Field(n + ".pitch_wheel_range", o.pitch_wheel_range, r.pitch_wheel_range);
  d.Field(n + ".global_volume", o.global_volume, r.global_volume);
  d.Field(n + ".panning", o.panning, r.panning);
  d.Field(n + ".new_note_action", o.new_note_action, r.new_note_action);
  d.Field(n + ".pitch_pan_separation", o.pitch_pan_separation, r.pitch_pan_separation);
  d.Field(n + ".pitch_pan_center", o.pitch_pan_center, r.pitch_pan_center);
  d.Field(n + ".duplicate_check_type", o.duplicate_check_type, r.duplicate_check_type);
  d.Field(n + ".duplicate_check_action", o.duplicate_check_action, r.duplicate_check_action);
  d.Field(n + ".random_volume", o.random_volume, r.random_volume);
  d.Field(n + ".random_pan", o.random_pan, r.random_pan);
  d.Field(n + ".filter_cutoff", o.filter_cutoff, r.filter_cutoff);
  d.Field(n + ".filter_resonance", o.filter_resonance, r.filter_resonance);
  d.Text(n + ".name", o.name, r.name);
  d.Text(n + ".file_name", o.file_name, r.file_name);
}

// The values, not how they are held: 8-bit data as bytes or as 16-bit.
void DiffSampleValues(Differences &d, const std::string &n, const SampleRecord &o, const SampleRecord &r) {
  // Needs songs whose sample lengths are equal: o.length bounds the reads from both. A mono sample
  // has null for channel 1 on both sides and is passed over there.
  for (uint32_t c = 0; c < 2; ++c) {
    const std::string name = n + ".values[channel " + std::to_string(c) + "]";
    if (o.channel_buffers[c] == nullptr || r.channel_buffers[c] == nullptr) {
      if (o.channel_buffers[c] != r.channel_buffers[c])
        d.Field(name + " present", o.channel_buffers[c] != nullptr, r.channel_buffers[c] != nullptr);
      continue;
    }
    for (uint32_t i = 0; i < o.length; ++i) {
      if (ChannelValue(o, c, i) != ChannelValue(r, c, i)) {
        d.Field(name + "[" + std::to_string(i) + "]", ChannelValue(o, c, i), ChannelValue(r, c, i));
        // Only the first unequal value of a channel is named; otherwise one shifted sample would
        // use up the limit on its own.
        break;
      }
    }
  }
}

// The flags that change what plays. The codec bits say how the packer stored
// the sample, not what it is; a ping-pong bit without its loop bit does
// nothing, and IT files (whose writer keeps it only with the loop) hold it
// that way when a user switched the loop off and left the mode.
uint16_t PlayedSampleFlags(uint16_t flags) {
  flags &= static_cast<uint16_t>(~SMP_FLAGS_COMPRESSED);
  if ((flags & SMP_FLAG_LOOP) == 0) flags &= static_cast<uint16_t>(~SMP_FLAG_PINGPONG);
  // The sustain loop follows the same rule but is tested on its own bit, so either loop can lose
  // its ping-pong bit while the other keeps it.
  if ((flags & SMP_FLAG_SUSTAIN) == 0) flags &= static_cast<uint16_t>(~SMP_FLAG_SUSTAIN_PINGPONG);
  return flags;
}

// `lossy` excuses the sample values only; length, loops, volume and the other fields must still
// match exactly.
void DiffSample(Differences &d, const std::string &n, const SampleRecord &o, const SampleRecord &r, bool lossy) {
  d.Field(n + ".frequency", o.frequency, r.frequency);
  d.Field(n + ".transpose", o.transpose, r.transpose);
  d.Field(n + ".volume", o.volume, r.volume);
  d.Field(n + ".panning", o.panning, r.panning);
  d.Field(n + ".length", o.length, r.length);
  d.Field(n + ".loop_start", o.loop_start, r.loop_start);
  d.Field(n + ".loop_end", o.loop_end, r.loop_end);
  // Both sides are masked before the comparison, so the numbers in the report are the masked
  // flags, not the stored ones.
  d.Field(n + ".flags", PlayedSampleFlags(o.flags), PlayedSampleFlags(r.flags));
  d.Field(n + ".vibrato_type", o.vibrato_type, r.vibrato_type);
  d.Field(n + ".vibrato_sweep", o.vibrato_sweep, r.vibrato_sweep);
  d.Field(n + ".vibrato_depth", o.vibrato_depth, r.vibrato_depth);
  d.Field(n + ".vibrato_rate", o.vibrato_rate, r.vibrato_rate);
  d.Field(n + ".global_volume", o.global_volume, r.global_volume);
  d.Field(n + ".sustain_start", o.sustain_start, r.sustain_start);
  d.Field(n + ".sustain_end", o.sustain_end, r.sustain_end);
  d.Text(n + ".name", o.name, r.name);
  d.Text(n + ".file_name", o.file_name, r.file_name);
  // The length test keeps the value loop inside r's buffers; unequal lengths have been reported by
  // then.
  if (!lossy && o.length == r.length) DiffSampleValues(d, n, o, r);
}

// The table holds one row of channels per pattern: with 4 channels, pattern 2 and channel 1 is
// entry 2 * 4 + 1 = 9. A track number not below num_tracks means no track and gives null. The
// pointer returned belongs to the song.
const TrackData *TrackOf(const Song &song, uint32_t pattern, uint32_t channel) {
  const uint16_t track = song.pattern_tracks[pattern * song.header.num_channels + channel];
  return track < song.header.num_tracks ? &song.track_data[track] : nullptr;
}

// Each channel's events by their bytes: equal tracks are stored once, so
// the numbering may differ where the events do not.
void DiffPatterns(Differences &d, const Song &o, const Song &r) {
  for (uint32_t p = 0; p < o.header.num_patterns; ++p) {
    const std::string pattern = "pattern " + std::to_string(p);
    d.Field(pattern + " rows", o.pattern_rows[p], r.pattern_rows[p]);
    for (uint32_t c = 0; c < o.header.num_channels; ++c) {
      const TrackData *ot = TrackOf(o, p, c), *rt = TrackOf(r, p, c);
      // Channels are named from 1 here, while patterns are named from 0.
      const std::string name = pattern + " channel " + std::to_string(c + 1) + " events";
      if (ot == nullptr || rt == nullptr) {
        // A missing track differs from a present one even if the present one holds no events.
        if ((ot == nullptr) != (rt == nullptr)) d.Field(name + " present", ot != nullptr, rt != nullptr);
        continue;
      }
      // With unequal lengths only the sizes are reported, since a byte comparison would run past
      // the shorter stream.
      if (ot->length != rt->length) d.Field(name + " bytes", ot->length, rt->length);
      else d.Block(name, ot->data, rt->data, ot->length);
    }
  }
}

// Call it only when channel, order, pattern, instrument and sample counts agree, because o's
// counts index r's tables too.
void DiffTables(Differences &d, const Song &o, const Song &r, const SongDiffOptions &options) {
  d.Block("order_list", o.order_list, r.order_list, o.header.num_orders);
  DiffPatterns(d, o, r);
  for (uint32_t i = 0; i < o.header.num_instruments; ++i)
    DiffInstrument(d, "instruments[" + std::to_string(i) + "]", o.instruments[i], r.instruments[i]);
  for (uint32_t s = 0; s < o.header.num_samples; ++s) {
    // A missing list, or one shorter than the sample table, leaves the remaining samples to be
    // compared exactly.
    const bool lossy = options.lossy_samples != nullptr && s < options.lossy_samples->size() && (*options.lossy_samples)[s];
    DiffSample(d, "samples[" + std::to_string(s) + "]", o.samples[s], r.samples[s], lossy);
  }
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    const std::string name = "plugin_chunks[" + std::to_string(k) + "]";
    const PluginChunk &oc = o.plugin_chunks[k], &rc = r.plugin_chunks[k];
    d.Field(name + ".length", oc.length, rc.length);
    if (oc.length == rc.length) d.Block(name + ".data", oc.data, rc.data, oc.length);
  }
  // Four bytes per channel, so 8 channels compare 32 bytes. A table present on one side only is
  // reported by Block.
  d.Block("channel_plugins", o.channel_plugins, r.channel_plugins, 4u * o.header.num_channels);
}

// Frees the song on every return path, including those where the pointer is still null. Copying an
// owner would free the same song twice.
struct SongOwner {
  Song *song = nullptr;
  ~SongOwner() { FreeSong(song); }
};

// Holds the decoded module's bytes, which the second ReadModule call reads, so it must outlive
// that call.
struct InspectionOwner {
  KwzInspection inspection;
  ~InspectionOwner() { ReleaseInspection(inspection); }
};
}  // namespace

SongDiff DiffSongs(const Song &original, const Song &rebuilt, const SongDiffOptions &options) {
  Differences d(options.limit);
  DiffHeader(d, original.header, rebuilt.header);
  d.Text("song name", original.name, rebuilt.name);
  d.Text("message", original.message, rebuilt.message);
  // Tables sized by counts that differ cannot be compared entry by entry
  // (the count difference is named already). The track count is left out:
  // it follows from the events, which are compared.
  const SongHeader &o = original.header, &r = rebuilt.header;
  // When any of these counts differ the tables are skipped, so the total then covers only header
  // and text differences.
  if (o.num_channels == r.num_channels && o.num_orders == r.num_orders && o.num_patterns == r.num_patterns &&
      o.num_instruments == r.num_instruments && o.num_samples == r.num_samples)
    DiffTables(d, original, rebuilt, options);
  return d.Take();
}

VerifyOutcome VerifyPackedModule(const uint8_t *module, uint32_t size, const Song &packed,
                                 const std::vector<uint8_t> &kwz, uint8_t version, uint64_t memory_limit) {
  VerifyOutcome outcome;
  // The size is narrowed to 32 bits for InspectKwz; without this test a file of exactly 2^32 bytes
  // would be passed as size 0.
  if (kwz.size() > UINT32_MAX) {
    outcome.failure = "the KWZ file is too large to decode";
    return outcome;
  }
  // The library's own decode, without the process-wide lock of the public
  // function, so that the workers of a batch verify at the same time.
  InspectionOwner decoded;
  InspectOptions inspect;
  inspect.memory_limit = memory_limit;
  InspectKwz(kwz.data(), static_cast<uint32_t>(kwz.size()), inspect, decoded.inspection);
  if (decoded.inspection.status != Status::kOk || decoded.inspection.module == nullptr) {
    outcome.failure = decoded.inspection.refusal == Refusal::kOverLimit
                          ? "decoding the KWZ file would take more than the memory limit"
                          : "the KWZ file does not decode";
    return outcome;
  }
  // Tested apart from the status, because a decode can report success and still be marked
  // truncated.
  if (decoded.inspection.truncated) {
    outcome.failure = "the KWZ file ends early";
    return outcome;
  }
  SongOwner original, rebuilt;
  ReadLimits limits;
  // The same limit is given to the decode and to each of the two reads; it is not shared out among
  // them.
  limits.memory_limit = memory_limit;
  // The module is read afresh instead of comparing with `packed`, which serves below only to tell
  // which samples were stored with loss.
  ModuleReadResult read = ReadModule(module, size, limits);
  original.song = read.song;
  if (original.song == nullptr) {
    outcome.failure = "the original does not read again: " + read.error;
    return outcome;
  }
  // Must come before DiffSongs: the rebuilt song has been through the container at this version,
  // the freshly read original has not.
  LimitToContainerVersion(*original.song, version);
  ModuleReadResult reread = ReadModule(decoded.inspection.module, decoded.inspection.module_length, limits);
  rebuilt.song = reread.song;
  if (rebuilt.song == nullptr) {
    outcome.failure = "the rebuilt module does not read: " + reread.error;
    return outcome;
  }
  // Indexed by packed's sample numbers, so it relies on the packed song keeping the samples in the
  // original's order.
  std::vector<bool> lossy(packed.header.num_samples, false);
  for (uint32_t s = 0; s < packed.header.num_samples; ++s)
    lossy[s] = (packed.samples[s].flags & (SMP_FLAG_LOSSY | SMP_FLAG_OTHER_CODEC)) != 0;
  SongDiffOptions options;
  // Points at the local vector, which stays alive until DiffSongs has returned.
  options.lossy_samples = &lossy;
  outcome.differences = DiffSongs(*original.song, *rebuilt.song, options);
  // Decided by the count and not by the named lines, so a small limit cannot hide a difference.
  outcome.ok = outcome.differences.count == 0;
  if (!outcome.ok) {
    outcome.failure = "the rebuilt song differs: ";
    // The message quotes at most three lines, joined by semicolons; the others kept stay in
    // outcome.differences.
    for (size_t k = 0; k < outcome.differences.named.size() && k < 3; ++k)
      outcome.failure += (k ? "; " : "") + outcome.differences.named[k];
  }
  return outcome;
}

}  // namespace unkwz
