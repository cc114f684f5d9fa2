// What the maker takes from an input besides its samples, as voxmake takes it: cue points as
// markers (a label of 1 to 65535 is the marker's value, else the cue's place among the cues),
// sampler loops as repeat loops (a play count of N is N passes, 0 endless; one that overlaps the
// loop before it, or holds no sample at the voice's rate, is left out), the comment as the first
// text. Positions at the input's rate become samples at the voice's rate.

export const endlessRepeat = 0xffff;

function labelValue(label) {
  if (!/^[0-9]{1,5}$/.test(label)) return 0;
  const value = Number(label);
  return value >= 1 && value <= 0xffff ? value : 0;
}

// `cues`: [{frame, label}], `loops`: [{start, end, playCount, type}] at `inputRateHz`; `length`:
// the voice's samples. Gives {markers: [[sample, value]], loops: [[start, end, repeatCount]],
// warnings: [sentences]}.
export function placeCuesAndLoops(cues, loops, inputRateHz, voiceRateHz, length) {
  const scale = voiceRateHz / inputRateHz;
  const scaled = (frame) => Math.min(length, Math.round(frame * scale));
  const warnings = [];
  const markers = cues.map((cue, i) => {
    const labelled = labelValue(cue.label || '');
    return [scaled(cue.frame), labelled || Math.min(i + 1, 0xffff)];
  });
  markers.sort((a, b) => a[0] - b[0]);
  const placed = [];
  const ordered = loops.map((loop, i) => ({ loop, number: i + 1 })).sort((a, b) => a.loop.start - b.loop.start);
  for (const { loop, number } of ordered) {
    const start = scaled(loop.start);
    const end = scaled(loop.end);
    if (start >= end) {
      warnings.push(`Loop ${number} is shorter than a sample at the voice's rate; it was left out.`);
      continue;
    }
    if (placed.length && start < placed[placed.length - 1][1]) {
      warnings.push(`Loop ${number} overlaps the loop before it; it was left out.`);
      continue;
    }
    if (loop.type) warnings.push(`Loop ${number} is not a forward loop; it plays forward.`);
    let repeatCount = endlessRepeat;
    if (loop.playCount > 0) repeatCount = Math.min(loop.playCount, 0xffff) - 1;
    placed.push([start, end, repeatCount]);
  }
  return { markers, loops: placed, warnings };
}
