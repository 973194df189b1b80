import type { Project } from '../lib/bridge';

/**
 * The folder names of `path` as the page shows them. A path whose names are not all UTF-8 comes
 * as a file URI with its bytes escaped (`file:///src/caf%E9`); its names show repaired, each bad
 * byte as U+FFFD, as the native side repairs the project's own name.
 */
function shownParts(path: string): string[] {
  const uri = path.startsWith('file://');
  const parts = (uri ? path.slice('file://'.length) : path).split('/').filter((part) => part !== '');
  if (!uri) return parts;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  return parts.map((part) => {
    const bytes: number[] = [];
    for (let i = 0; i < part.length; ++i) {
      const escaped = part[i] === '%' ? Number.parseInt(part.slice(i + 1, i + 3), 16) : Number.NaN;
      if (Number.isNaN(escaped)) {
        bytes.push(...encoder.encode(part[i]));
      } else {
        bytes.push(escaped);
        i += 2;
      }
    }
    return decoder.decode(new Uint8Array(bytes));
  });
}

/**
 * The projects, where two or more share a name and a path below their projects folders (two
 * projects folders that both hold `api`), with the end of their paths that tells them apart
 * (`code/api`, `work/api`) as that path: it is what their rows show below the name and what the
 * search finds. The others are the same objects.
 */
export function tellApart(projects: readonly Project[]): readonly Project[] {
  const alike = new Map<string, number[]>();
  projects.forEach((project, index) => {
    const group = alike.get(project.relative);
    if (group === undefined) alike.set(project.relative, [index]);
    else group.push(index);
  });
  let told: Project[] | null = null;
  for (const [relative, group] of alike) {
    if (group.length < 2) continue;
    const parts = group.map((index) => shownParts(projects[index].path));
    const longest = Math.max(...parts.map((part) => part.length));
    // One more folder than the shared path, then more, until every end differs (or whole paths show).
    for (let depth = relative.split('/').length + 1; depth <= longest; ++depth) {
      const ends = parts.map((part) => part.slice(-depth).join('/'));
      if (new Set(ends).size < ends.length && depth < longest) continue;
      told ??= [...projects];
      group.forEach((index, i) => {
        told![index] = { ...projects[index], relative: ends[i] };
      });
      break;
    }
  }
  return told ?? projects;
}
