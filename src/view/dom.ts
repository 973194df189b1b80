/** Small helpers for building the view through the document interface. */

/** A new element of kind `tag` with the class names `className` and, if given, `text` as its text. */
export function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * Makes the children of `container` exactly `nodes`, in order, touching only what changed.
 * The children before the cursor are always the nodes already placed, so a node that is still
 * a child lies at or after the cursor, and whatever lies between the cursor and it has left the
 * list. Every list this view shows keeps one order (search results keep the catalog's order),
 * so in practice nodes are only dropped or inserted, never moved.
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
  let cursor: ChildNode | null = container.firstChild;
  for (const node of nodes) {
    if (node === cursor) {
      cursor = cursor.nextSibling;
      continue;
    }
    if (node.parentNode === container) {
      while (cursor !== null && cursor !== node) {
        const next: ChildNode | null = cursor.nextSibling;
        cursor.remove();
        cursor = next;
      }
      cursor = node.nextSibling;
      continue;
    }
    container.insertBefore(node, cursor);
  }
  while (cursor !== null) {
    const next: ChildNode | null = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}
