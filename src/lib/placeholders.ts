/**
 * pet's choice placeholder, `<name=|_a_||_b_|>`, offers the values a and b; the native side hands
 * its default over as written, `|_a_||_b_|`. Returns the values in order, or null for a default
 * that is no list of choices (navi's own placeholders, and plain pet defaults).
 */
export function choicesOf(defaultValue: string): string[] | null {
  if (defaultValue.length < 4 || !defaultValue.startsWith('|_') || !defaultValue.endsWith('_|')) return null;
  return defaultValue.slice(2, -2).split('_||_');
}

/** The choice `step` places after `value` (before it for a negative step), going round at the ends; the first when `value` is none of them. */
export function stepChoice(choices: readonly string[], value: string, step: number): string {
  const at = choices.indexOf(value);
  if (at < 0) return choices[0];
  return choices[(at + step + choices.length * Math.abs(step)) % choices.length];
}
