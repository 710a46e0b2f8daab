import { useRef } from 'react';
import type { RelationOption } from '../../notion/types';

function sameOptions(a: RelationOption[] | undefined, b: RelationOption[] | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((option, i) => option.id === b[i].id && option.name === b[i].name);
}

/**
 * Relation options by property id and item id, kept as the same object while their content
 * stays: every change of any item renews the options, and a new map would draw every row again.
 */
export function useStableRelationMap(options: Record<string, RelationOption[] | undefined>) {
  const last = useRef<{
    options: Record<string, RelationOption[] | undefined>;
    map: Record<string, Record<string, RelationOption>>;
  }>();
  const previous = last.current;
  const keys = Object.keys(options);
  if (
    previous &&
    keys.length === Object.keys(previous.options).length &&
    keys.every((key) => sameOptions(options[key], previous.options[key]))
  ) {
    return previous.map;
  }
  const map: Record<string, Record<string, RelationOption>> = {};
  for (const key of keys)
    map[key] = Object.fromEntries((options[key] ?? []).map((option) => [option.id, option]));
  last.current = { options, map };
  return map;
}
