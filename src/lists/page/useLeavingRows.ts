import { useCallback, useMemo, useReducer, useRef } from 'react';
import type { ChecklistRow } from '../types';

export interface RowEntry {
  key: string;
  row: ChecklistRow;
  leaving: boolean;
}

export interface DrawnRow extends RowEntry {
  y: number;
  h: number;
  /** The index in the list. */
  i: number;
}

/**
 * The shown rows, with the rows that left the list kept in place until their exit has run, and
 * the keys of the shown rows. A row keeps its key and entry while it stays the same object.
 */
export function useLeavingRows(rows: ChecklistRow[], keyOf: (row: ChecklistRow) => string) {
  const previous = useRef<{
    rows: ChecklistRow[];
    keyOf: (row: ChecklistRow) => string;
    keys: ReadonlySet<string>;
  }>();
  const leaving = useRef(new Map<string, { row: ChecklistRow; index: number }>());
  const [version, redraw] = useReducer((n: number) => n + 1, 0);
  if (previous.current?.rows !== rows || previous.current.keyOf !== keyOf) {
    const keys = new Set<string>();
    for (const row of rows) keys.add(keyOf(row));
    previous.current?.rows.forEach((row, index) => {
      const key = keyOf(row);
      if (!keys.has(key)) leaving.current.set(key, { row, index });
    });
    for (const key of [...leaving.current.keys()]) if (keys.has(key)) leaving.current.delete(key);
    previous.current = { rows, keyOf, keys };
  }
  const keys = previous.current.keys;
  const onLeft = useCallback((key: string) => {
    if (leaving.current.delete(key)) redraw();
  }, []);
  const made = useRef<{ keyOf: typeof keyOf; entries: WeakMap<ChecklistRow, RowEntry> }>();
  if (made.current?.keyOf !== keyOf) made.current = { keyOf, entries: new WeakMap() };
  const { entries } = made.current;
  const all = useMemo(() => {
    const list: RowEntry[] = rows.map((row) => {
      let entry = entries.get(row);
      if (!entry) {
        entry = { key: keyOf(row), row, leaving: false };
        entries.set(row, entry);
      }
      return entry;
    });
    if (leaving.current.size === 0) return list;
    const sorted = [...leaving.current.entries()].sort((a, b) => a[1].index - b[1].index);
    for (const [key, { row, index }] of sorted)
      list.splice(Math.min(index, list.length), 0, { key, row, leaving: true });
    return list;
    // `version` stands for the leaving rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, keyOf, entries, version]);
  return { all, keys, onLeft };
}
