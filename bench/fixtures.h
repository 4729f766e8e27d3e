// SPDX-License-Identifier: Zlib
// The inputs of the benchmarks: songs, song data and signals made by the
// project's own writing side, sized like the big cases a player meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/song.h"
#include "writers/writers.h"

namespace unkwz {
// A music-like signal: a few decaying partials restruck every so often,
// plus a little noise, so every codec sees differences of all sizes (not
// silence, not white noise). 8-bit signals keep only the high byte.
std::vector<int16_t> MusicSignal(uint32_t frames, uint32_t seed, bool eight_bit);

// `frames` 16-bit frames of one or two channels, interleaved: the music
// signal of `seed` on the left, and that of seed + 1 on the right.
std::vector<int16_t> InterleavedMusic(uint32_t frames, int channels, uint32_t seed);

// An IT song with many patterns over many channels, each channel of each
// pattern its own track of notes, instruments, volumes and effects, with
// the repetition real music has (phrases recur with small changes); many
// instruments and sample records.
Song *MakeBigPatternSong(uint32_t patterns, uint32_t channels);

// An XM song of one pattern of `rows` rows on 8 channels, a note or an
// effect every few rows of each, and no samples. XM writes every cell of
// every row (IT stops packing at its 16-bit pattern length, which a pattern
// of 65535 rows reaches with its end-of-row bytes alone).
Song *MakeLongPatternSong(uint32_t rows);

// An IT song with `count` short samples (raw 8-bit, 64 frames each) and one
// small pattern.
Song *MakeManySamplesSong(uint32_t count);

// The kinds of raw samples in a song: 16-bit mono, 16-bit stereo and 8-bit
// mono in turn, or one of them alone.
enum class RawMix { kMixed, k16BitMono, k8BitMono };

// An IT song with one small pattern and raw samples of at most 8 MB whose
// stored data add up to `sample_bytes`.
Song *MakeRawSampleSong(uint64_t sample_bytes, RawMix mix = RawMix::kMixed);

// The demo song of a format with its samples lengthened to 32768 to 131072
// frames of music-like signal (stereo where the demo has it).
Song *MakeSampledDemoSong(ModuleFormat format, uint32_t seed);

// The folder of songs the batch figures decode: two sampled demo songs of
// every format, stored with the codecs of the format's demo (raw, delta,
// prediction, and Vorbis for IT), repeated to `count` files.
std::vector<std::vector<uint8_t>> MakeBatchFiles(uint32_t count);

// Packs a song into a version 5 KWZ file with every sample stored raw.
std::vector<uint8_t> PackRaw(Song &song);

// A file of bench/data (KWZ files from another encoder; see its README).
std::vector<uint8_t> ReadBenchData(const std::string &name);

void WriteFileOrDie(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadFileOrDie(const std::string &path);

}  // namespace unkwz
