#include "voxmake/adpcm_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <deque>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

namespace voxmake {

namespace {

using sound::AdpcmDecoder;
using sound::AdpcmKind;

int magnitudeBits(AdpcmKind kind) {
  switch (kind) {
    case AdpcmKind::FourBit: return 3;
    case AdpcmKind::TwoPointSixBit: return 2;
    case AdpcmKind::TwoBit: return 1;
  }
  return 3;
}

// Codes in the order a byte holds them; the 2.6-bit pack's third code has no low bit.
unsigned packByte(AdpcmKind kind, const std::uint8_t* codes) {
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

std::vector<std::uint8_t> packCodes(AdpcmKind kind, const std::vector<std::uint8_t>& codes) {
  const int perByte = sound::adpcmCodesPerByte(kind);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(codes.size() / static_cast<std::size_t>(perByte));
  for (std::size_t i = 0; i + static_cast<std::size_t>(perByte) <= codes.size(); i += perByte) {
    bytes.push_back(static_cast<std::uint8_t>(packByte(kind, &codes[i])));
  }
  return bytes;
}

// The greedy choice: of the codes that fit at `position` of a byte, the one whose sample from
// the decoder's state lies nearest `target` (the first of equals).
unsigned nearestCode(AdpcmKind kind, const AdpcmDecoder& decoder, int position, int target) {
  const unsigned codeCount = 2u << magnitudeBits(kind);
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
  return best;
}

AdpcmEncoding encodeGreedy(AdpcmKind kind, const std::uint8_t* samples, std::size_t count) {
  AdpcmEncoding result;
  result.reference = count > 0 ? samples[0] : 0x80;
  AdpcmDecoder decoder(kind);
  decoder.reset(result.reference);
  const int perByte = sound::adpcmCodesPerByte(kind);
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < count || i % perByte != 0; ++i) {
    const unsigned best = nearestCode(kind, decoder, static_cast<int>(i % perByte), targetAt(samples, count, i));
    result.decoded.push_back(decoder.decode(best));
    codes.push_back(static_cast<std::uint8_t>(best));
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
// The codes worth trying from a state, in the order of the sample they give: of codes that
// lead to the same state (at the accumulator's limits), one is enough.
struct Choices {
  static constexpr std::size_t kMost = 16;
  std::array<std::int16_t, kMost> samples;  // ascending; past `count`, above any sample
  std::array<std::uint8_t, kMost> codes;
  std::uint8_t count = 0;
};

struct Trellis {
  unsigned codeCount = 0;
  std::vector<std::uint16_t> next;  // [state * codeCount + code]
  // Byte positions that hold the same codes share a list of choices: all do but the 2.6-bit
  // pack's last, which holds the even codes only.
  std::array<std::vector<Choices>, 2> choices;  // [list][state]
  std::array<std::uint8_t, 4> listAt{};         // [byte position]: its list
};

// The codes tried from each state: those whose sample lies nearest the target. A code much
// farther away costs more at once than it could save later.
constexpr std::size_t kCodesTried = 5;

void listChoices(Trellis& trellis, AdpcmKind kind, const std::vector<bool>& seen) {
  for (int position = 0; position < sound::adpcmCodesPerByte(kind); ++position) {
    const int list = codeFits(kind, position, 1) ? 0 : 1;
    trellis.listAt[position] = static_cast<std::uint8_t>(list);
    if (!trellis.choices[list].empty()) continue;
    trellis.choices[list].resize(kStateCount);
    for (int state = 0; state < kStateCount; ++state) {
      if (!seen[state]) continue;
      std::vector<std::pair<std::uint16_t, std::uint8_t>> reached;  // (next state, code)
      for (unsigned code = 0; code < trellis.codeCount; ++code) {
        if (!codeFits(kind, position, code)) continue;
        const std::uint16_t to = trellis.next[state * trellis.codeCount + code];
        if (std::none_of(reached.begin(), reached.end(), [&](const auto& r) { return r.first == to; }))
          reached.emplace_back(to, static_cast<std::uint8_t>(code));
      }
      std::stable_sort(reached.begin(), reached.end(),
                       [](const auto& a, const auto& b) { return (a.first & 0xFF) < (b.first & 0xFF); });
      Choices& choices = trellis.choices[list][state];
      choices.samples.fill(std::numeric_limits<std::int16_t>::max());
      choices.count = static_cast<std::uint8_t>(reached.size());
      for (std::size_t i = 0; i < reached.size(); ++i) {
        choices.samples[i] = static_cast<std::int16_t>(reached[i].first & 0xFF);
        choices.codes[i] = reached[i].second;
      }
    }
  }
}

// Where the `tried` choices nearest `target` begin: around the first that is not below it.
std::size_t nearestFrom(const Choices& choices, int target, std::size_t tried) {
  std::size_t first = 0;  // a search without branches over the 16 places
  for (std::size_t half = Choices::kMost / 2; half > 0; half /= 2) {
    first += choices.samples[first + half - 1] < target ? half : 0;
  }
  return std::min(first - std::min(first, tried / 2), choices.count - tried);
}

Trellis buildTrellis(AdpcmKind kind) {
  Trellis trellis;
  trellis.codeCount = 2u << magnitudeBits(kind);
  trellis.next.assign(static_cast<std::size_t>(kStateCount) * trellis.codeCount, kNoState);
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
  listChoices(trellis, kind, seen);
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
        perByte_(sound::adpcmCodesPerByte(kind)),
        beamWidth_(static_cast<std::size_t>(std::clamp(beamWidth, 1, kStateCount))),
        slots_(kStateCount, kUnreached),
        reached_(kStateCount + 1),
        best_(kStateCount + 1),
        inBin_(kStateCount + 1) {}

  // Searches the targets [begin, end) from `starts`, each at no cost; `begin` opens a byte.
  // Returns the codes of the best path, and in `start` the state that path starts from.
  std::vector<std::uint8_t> search(const std::uint8_t* samples, std::size_t count, std::size_t begin,
                                   std::size_t end, const std::vector<std::uint16_t>& starts,
                                   std::uint16_t& start) {
    nodes_.clear();
    for (std::uint16_t state : starts) nodes_.push_back({state, 0, 0, 0});
    beam_ = 0;
    for (std::size_t i = begin; i < end; ++i) {
      step(targetAt(samples, count, i), static_cast<int>(i % static_cast<std::size_t>(perByte_)));
    }
    std::size_t best = beam_;
    for (std::size_t node = beam_; node < nodes_.size(); ++node) {
      if (nodes_[node].cost < nodes_[best].cost) best = node;
    }
    std::vector<std::uint8_t> codes(end - begin);
    for (std::size_t i = codes.size(); i-- > 0;) {
      codes[i] = nodes_[best].code;
      best = nodes_[best].parent;
    }
    start = nodes_[best].state;
    return codes;
  }

  // The most nodes one search makes: the starts and a beam per sample.
  static constexpr std::size_t maxNodes(std::size_t samples) { return (samples + 1) * kStateCount; }
  static constexpr std::size_t kNodeLimit = std::size_t{1} << 24;  // a parent's bits in a path

 private:
  struct Node {
    std::uint16_t state;
    std::uint8_t code;  // the code that led here
    std::uint32_t parent;
    std::uint32_t cost;  // squared error so far in the window: at most 65025 a sample
  };

  // A path one sample on, as one number that compares by cost first: cost << 32 | parent node
  // << 8 | code. Ties go to the earlier parent, so the same input always gives the same codes.
  static std::uint64_t pathOf(std::uint32_t cost, std::size_t parent, std::uint8_t code) {
    return std::uint64_t{cost} << 32 | std::uint64_t{parent} << 8 | code;
  }
  static std::uint32_t costOf(std::uint64_t path) { return static_cast<std::uint32_t>(path >> 32); }
  static constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

  // Takes every path of the beam (the nodes from beam_ on) one sample on by the codes tried,
  // keeps the best per state, then the best states as the next beam.
  void step(int target, int position) {
    const std::vector<Choices>& choices = trellis_.choices[trellis_.listAt[position]];
    const std::uint16_t* const table = trellis_.next.data();
    const unsigned stride = trellis_.codeCount;
    std::uint64_t* const slots = slots_.data();
    std::size_t reached = 0;
    for (std::size_t node = beam_; node < nodes_.size(); ++node) {
      const Node& from = nodes_[node];
      const Choices& those = choices[from.state];
      const std::size_t tried = std::min<std::size_t>(kCodesTried, those.count);
      const std::uint8_t* codes = &those.codes[nearestFrom(those, target, tried)];
      const std::uint16_t* next = table + from.state * stride;
      for (std::size_t c = 0; c < tried; ++c) {
        const std::uint16_t state = next[codes[c]];
        const int error = (state & 0xFF) - target;
        const std::uint64_t path =
            pathOf(from.cost + static_cast<std::uint32_t>(error * error), node, codes[c]);
        const std::uint64_t old = slots[state];
        reached_[reached] = state;
        reached += static_cast<std::size_t>(old == kUnreached);
        slots[state] = std::min(old, path);
      }
    }
    keepBest(reached);
  }

  // The costs of the bin in which the `wanted`th cheapest of `paths` lies: fewer than `wanted`
  // cost less than `from`, at least `wanted` cost `upTo` or less. The costs, from `low` to
  // `high`, are put in bins above the cheapest, which takes one pass and no sort.
  struct CostBin {
    std::uint32_t from = 0;
    std::uint32_t upTo = std::numeric_limits<std::uint32_t>::max();
  };
  static CostBin binOf(std::span<const std::uint64_t> paths, std::size_t wanted, std::uint32_t low,
                       std::uint32_t high) {
    if (paths.size() <= wanted) return {};
    constexpr int kBinBits = 8;
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - kBinBits);
    std::array<std::uint32_t, 1u << kBinBits> bins{};
    for (std::uint64_t path : paths) ++bins[(costOf(path) - low) >> shift];
    std::uint64_t bin = 0;
    for (std::size_t counted = 0; (counted += bins[bin]) < wanted;) ++bin;
    return {static_cast<std::uint32_t>(low + (bin << shift)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(high, low + ((bin + 1) << shift) - 1))};
  }

  // Makes the beamWidth_ cheapest of the reached states the next beam, and clears the states
  // for the next sample. Of paths that cost the same, those from the earlier parent go on.
  void keepBest(std::size_t reached) {
    std::uint64_t* const slots = slots_.data();
    std::uint32_t low = std::numeric_limits<std::uint32_t>::max(), high = 0;
    for (std::size_t i = 0; i < reached; ++i) {
      best_[i] = slots[reached_[i]];
      slots[reached_[i]] = kUnreached;
      low = std::min(low, costOf(best_[i]));
      high = std::max(high, costOf(best_[i]));
    }
    const CostBin bin = binOf({best_.data(), reached}, beamWidth_, low, high);
    // Those under the last bin go straight to the beam; of the last bin, the cheapest.
    beam_ = nodes_.size();
    nodes_.resize(beam_ + std::min(reached, beamWidth_));
    std::size_t below = 0, inBin = 0;
    for (std::size_t i = 0; i < reached; ++i) {
      const std::uint32_t cost = costOf(best_[i]);
      nodes_[beam_ + below] = nodeOf(reached_[i], best_[i]);
      inBin_[inBin] = {best_[i], reached_[i]};
      below += static_cast<std::size_t>(cost < bin.from);
      inBin += static_cast<std::size_t>(cost >= bin.from && cost <= bin.upTo);
    }
    const std::size_t room = nodes_.size() - beam_ - below;
    if (inBin > room) {
      // A path's number is unique (its parent and code make its state), so this is a full order.
      std::nth_element(inBin_.begin(), inBin_.begin() + static_cast<std::ptrdiff_t>(room),
                       inBin_.begin() + static_cast<std::ptrdiff_t>(inBin));
      // In their order, not the one the library's selection leaves: ties of the next sample go
      // to the earlier parent, so the order is part of the result, and must be the same with
      // any standard library (the web page's core is built with another).
      std::sort(inBin_.begin(), inBin_.begin() + static_cast<std::ptrdiff_t>(room));
    }
    for (std::size_t i = 0; i < room; ++i)
      nodes_[beam_ + below + i] = nodeOf(inBin_[i].second, inBin_[i].first);
  }

  static Node nodeOf(std::uint16_t state, std::uint64_t path) {
    return {state, static_cast<std::uint8_t>(path & 0xFF), static_cast<std::uint32_t>(path >> 8 & 0xFFFFFF),
            costOf(path)};
  }

  const Trellis& trellis_;
  int perByte_;
  std::size_t beamWidth_;
  std::vector<std::uint64_t> slots_;  // [state]: the best path into it at this sample
  // Of the sample being searched, each as long as there are states (and one more, which the
  // loops without branches write to and do not count):
  std::vector<std::uint16_t> reached_;                          // the states the paths reach
  std::vector<std::uint64_t> best_;                             // [reached]: the best path into it
  std::vector<std::pair<std::uint64_t, std::uint16_t>> inBin_;  // (path, state) in the last bin kept
  std::vector<Node> nodes_;                                     // every sample's beam, the last from beam_ on
  std::size_t beam_ = 0;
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
  const auto perByte = static_cast<std::size_t>(sound::adpcmCodesPerByte(kind));
  const std::size_t total = (count + perByte - 1) / perByte * perByte;
  const Trellis& trellis = trellisFor(kind);
  BeamSearch search(kind, beamWidth);

  // The reference byte is not played: the first window starts from every accumulator at step 0.
  std::vector<std::uint16_t> starts(256);
  for (int reference = 0; reference < 256; ++reference)
    starts[reference] = static_cast<std::uint16_t>(reference);
  std::vector<std::uint8_t> codes;
  codes.reserve(total);
  for (std::size_t begin = 0; begin < total; begin += kWindow) {
    const std::size_t settled = std::min(total, begin + kWindow);
    const std::size_t end = std::min(total, settled + kLookahead);
    std::uint16_t start = 0;
    const std::vector<std::uint8_t> path = search.search(samples, count, begin, end, starts, start);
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

// The stream's state: the samples not yet settled (from the search's last settled one), and
// the decoder state the next window starts from.
struct AdpcmStream::State {
  AdpcmKind kind;
  bool greedy;
  int perByte;
  const Trellis& trellis;
  BeamSearch search;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint16_t> starts;  // of the next window
  bool first = true;                  // no window settled yet
  std::uint8_t reference = 0x80;
  // Greedy: the decoder and the codes of the byte being filled.
  AdpcmDecoder decoder;
  std::vector<std::uint8_t> codes;
  std::uint8_t last = 0x80;
  std::vector<std::uint8_t> bytes;

  State(AdpcmKind k, const AdpcmOptions& options)
      : kind(k),
        greedy(options.greedy),
        perByte(sound::adpcmCodesPerByte(k)),
        trellis(trellisFor(k)),
        search(k, options.greedy ? 1 : options.beamWidth),
        starts(256),
        decoder(k) {
    // The reference byte is not played: the first window starts from every accumulator at step 0.
    for (int reference = 0; reference < 256; ++reference) starts[reference] = static_cast<std::uint16_t>(reference);
  }

  // Settles the codes of pending[0, settled), searched to `end`; `count` samples are real, the
  // rest padding.
  void settle(std::size_t settled, std::size_t end, std::size_t count, const ByteOut& out) {
    std::uint16_t start = 0;
    const std::vector<std::uint8_t> path = search.search(pending.data(), count, 0, end, starts, start);
    if (first) reference = static_cast<std::uint8_t>(start & 0xFF);
    first = false;
    const std::vector<std::uint8_t> settledCodes(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(settled));
    for (std::uint8_t code : settledCodes) start = trellis.next[start * trellis.codeCount + code];
    starts.assign(1, start);
    bytes = packCodes(kind, settledCodes);
    if (!bytes.empty()) out(bytes.data(), bytes.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(std::min(settled, pending.size())));
  }

  void greedyCode(int target, const ByteOut& out) {
    const unsigned best = nearestCode(kind, decoder, static_cast<int>(codes.size()), target);
    decoder.decode(best);
    codes.push_back(static_cast<std::uint8_t>(best));
    if (static_cast<int>(codes.size()) == perByte) {
      const auto byte = static_cast<std::uint8_t>(packByte(kind, codes.data()));
      codes.clear();
      out(&byte, 1);
    }
  }
};

AdpcmStream::AdpcmStream(AdpcmKind kind, const AdpcmOptions& options)
    : state_(std::make_unique<State>(kind, options)) {}

AdpcmStream::~AdpcmStream() = default;

std::uint8_t AdpcmStream::reference() const { return state_->reference; }

void AdpcmStream::push(const std::uint8_t* samples, std::size_t count, const ByteOut& out) {
  State& s = *state_;
  if (count == 0) return;
  if (s.greedy) {
    if (s.first) {
      s.reference = samples[0];
      s.decoder.reset(s.reference);
      s.first = false;
    }
    for (std::size_t i = 0; i < count; ++i) s.greedyCode(samples[i], out);
    s.last = samples[count - 1];
    return;
  }
  s.pending.insert(s.pending.end(), samples, samples + count);
  // A window is settled once its lookahead has come, as the search of the whole would.
  while (s.pending.size() >= kWindow + kLookahead) s.settle(kWindow, kWindow + kLookahead, s.pending.size(), out);
}

void AdpcmStream::finish(const ByteOut& out) {
  State& s = *state_;
  if (s.greedy) {
    // The last byte filled out towards the last sample.
    while (!s.codes.empty()) s.greedyCode(s.last, out);
    return;
  }
  const std::size_t count = s.pending.size();
  if (count == 0) return;
  const auto perByte = static_cast<std::size_t>(s.perByte);
  const std::size_t total = (count + perByte - 1) / perByte * perByte;
  for (std::size_t begin = 0; begin < total;) {
    const std::size_t settled = std::min(total, begin + kWindow);
    const std::size_t end = std::min(total, settled + kLookahead);
    // Relative to what is pending: the window starts at 0 each time.
    s.settle(settled - begin, end - begin, count - std::min(count, begin), out);
    begin = settled;
  }
}

AdpcmEncoding encodeAdpcm(AdpcmKind kind, const std::uint8_t* samples, std::size_t count,
                          const AdpcmOptions& options) {
  if (options.greedy) return encodeGreedy(kind, samples, count);
  return encodeSearch(kind, samples, count, options.beamWidth);
}

}  // namespace voxmake
