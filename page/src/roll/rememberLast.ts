// What the plot builds from its inputs, kept beyond the life of the component that built it:
// a plot mounted again over the same song (the roll reopened, a view switched back) finds the
// layout it built last time rather than working it out afresh. Only the last value is kept.

/** The same value, or lists holding the very same items in the same order. */
function sameInput(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * A keeper of one value: given inputs equal to the last call's, it returns the last value;
 * otherwise it builds anew, handing the build the last value to reuse parts of.
 */
export function rememberLast<T>(): (inputs: readonly unknown[], build: (last: T | undefined) => T) => T {
  let kept: { inputs: readonly unknown[]; value: T } | null = null;
  return (inputs, build) => {
    if (kept && kept.inputs.length === inputs.length && inputs.every((input, i) => sameInput(input, kept!.inputs[i]))) return kept.value;
    const value = build(kept?.value);
    kept = { inputs, value };
    return value;
  };
}
