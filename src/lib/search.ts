/**
 * How the search text picks entries. The text is first tried whole, as one contiguous
 * substring of any of an entry's fields. Only when that finds nothing anywhere in the list does
 * the view fall back to its words: an entry then matches when every whitespace-separated word
 * occurs in at least one of its fields, so "kill 5173" finds the entry named "Kill port 5173".
 *
 * Every comparison is between lower-cased texts. Lower-casing is the default Unicode mapping,
 * which `toLowerCase` is (unlike `toLocaleLowerCase`, it does not depend on the locale); fields
 * are lower-cased once by their owners and handed in that way.
 */

/** Whether an entry, given as its lower-cased fields, is kept by the search. */
export type Matcher = (fields: readonly string[]) => boolean;

/** Lower-cases a text the way the search compares it. */
export function lowered(text: string): string {
  return text.toLowerCase();
}

/** The search text as one contiguous substring. */
export function substringMatcher(query: string): Matcher {
  const needle = lowered(query);
  return (fields) => {
    for (const field of fields) if (field.includes(needle)) return true;
    return false;
  };
}

/**
 * The fallback: each whitespace-separated word of the search text in at least one field. Null
 * when the words cannot find more than the whole text did: a text without words (only
 * whitespace) would match everything, and a text that is one word as it stands is the same
 * search again.
 */
export function wordsMatcher(query: string): Matcher | null {
  const words = lowered(query).split(/\s+/u).filter((word) => word !== '');
  if (words.length === 0 || (words.length === 1 && words[0] === lowered(query))) return null;
  return (fields) => {
    for (const word of words) {
      let found = false;
      for (const field of fields) {
        if (field.includes(word)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  };
}
