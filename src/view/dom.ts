/** Small helpers for building the view through the document interface. */

/** A new element of kind `tag` with the class names `className` and, if given, `text` as its text. */
export function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * The indices of `values` (-1 entries aside) that form a longest strictly increasing run, in
 * ascending order: patience sorting, with a link from each value to the one before it.
 */
function longestIncreasing(values: readonly number[]): number[] {
  const tails: number[] = [];
  const before = new Int32Array(values.length);
  for (let i = 0; i < values.length; ++i) {
    const value = values[i];
    if (value < 0) continue;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (values[tails[middle]] < value) low = middle + 1;
      else high = middle;
    }
    before[i] = low > 0 ? tails[low - 1] : -1;
    tails[low] = i;
  }
  const run = new Array<number>(tails.length);
  for (let at = tails.length - 1, i = tails.at(-1) ?? -1; at >= 0; --at, i = before[i]) run[at] = i;
  return run;
}

/**
 * Makes the children of `container` exactly `nodes`, in order, touching only what changed: the
 * children that leave are removed, and of those that stay, the longest run already in order keeps
 * its place while the others move. A node that moves or comes in has its styles worked out again,
 * with everything inside it, so a search that reorders dozens of sections moves as few as it can.
 */
export function reconcile(container: Element, nodes: readonly Node[]): void {
  if (nodes.length === 0) {
    if (container.firstChild !== null) container.replaceChildren();
    return;
  }
  if (container.firstChild === null) {
    const fragment = document.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    container.appendChild(fragment);
    return;
  }
  // Most updates change nothing here, or only drop or add nodes around the ones that stay.
  let cursor: ChildNode | null = container.firstChild;
  let same = 0;
  while (same < nodes.length && cursor === nodes[same]) {
    cursor = cursor.nextSibling;
    ++same;
  }
  if (same === nodes.length && cursor === null) return;
  const at = new Map<Node, number>();
  for (let i = same; i < nodes.length; ++i) at.set(nodes[i], i);
  // Where each child that stays is wanted, in the children's order.
  const staying: ChildNode[] = [];
  const wantedAt: number[] = [];
  while (cursor !== null) {
    const next: ChildNode | null = cursor.nextSibling;
    const index = at.get(cursor);
    if (index === undefined) {
      cursor.remove();
    } else {
      staying.push(cursor);
      wantedAt.push(index);
    }
    cursor = next;
  }
  const kept = new Set<Node>();
  for (const i of longestIncreasing(wantedAt)) kept.add(staying[i]);
  // From the end: every node that is not kept goes right before the node that follows it.
  let following: Node | null = null;
  for (let i = nodes.length - 1; i >= same; --i) {
    const node = nodes[i];
    if (!kept.has(node) && (node.parentNode !== container || node.nextSibling !== following)) container.insertBefore(node, following);
    following = node;
  }
}
