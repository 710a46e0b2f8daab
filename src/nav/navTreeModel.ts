// The navigation tree, derived from the navigation list and the connected lists: one level of
// groups, each holding lists. Never stored; built again whenever an input changes.
import { completeNavListWith, type NavEntry } from './navList';

export interface NavListNode {
  id: string;
  title: string;
  icon?: unknown;
  color?: string;
}

export interface NavGroupNode {
  id: string;
  type: 'group';
  title?: string;
  parentId?: string | null;
  children?: NavListNode[];
}

export type NavTreeNode = NavListNode | NavGroupNode;

export function isGroupNode(node: NavTreeNode): node is NavGroupNode {
  return (node as NavGroupNode).type === 'group';
}

/** The parts of a Notion database the tree reads. */
export interface NavDatabase {
  id?: string;
  title?: ReadonlyArray<{ plain_text?: string }>;
  icon?: unknown;
}

/** The parts of a connected list the tree reads. */
export interface NavBlock {
  config?: {
    display?: { title?: { content?: string }; theme?: { color?: string } };
  };
}

export interface NavTreeInputs {
  navList: readonly NavEntry[];
  blockIdList: readonly string[];
  blockMap: Readonly<Record<string, NavBlock | undefined>>;
  databaseInfoMap: Readonly<Record<string, NavDatabase | undefined>>;
}

const TOP = '';

function titleOf(db: NavDatabase): string {
  return (db.title ?? []).map((t) => t.plain_text ?? '').join('');
}

export function buildNavTree({
  navList,
  blockIdList,
  blockMap,
  databaseInfoMap,
}: NavTreeInputs): NavTreeNode[] {
  if (Object.keys(databaseInfoMap).length === 0) return [];

  const levels = new Map<string, string[]>();
  const addToLevel = (level: string, id: string) => {
    const ids = levels.get(level);
    if (ids) ids.push(id);
    else levels.set(level, [id]);
  };
  const listed = new Set<string>();
  for (const entry of navList) {
    addToLevel(entry.parentId || TOP, entry.id);
    listed.add(entry.id);
  }
  for (const id of blockIdList) if (!listed.has(id)) addToLevel(TOP, id);

  const placed = new Set<string>();
  const listNode = (id: string): NavListNode | undefined => {
    const db = databaseInfoMap[id];
    if (!db) return undefined;
    placed.add(id);
    const display = blockMap[id]?.config?.display;
    // The block id is the database id without dashes.
    const node: NavListNode = {
      id,
      title: display?.title?.content || titleOf(db),
    };
    if (db.icon) node.icon = db.icon;
    if (display?.theme?.color) node.color = display.theme.color;
    return node;
  };

  const entries = new Map<string, NavEntry>();
  for (const entry of completeNavListWith(navList, blockIdList)) {
    if (!entries.has(entry.id)) entries.set(entry.id, entry);
  }

  const tree: NavTreeNode[] = [];
  for (const id of levels.get(TOP) ?? []) {
    const entry = entries.get(id);
    if (entry?.type === 'group') {
      const group: NavGroupNode = { id: entry.id, type: 'group', title: entry.title };
      if (entry.parentId) group.parentId = entry.parentId;
      const childIds = levels.get(entry.id);
      if (childIds) {
        group.children = childIds.map(listNode).filter((n): n is NavListNode => n !== undefined);
      }
      tree.push(group);
    } else {
      const node = listNode(id);
      if (node) tree.push(node);
    }
  }
  for (const id of blockIdList) {
    if (placed.has(id)) continue;
    const node = listNode(id);
    if (node) tree.push(node);
  }
  return tree;
}
