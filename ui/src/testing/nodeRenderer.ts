// A renderer that builds plain objects instead of DOM nodes, so component tests run without a
// browser: they read texts and attributes and call the listeners bound to an element.
import { createRenderer, type Component } from 'vue';

export interface TestNode {
  tag: string;
  text: string;
  props: Record<string, unknown>;
  children: TestNode[];
  parent: TestNode | null;
}

function node(tag: string, text = ''): TestNode {
  return { tag, text, props: {}, children: [], parent: null };
}

const { createApp } = createRenderer<TestNode, TestNode>({
  createElement: (tag) => node(tag),
  createText: (text) => node('#text', text),
  createComment: (text) => node('#comment', text),
  setText: (n, text) => {
    n.text = text;
  },
  setElementText: (el, text) => {
    el.children = text ? [Object.assign(node('#text', text), { parent: el })] : [];
  },
  insert: (child, parent, anchor) => {
    child.parent?.children.splice(child.parent.children.indexOf(child), 1);
    const at = anchor ? parent.children.indexOf(anchor) : -1;
    parent.children.splice(at < 0 ? parent.children.length : at, 0, child);
    child.parent = parent;
  },
  remove: (child) => {
    child.parent?.children.splice(child.parent.children.indexOf(child), 1);
    child.parent = null;
  },
  patchProp: (el, key, _prev, next) => {
    if (next === null || next === undefined) delete el.props[key];
    else el.props[key] = next;
  },
  parentNode: (n) => n.parent,
  nextSibling: (n) => (n.parent ? (n.parent.children[n.parent.children.indexOf(n) + 1] ?? null) : null),
});

export function textOf(n: TestNode): string {
  return n.tag === '#text' ? n.text : n.children.map(textOf).join('');
}

export function findAll(root: TestNode, match: (n: TestNode) => boolean): TestNode[] {
  const found = match(root) ? [root] : [];
  return found.concat(...root.children.map((c) => findAll(c, match)));
}

export function byTestId(root: TestNode, id: string): TestNode {
  const [found] = findAll(root, (n) => n.props['data-test'] === id);
  if (!found) throw new Error(`no element with data-test="${id}"`);
  return found;
}

/** Mounts a component; `unmount` ends it. */
export function mountForTest(component: Component, props: Record<string, unknown> = {}) {
  const root = node('root');
  const app = createApp(component, props);
  app.mount(root);
  return { root, unmount: () => app.unmount() };
}
