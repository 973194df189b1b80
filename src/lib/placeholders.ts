/**
 * pet's choice placeholder, `<name=|_a_||_b_|>`, offers the values a and b; the native side hands
 * its default over as written, `|_a_||_b_|`. Returns the values in order, or null for a default
 * that is no list of choices (navi's own placeholders, and plain pet defaults).
 */
export function choicesOf(defaultValue: string): string[] | null {
  if (defaultValue.length < 4 || !defaultValue.startsWith('|_') || !defaultValue.endsWith('_|')) return null;
  return defaultValue.slice(2, -2).split('_||_');
}
