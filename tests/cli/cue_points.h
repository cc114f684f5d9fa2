// The cue points of a sound file open in libsndfile, however many: SF_CUES holds a fixed
// number, so a longer list is read into bytes laid out as it is and taken out point by point.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cli {

inline std::vector<SF_CUE_POINT> cuePoints(SNDFILE* file) {
  std::uint32_t count = 0;
  if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0) return {};
  constexpr std::size_t pointsAt = offsetof(SF_CUES, cue_points);
  std::vector<std::uint8_t> list(pointsAt + count * sizeof(SF_CUE_POINT));
  if (sf_command(file, SFC_GET_CUE, list.data(), static_cast<int>(list.size())) != SF_TRUE) return {};
  std::memcpy(&count, list.data(), sizeof count);
  std::vector<SF_CUE_POINT> points(count);
  std::memcpy(points.data(), list.data() + pointsAt, count * sizeof(SF_CUE_POINT));
  return points;
}

}  // namespace cli
