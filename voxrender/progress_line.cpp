/*
 * Keeps one line on standard error up to date by rewriting it in place. Time counts from
 * construction, and `shown_` records whether there is a line for clear to erase.
 */
#include "voxrender/progress_line.h"

#include <cstdio>

#include "tools/interrupt.h"

namespace voxrender {

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::show(std::size_t filesDone, std::size_t files, double fraction) {
  if (!enabled_) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed < 1.0) return;
  char line[120];
  // The estimate divides by the fraction, so a tiny one gives no usable time. After 10 s at 0.25
  // it is 10 / 0.25 - 10 = 30 s.
  if (fraction > 0.001) {
    std::snprintf(line, sizeof line, "\rvoxrender: %zu of %zu files done, about %.0f s left\033[K", filesDone,
                  files, elapsed / fraction - elapsed);
  } else {
    std::snprintf(line, sizeof line, "\rvoxrender: %zu of %zu files done\033[K", filesDone, files);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  shown_ = true;
  tools::setProgressLineShown(true);
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
  tools::setProgressLineShown(false);
}

}  // namespace voxrender
