// The benchmark's own page: the popup view with the built-in catalog, or with a generated one of
// the size that the address asks for (`?entries=5000`), and a timer around every `input` event.
// It is built into a separate bundle, so the production page carries none of this.

import { App } from '../../src/App';
import { categories, type Category, type Command } from '../../src/lib/commands';
import { commandUsageKey, projectUsageKey, Query, searchEntry } from '../../src/lib/search';

/** One measured keystroke, in milliseconds from the start of the `input` event. */
export interface Sample {
  /** Until the view's handler has updated the document. */
  readonly update: number;
  /** Until the browser has also computed the styles and layout of the updated document. */
  readonly layout: number;
  /** Until the first task after the next frame, once that frame has drawn the new result; null until then. */
  frame: number | null;
  /** How many rows the keystroke added to or removed from the document. */
  readonly rowsChanged: number;
  /** How many row elements the document holds after it. */
  readonly rows: number;
}

declare global {
  interface Window {
    benchSamples: Sample[];
    /** Resolves once every keystroke so far has had its frame. */
    benchFramed(): Promise<void>;
    /** Scores every row of the built-in catalog and `projects` generated projects for each of `queries`, `rounds` times; the milliseconds of each. */
    benchScoring(projects: number, queries: readonly string[], rounds: number): { rows: number; times: number[] };
  }
}

const kWords = [
  'build', 'cache', 'deploy', 'docker', 'format', 'lint', 'logs', 'migrate', 'proxy', 'queue',
  'release', 'restart', 'schema', 'secret', 'server', 'shell', 'status', 'test', 'tunnel', 'watch',
];
const kTools = ['kubectl', 'docker', 'cargo', 'make', 'psql', 'redis-cli', 'terraform', 'ssh', 'rsync', 'curl'];

/** A deterministic pseudo-random sequence, so that every run measures the same catalog. */
function sequence(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function generatedCatalog(entries: number): Category[] {
  const next = sequence(7);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
  const perCategory = 100;
  const result: Category[] = [];
  for (let start = 0; start < entries; start += perCategory) {
    const commands: Command[] = [];
    for (let i = start; i < Math.min(entries, start + perCategory); ++i) {
      const [verb, noun] = [pick(kWords), pick(kWords)];
      commands.push({
        name: `${verb} ${noun} ${i}`,
        cmd: `${pick(kTools)} ${verb} --${noun} item-${i}`,
        description: `${noun[0].toUpperCase()}${noun.slice(1)} ${verb} for item ${i}`,
      });
    }
    result.push({ name: `Group ${result.length + 1}`, icon: '\u{1F4E6}', commands });
  }
  return result;
}

const requested = Number(new URLSearchParams(location.search).get('entries') ?? '0');
const catalog = requested > 0 ? generatedCatalog(requested) : categories;

window.benchSamples = [];
window.benchScoring = (projects, queries, rounds) => {
  const kNames = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet'];
  const entries = [
    ...Array.from({ length: projects }, (_, i) => {
      const name = `${kNames[i % kNames.length]}-${String(i).padStart(4, '0')}`;
      return searchEntry([name, i % 3 === 0 ? 'main' : undefined], projectUsageKey(`/srv/${name}`));
    }),
    ...categories.flatMap((category) => category.commands.map((entry) => searchEntry([entry.name, entry.cmd, entry.description], commandUsageKey(entry.cmd)))),
  ];
  const usage = new Map(entries.slice(0, 200).map((entry, i) => [entry.usageKey, i % 7]));
  const times: number[] = [];
  for (let round = 0; round < rounds; ++round) {
    for (const text of queries) {
      const started = performance.now();
      new Query(text, usage).find(entries);
      times.push(performance.now() - started);
    }
  }
  return { rows: entries.length, times };
};
const countRows = () => document.getElementsByClassName('row').length;
let started = 0;
let rowsBefore = 0;
// The capturing listener on the window runs before the search field's own listener, the
// bubbling one after it. Rows are counted outside the timed span.
window.addEventListener('input', () => {
  rowsBefore = countRows();
  started = performance.now();
}, true);
window.addEventListener('input', () => {
  const updated = performance.now();
  void document.body.offsetHeight;
  const laidOut = performance.now();
  const rows = countRows();
  const sample: Sample = { update: updated - started, layout: laidOut - started, frame: null, rowsChanged: Math.abs(rows - rowsBefore), rows };
  window.benchSamples.push(sample);
  const from = started;
  requestAnimationFrame(() => {
    // The first task after the frame: a message to a channel, closed once it is delivered.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      sample.frame = performance.now() - from;
      channel.port1.close();
      channel.port2.close();
      framed?.();
    };
    channel.port2.postMessage(null);
  });
});

let framed: (() => void) | null = null;
window.benchFramed = () =>
  new Promise((resolve) => {
    const check = () => {
      if (!window.benchSamples.every((sample) => sample.frame !== null)) return;
      framed = null;
      resolve();
    };
    framed = check;
    check();
  });

const mountPoint = document.getElementById('app');
if (mountPoint === null) throw new Error('the benchmark page has no element with id "app"');
new App(mountPoint, catalog);
