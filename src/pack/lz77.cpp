// SPDX-License-Identifier: Zlib
#include "pack/lz77.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "container/unpack.h"

namespace unkwz {
// The song-data coding: after the first byte (stored as is), a sequence of
// tokens, each opened by a control bit: 0 a literal byte; 1 a match, whose
// gamma value g is 2 for "the previous distance again" or otherwise gives the
// offset o = (g - 3) * 256 + x with a data byte x, followed by a length code.
// A new-offset match carries a length bonus (1, 2 from o = 1280, 3 from
// o = 32000) that the length code does not repeat.
//
// The parse is optimal within blocks of kBlock positions under exact bit
// costs (one best arrival per position, each carrying its own previous
// distance); a match of kNiceLength bytes or more ends the block and is taken
// as it is, which keeps long repeats linear.

namespace {

// Search limits. They bound the work per input byte; the format itself
// allows any offset and any length.
constexpr uint32_t kMaxDistance = 1u << 22;
constexpr int kChainDepth = 32;
constexpr uint32_t kNiceLength = 128;
constexpr uint32_t kGoodLength = 32;  // past this, only a few more candidates are tried
constexpr int kGoodChainDepth = 8;
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kMinHashBits = 10;
constexpr uint32_t kMaxHashBits = 22;
constexpr uint32_t kMaxTwoByteDistance = 1280;  // offset 1279
// Positions are held in 32 bits: song data stays below 2^31 bytes.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// ---- the code and its cost in bits ---------------------------------------

// Gamma value v >= 2: one value bit and one continuation bit for every bit
// below the leading 1.
uint32_t GammaBits(uint64_t v) { return 2 * (static_cast<uint32_t>(std::bit_width(v)) - 1); }

uint32_t LengthCodeBits(uint64_t n) { return n <= 3 ? 2 : 2 + GammaBits(n - 2); }

constexpr uint32_t kLiteralBits = 1 + 8;

uint32_t RepeatMatchBits(uint32_t length) { return 1 + GammaBits(2) + LengthCodeBits(length); }

uint32_t NewMatchBits(uint32_t distance, uint32_t length) {
  const uint32_t offset = distance - 1;
  return 1 + GammaBits((offset >> 8) + 3) + 8 + LengthCodeBits(length - NewMatchLengthBonus(offset));
}

uint32_t NewMatchMinLength(uint32_t distance) { return NewMatchLengthBonus(distance - 1) + 1; }

enum class TokenKind : uint8_t { kLiteral, kRepeatMatch, kNewMatch };

struct Token {
  TokenKind kind;
  uint32_t length;    // bytes produced
  uint32_t distance;  // new matches only
};

// Writes bits and bytes in exactly the order the unpacker reads them. A
// control byte is reserved at the moment the unpacker would fetch it (when
// the first bit of a group of eight is needed) and filled in as its bits
// come, so data bytes read before that moment stay before it.
class StreamWriter {
 public:
  explicit StreamWriter(std::vector<uint8_t> &out) : out_(out) {}

  void Bit(uint32_t bit) {
    if (bits_left_ == 0) {
      control_at_ = out_.size();
      out_.push_back(0);
      bits_left_ = 8;
    }
    --bits_left_;
    if (bit != 0) out_[control_at_] |= static_cast<uint8_t>(1u << bits_left_);
  }

  void Byte(uint8_t b) { out_.push_back(b); }

  void Gamma(uint64_t v) {
    const int below_top = static_cast<int>(std::bit_width(v)) - 1;
    for (int i = below_top - 1; i >= 0; --i) {
      Bit(static_cast<uint32_t>((v >> i) & 1));
      Bit(i > 0 ? 1 : 0);
    }
  }

  void LengthCode(uint64_t n) {
    if (n <= 3) {
      Bit(static_cast<uint32_t>(n >> 1));
      Bit(static_cast<uint32_t>(n & 1));
      return;
    }
    Bit(0);
    Bit(0);
    Gamma(n - 2);
  }

  void Emit(const Token &token, uint8_t literal) {
    switch (token.kind) {
      case TokenKind::kLiteral:
        Bit(0);
        Byte(literal);
        break;
      case TokenKind::kRepeatMatch:
        Bit(1);
        Gamma(2);
        LengthCode(token.length);
        break;
      case TokenKind::kNewMatch: {
        const uint32_t offset = token.distance - 1;
        Bit(1);
        Gamma((offset >> 8) + 3);
        Byte(static_cast<uint8_t>(offset & 0xFF));
        LengthCode(token.length - NewMatchLengthBonus(offset));
        break;
      }
    }
  }

 private:
  std::vector<uint8_t> &out_;
  size_t control_at_ = 0;
  int bits_left_ = 0;
};

// ---- match finding ---------------------------------------------------------

struct Candidate {
  uint32_t distance;
  uint32_t length;
};

// Hash chains over three-byte prefixes, plus the most recent position of
// every two-byte pair: two-byte matches exist only at short distances, and
// the nearest one is the only one worth having.
class MatchFinder {
 public:
  // The table grows with the input so that chains stay short on data with
  // few repeats, without making small inputs pay for a large table.
  MatchFinder(const uint8_t *data, size_t size)
      : data_(data), size_(size),
        hash_bits_(std::clamp(static_cast<uint32_t>(std::bit_width(size)), kMinHashBits, kMaxHashBits)),
        head3_(size_t{1} << hash_bits_, kNone), prev3_(size, kNone), last2_(size_t{1} << 16, kNone) {}

  void Insert(size_t p) {
    if (p + 1 < size_) last2_[Pair(p)] = static_cast<uint32_t>(p);
    if (p + 2 < size_) {
      const uint32_t h = Hash3(p);
      prev3_[p] = head3_[h];
      head3_[h] = static_cast<uint32_t>(p);
    }
  }

  size_t MatchLength(size_t p, size_t distance) const {
    const uint8_t *a = data_ + p;
    const uint8_t *b = a - distance;
    const size_t limit = size_ - p;
    size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  // Matches at p that are each longer than all nearer ones, nearest first.
  // A nearer match never costs more bits for the same length, so these are
  // all the parser needs.
  void Find(size_t p, std::vector<Candidate> &found) const {
    found.clear();
    if (p + 1 >= size_) return;
    size_t best = 1;
    const auto consider = [&](uint32_t at) {
      const size_t distance = p - at;
      // Quick reject: a candidate must beat `best`, so its byte there must match.
      if (p + best < size_ && data_[at + best] != data_[p + best]) return;
      const size_t length = MatchLength(p, distance);
      if (length <= best) return;
      found.push_back({static_cast<uint32_t>(distance), static_cast<uint32_t>(length)});
      best = length;
    };
    // A two-byte match is coded only below offset 1280; longer matches at
    // any distance come from the chain, so farther pairs are not looked at.
    const uint32_t pair_at = last2_[Pair(p)];
    if (pair_at != kNone && p - pair_at <= kMaxTwoByteDistance) consider(pair_at);
    if (p + 2 >= size_) return;
    uint32_t at = head3_[Hash3(p)];
    int depth = kChainDepth;
    bool good = false;
    for (; depth > 0 && at != kNone && best < kNiceLength; --depth) {
      if (p - at > kMaxDistance) break;
      consider(at);
      if (!good && best >= kGoodLength) {
        good = true;
        depth = std::min(depth, kGoodChainDepth);
      }
      at = prev3_[at];
    }
  }

 private:
  uint32_t Pair(size_t p) const { return static_cast<uint32_t>(data_[p]) | (static_cast<uint32_t>(data_[p + 1]) << 8); }
  uint32_t Hash3(size_t p) const {
    const uint32_t v = Pair(p) | (static_cast<uint32_t>(data_[p + 2]) << 16);
    return (v * 2654435761u) >> (32 - hash_bits_);
  }

  const uint8_t *data_;
  size_t size_;
  uint32_t hash_bits_;
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> prev3_;
  std::vector<uint32_t> last2_;
};

// ---- parsing -----------------------------------------------------------------

// The cheapest known way to reach one position of the block.
struct Arrival {
  uint32_t cost;
  Token token;        // the token that ends here
  uint32_t previous;  // distance a following repeat match would use (0: none)
};

class Parser {
 public:
  Parser(const uint8_t *data, size_t size, StreamWriter &writer)
      : data_(data), size_(size), writer_(writer), finder_(data, size) {
    arrivals_.resize(kBlock + kNiceLength + 1);
  }

  void Run() {
    finder_.Insert(0);
    size_t position = 1;
    uint32_t previous = 0;
    while (position < size_) position = ParseBlock(position, previous);
  }

 private:
  // Parses from `start` and writes the tokens of the block; returns where the
  // next block starts, with `previous` updated.
  size_t ParseBlock(size_t start, uint32_t &previous) {
    const size_t end = std::min(size_, start + kBlock);
    ready_ = 0;
    Reach(0);
    arrivals_[0] = {0, {TokenKind::kLiteral, 0, 0}, previous};
    size_t p = start;
    Token long_match{TokenKind::kLiteral, 0, 0};
    for (; p < end; ++p) {
      const Arrival here = arrivals_[p - start];
      finder_.Find(p, candidates_);
      const uint32_t repeat_length =
          here.previous != 0 ? static_cast<uint32_t>(finder_.MatchLength(p, here.previous)) : 0;
      const uint32_t new_length = candidates_.empty() ? 0 : candidates_.back().length;
      if (std::max(repeat_length, new_length) >= kNiceLength) {
        // Long enough to take without weighing alternatives; the repeat
        // match is cheaper, so it wins unless the new one is longer.
        long_match = repeat_length >= new_length
                         ? Token{TokenKind::kRepeatMatch, repeat_length, 0}
                         : Token{TokenKind::kNewMatch, new_length, candidates_.back().distance};
        break;
      }
      finder_.Insert(p);
      const size_t at = p - start;
      Offer(at + 1, here.cost + kLiteralBits, {TokenKind::kLiteral, 1, 0}, here.previous);
      for (uint32_t length = 1; length <= repeat_length; ++length) {
        Offer(at + length, here.cost + RepeatMatchBits(length), {TokenKind::kRepeatMatch, length, 0},
              here.previous);
      }
      uint32_t covered = 0;
      for (const Candidate &c : candidates_) {
        for (uint32_t length = std::max(covered + 1, NewMatchMinLength(c.distance)); length <= c.length;
             ++length) {
          Offer(at + length, here.cost + NewMatchBits(c.distance, length),
                {TokenKind::kNewMatch, length, c.distance}, c.distance);
        }
        covered = c.length;
      }
    }
    // Every position up to p has its final arrival now: all earlier ones are done.
    WritePath(start, p);
    previous = arrivals_[p - start].previous;
    if (long_match.length == 0) return p;
    writer_.Emit(long_match, data_[p]);
    if (long_match.kind == TokenKind::kNewMatch) previous = long_match.distance;
    for (size_t i = p; i < p + long_match.length; ++i) finder_.Insert(i);
    return p + long_match.length;
  }

  // Arrivals are made ready lazily, so short blocks cost only what they touch.
  void Reach(size_t index) {
    for (; ready_ <= index; ++ready_) {
      arrivals_[ready_] = {std::numeric_limits<uint32_t>::max(), {TokenKind::kLiteral, 0, 0}, 0};
    }
  }

  void Offer(size_t index, uint32_t cost, Token token, uint32_t previous) {
    Reach(index);
    Arrival &a = arrivals_[index];
    if (cost < a.cost) a = {cost, token, previous};
  }

  void WritePath(size_t start, size_t stop) {
    path_.clear();
    for (size_t at = stop - start; at > 0; at -= arrivals_[at].token.length) path_.push_back(arrivals_[at].token);
    size_t position = start;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      writer_.Emit(*it, data_[position]);
      position += it->length;
    }
  }

  const uint8_t *data_;
  size_t size_;
  StreamWriter &writer_;
  MatchFinder finder_;
  std::vector<Arrival> arrivals_;
  size_t ready_ = 0;
  std::vector<Candidate> candidates_;
  std::vector<Token> path_;
};

}  // namespace

std::vector<uint8_t> CompressSongData(const uint8_t *data, size_t size) {
  // The unpacker counts one byte even for empty song data.
  if (size == 0) return {0};
  std::vector<uint8_t> out;
  out.reserve(size / 2 + 16);
  out.push_back(data[0]);
  StreamWriter writer(out);
  Parser(data, size, writer).Run();
  return out;
}

}  // namespace unkwz
