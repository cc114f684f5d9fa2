#include "voxmake/adpcm_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <deque>
#include <limits>
#include <stdexcept>

namespace voxmake {

namespace {

using pcmaudio::AdpcmDecoder;
using pcmaudio::AdpcmKind;

int magnitudeBits(AdpcmKind kind) {
  switch (kind) {
    case AdpcmKind::FourBit: return 3;
    case AdpcmKind::TwoPointSixBit: return 2;
    case AdpcmKind::TwoBit: return 1;
  }
  return 3;
}

// Codes in the order a byte holds them; the 2.6-bit pack's third code has no low bit.
unsigned packByte(AdpcmKind kind, const unsigned* codes) {
  switch (kind) {
    case AdpcmKind::FourBit: return codes[0] << 4 | codes[1];
    case AdpcmKind::TwoPointSixBit: return codes[0] << 5 | codes[1] << 2 | codes[2] >> 1;
    case AdpcmKind::TwoBit: return codes[0] << 6 | codes[1] << 4 | codes[2] << 2 | codes[3];
  }
  return 0;
}

// The codes a byte's position can hold: the 2.6-bit pack's last one has an even magnitude.
bool codeFits(AdpcmKind kind, int position, unsigned code) {
  return !(kind == AdpcmKind::TwoPointSixBit && position == 2 && (code & 1) != 0);
}

// Past the input's end, the last byte is filled towards the last sample, so that what the
// player gives for the padding does not jump.
int targetAt(const std::uint8_t* samples, std::size_t count, std::size_t i) {
  return i < count ? samples[i] : samples[count - 1];
}

std::vector<std::uint8_t> packCodes(AdpcmKind kind, const std::vector<unsigned>& codes) {
  const int perByte = pcmaudio::adpcmCodesPerByte(kind);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(codes.size() / static_cast<std::size_t>(perByte));
  for (std::size_t i = 0; i + static_cast<std::size_t>(perByte) <= codes.size(); i += perByte) {
    bytes.push_back(static_cast<std::uint8_t>(packByte(kind, &codes[i])));
  }
  return bytes;
}

AdpcmEncoding encodeGreedy(AdpcmKind kind, const std::uint8_t* samples, std::size_t count) {
  AdpcmEncoding result;
  result.reference = count > 0 ? samples[0] : 0x80;
  AdpcmDecoder decoder(kind);
  decoder.reset(result.reference);
  const int perByte = pcmaudio::adpcmCodesPerByte(kind);
  const unsigned codeCount = 2u << magnitudeBits(kind);
  std::vector<unsigned> codes;
  for (std::size_t i = 0; i < count || i % perByte != 0; ++i) {
    const int position = static_cast<int>(i % perByte);
    const int target = targetAt(samples, count, i);
    unsigned best = 0;
    int bestError = 1 << 30;
    for (unsigned code = 0; code < codeCount; ++code) {
      if (!codeFits(kind, position, code)) continue;
      AdpcmDecoder trial = decoder;
      const int error = std::abs(trial.decode(code) - target);
      if (error < bestError) {
        bestError = error;
        best = code;
      }
    }
    result.decoded.push_back(decoder.decode(best));
    codes.push_back(best);
  }
  result.bytes = packCodes(kind, codes);
  return result;
}

// The decoder's state is its accumulator and its step; a state's number is step * 256 +
// accumulator, so the accumulator (the sample it gave) is the number's low byte.
constexpr int kMaxSteps = 8;
constexpr int kStateCount = 256 * kMaxSteps;
constexpr std::uint16_t kNoState = 0xFFFF;

int stateOf(const AdpcmDecoder& decoder) { return decoder.step() * 256 + decoder.reference(); }

// Every state the decoder can reach from a reference byte and where each code takes it. The
// table is made by running the decoder itself, so the search's model is the card's rules and
// nothing else.
struct Trellis {
  unsigned codeCount = 0;
  std::vector<std::uint16_t> next;                   // [state * codeCount + code]
  std::array<std::vector<std::uint8_t>, 4> codesAt;  // the codes each byte position can hold
};

Trellis buildTrellis(AdpcmKind kind) {
  Trellis trellis;
  trellis.codeCount = 2u << magnitudeBits(kind);
  trellis.next.assign(static_cast<std::size_t>(kStateCount) * trellis.codeCount, kNoState);
  for (int position = 0; position < pcmaudio::adpcmCodesPerByte(kind); ++position) {
    for (unsigned code = 0; code < trellis.codeCount; ++code) {
      if (codeFits(kind, position, code))
        trellis.codesAt[position].push_back(static_cast<std::uint8_t>(code));
    }
  }
  std::vector<bool> seen(kStateCount, false);
  std::deque<AdpcmDecoder> open;
  for (int reference = 0; reference < 256; ++reference) {
    AdpcmDecoder decoder(kind);
    decoder.reset(static_cast<std::uint8_t>(reference));
    seen[stateOf(decoder)] = true;
    open.push_back(decoder);
  }
  while (!open.empty()) {
    const AdpcmDecoder from = open.front();
    open.pop_front();
    for (unsigned code = 0; code < trellis.codeCount; ++code) {
      AdpcmDecoder to = from;
      to.decode(code);
      const int state = stateOf(to);
      if (state >= kStateCount)
        throw std::logic_error("the ADPCM decoder has more steps than the search holds");
      trellis.next[stateOf(from) * trellis.codeCount + code] = static_cast<std::uint16_t>(state);
      if (!seen[state]) {
        seen[state] = true;
        open.push_back(to);
      }
    }
  }
  return trellis;
}

const Trellis& trellisFor(AdpcmKind kind) {
  static const std::array<Trellis, 3> trellises = {buildTrellis(AdpcmKind::FourBit),
                                                   buildTrellis(AdpcmKind::TwoPointSixBit),
                                                   buildTrellis(AdpcmKind::TwoBit)};
  return trellises[static_cast<int>(kind) - 1];
}

// A beam search over the decoder's states with one path kept per state: after each sample,
// of the paths that reach the same state only the one with the least squared error so far
// goes on, and of the states only the `beamWidth` best. Its memory grows with the samples it
// searches, so a long input is searched in windows (see encodeSearch).
//
// The inner loops are written without data-dependent branches: which path wins a state is as
// good as random, and mispredicted branches there would cost more than the rest of the work.
class BeamSearch {
 public:
  BeamSearch(AdpcmKind kind, int beamWidth)
      : trellis_(trellisFor(kind)),
        perByte_(pcmaudio::adpcmCodesPerByte(kind)),
        beamWidth_(static_cast<std::size_t>(std::clamp(beamWidth, 1, kStateCount))),
        slots_(kStateCount, kUnreached) {}

  // Searches the targets [begin, end) from `starts`, each at no cost; `begin` opens a byte.
  // Returns the codes of the best path, and in `start` the state that path starts from.
  std::vector<unsigned> search(const std::uint8_t* samples, std::size_t count, std::size_t begin,
                               std::size_t end, const std::vector<std::uint16_t>& starts,
                               std::uint16_t& start) {
    nodes_.clear();
    frontier_.clear();
    for (std::uint16_t state : starts) {
      frontier_.push_back(static_cast<std::uint32_t>(nodes_.size()));
      nodes_.push_back({state, 0, 0, 0});
    }
    for (std::size_t i = begin; i < end; ++i) {
      step(targetAt(samples, count, i), static_cast<int>(i % static_cast<std::size_t>(perByte_)));
    }
    std::uint32_t best = frontier_.front();
    for (std::uint32_t node : frontier_) {
      if (nodes_[node].cost < nodes_[best].cost) best = node;
    }
    std::vector<unsigned> codes(end - begin);
    for (std::size_t i = codes.size(); i-- > 0;) {
      codes[i] = nodes_[best].code;
      best = nodes_[best].parent;
    }
    start = nodes_[best].state;
    return codes;
  }

  // The most nodes one search makes: the starts and a beam per sample.
  static constexpr std::size_t maxNodes(std::size_t samples) { return (samples + 1) * kStateCount; }
  static constexpr std::size_t kNodeLimit = std::size_t{1} << 24;  // a parent's bits in a slot

 private:
  struct Node {
    std::uint16_t state;
    std::uint8_t code;  // the code that led here
    std::uint32_t parent;
    std::uint32_t cost;  // squared error so far in the window: at most 65025 a sample
  };

  // The best path into each state at the sample being searched, as one number that compares
  // by cost first: cost << 32 | parent node << 8 | code. Ties go to the earlier parent, so the
  // same input always gives the same codes.
  static constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  static std::uint32_t costOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

  // Takes every path one sample on, keeps the best per state, then the best states. Only the
  // paths among the cheapest few times beamWidth_ of all go to the states: the beam is taken
  // from those, and most of the rest would lose their state to a cheaper path anyway.
  void step(int target, int position) {
    const std::vector<std::uint8_t>& codes = trellis_.codesAt[position];
    const std::size_t codeCount = codes.size();
    const std::uint16_t* const table = trellis_.next.data();
    const unsigned stride = trellis_.codeCount;
    totals_.resize(frontier_.size() * codeCount);
    for (std::size_t i = 0; i < frontier_.size(); ++i) {
      const Node& from = nodes_[frontier_[i]];
      const std::uint16_t* next = table + from.state * stride;
      std::uint32_t* totals = &totals_[i * codeCount];
      for (std::size_t c = 0; c < codeCount; ++c) {
        const int error = (next[codes[c]] & 0xFF) - target;
        totals[c] = from.cost + static_cast<std::uint32_t>(error * error);
      }
    }
    const std::uint32_t bound = binOf(totals_, kCandidatesPerBeam * beamWidth_).upTo;

    std::uint64_t* const slots = slots_.data();
    reached_.resize(totals_.size());
    std::size_t reached = 0;
    for (std::size_t i = 0; i < totals_.size(); ++i) {
      if (totals_[i] > bound) continue;
      const std::size_t from = i / codeCount;
      const std::uint8_t code = codes[i % codeCount];
      const std::uint32_t node = frontier_[from];
      const std::uint16_t state = table[nodes_[node].state * stride + code];
      const std::uint64_t path = std::uint64_t{totals_[i]} << 32 | std::uint64_t{node} << 8 | code;
      const std::uint64_t old = slots[state];
      reached_[reached] = state;
      reached += static_cast<std::size_t>(old == kUnreached);
      slots[state] = std::min(old, path);
    }
    reached_.resize(reached);
    keepBest();
    for (std::uint16_t state : reached_) slots[state] = kUnreached;
  }

  // Paths tried per state the beam keeps: some of them meet on the same state.
  static constexpr std::size_t kCandidatesPerBeam = 4;

  // The costs of the bin in which the `wanted`th cheapest of `costs` lies: fewer than `wanted`
  // cost less than `from`, at least `wanted` cost `upTo` or less. The costs are put in bins
  // above the cheapest, which takes two passes and no sort.
  struct CostBin {
    std::uint32_t from = 0;
    std::uint32_t upTo = std::numeric_limits<std::uint32_t>::max();
  };
  static CostBin binOf(const std::vector<std::uint32_t>& costs, std::size_t wanted) {
    if (costs.size() <= wanted) return {};
    constexpr int kBinBits = 8;
    std::uint32_t low = std::numeric_limits<std::uint32_t>::max(), high = 0;
    for (std::uint32_t cost : costs) {
      low = std::min(low, cost);
      high = std::max(high, cost);
    }
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - kBinBits);
    std::array<std::uint32_t, 1u << kBinBits> bins{};
    for (std::uint32_t cost : costs) ++bins[(cost - low) >> shift];
    std::uint64_t bin = 0;
    for (std::size_t counted = 0; (counted += bins[bin]) < wanted;) ++bin;
    return {static_cast<std::uint32_t>(low + (bin << shift)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(high, low + ((bin + 1) << shift) - 1))};
  }

  // Keeps the beamWidth_ cheapest of the reached states; of those that cost the same, the
  // lower states.
  void keepBest() {
    const std::uint64_t* const slots = slots_.data();
    costs_.resize(reached_.size());
    for (std::size_t i = 0; i < reached_.size(); ++i) costs_[i] = costOf(slots[reached_[i]]);
    const CostBin bin = binOf(costs_, beamWidth_);
    // Sorted without branches on the costs, which would mostly be mispredicted.
    below_.resize(reached_.size());
    inBin_.resize(reached_.size());
    std::size_t below = 0, inBin = 0;
    for (std::size_t i = 0; i < reached_.size(); ++i) {
      below_[below] = reached_[i];
      inBin_[inBin] = std::uint64_t{costs_[i]} << 16 | reached_[i];
      below += static_cast<std::size_t>(costs_[i] < bin.from);
      inBin += static_cast<std::size_t>(costs_[i] >= bin.from && costs_[i] <= bin.upTo);
    }
    inBin_.resize(inBin);
    frontier_.clear();
    for (std::size_t i = 0; i < below; ++i) keep(below_[i]);
    const std::size_t room = beamWidth_ - below;
    if (inBin_.size() > room) {
      std::nth_element(inBin_.begin(), inBin_.begin() + static_cast<std::ptrdiff_t>(room), inBin_.end());
      inBin_.resize(room);
    }
    for (std::uint64_t key : inBin_) keep(static_cast<std::uint16_t>(key & 0xFFFF));
  }

  void keep(std::uint16_t state) {
    const std::uint64_t slot = slots_[state];
    frontier_.push_back(static_cast<std::uint32_t>(nodes_.size()));
    nodes_.push_back({state, static_cast<std::uint8_t>(slot & 0xFF),
                      static_cast<std::uint32_t>(slot >> 8 & 0xFFFFFF), costOf(slot)});
  }

  const Trellis& trellis_;
  int perByte_;
  std::size_t beamWidth_;
  std::vector<std::uint64_t> slots_;   // [state]
  std::vector<std::uint32_t> totals_;  // [frontier node * codes + code]: the path's cost after it
  std::vector<std::uint16_t> reached_;
  std::vector<std::uint32_t> costs_;  // [reached state]
  std::vector<std::uint16_t> below_;  // the reached states cheaper than the last bin kept
  std::vector<std::uint64_t> inBin_;  // cost << 16 | state: the reached states in the last bin kept
  std::vector<std::uint32_t> frontier_;
  std::vector<Node> nodes_;
};

// Samples the search settles per window, and how far past them it looks before it does. Both
// are whole bytes of every pack (12 samples), so a window opens a byte.
constexpr std::size_t kWindow = 12 * 512;
constexpr std::size_t kLookahead = 12 * 32;
static_assert((kWindow + kLookahead) * 255 * 255 <= std::numeric_limits<std::uint32_t>::max(),
              "a window's squared error must fit a path's cost");
static_assert(BeamSearch::maxNodes(kWindow + kLookahead) <= BeamSearch::kNodeLimit,
              "a window's nodes must fit a slot's parent");

AdpcmEncoding encodeSearch(AdpcmKind kind, const std::uint8_t* samples, std::size_t count, int beamWidth) {
  AdpcmEncoding result;
  if (count == 0) return result;
  const auto perByte = static_cast<std::size_t>(pcmaudio::adpcmCodesPerByte(kind));
  const std::size_t total = (count + perByte - 1) / perByte * perByte;
  const Trellis& trellis = trellisFor(kind);
  BeamSearch search(kind, beamWidth);

  // The reference byte is not played: the first window starts from every accumulator at step 0.
  std::vector<std::uint16_t> starts(256);
  for (int reference = 0; reference < 256; ++reference)
    starts[reference] = static_cast<std::uint16_t>(reference);
  std::vector<unsigned> codes;
  codes.reserve(total);
  for (std::size_t begin = 0; begin < total; begin += kWindow) {
    const std::size_t settled = std::min(total, begin + kWindow);
    const std::size_t end = std::min(total, settled + kLookahead);
    std::uint16_t start = 0;
    const std::vector<unsigned> path = search.search(samples, count, begin, end, starts, start);
    if (begin == 0) result.reference = static_cast<std::uint8_t>(start & 0xFF);
    for (std::size_t i = 0; i < settled - begin; ++i) {
      codes.push_back(path[i]);
      start = trellis.next[start * trellis.codeCount + path[i]];
      result.decoded.push_back(static_cast<std::uint8_t>(start & 0xFF));
    }
    starts.assign(1, start);
  }
  result.bytes = packCodes(kind, codes);
  return result;
}

}  // namespace

AdpcmEncoding encodeAdpcm(AdpcmKind kind, const std::uint8_t* samples, std::size_t count,
                          const AdpcmOptions& options) {
  if (options.greedy) return encodeGreedy(kind, samples, count);
  return encodeSearch(kind, samples, count, options.beamWidth);
}

}  // namespace voxmake
