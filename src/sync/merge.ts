/** Keys under which Notion property values hold lists: a patch replaces such a list whole. */
export const arrayPropertyTypes: ReadonlySet<string> = new Set([
  'multi_select',
  'files',
  'title',
  'rich_text',
  'people',
  'relation',
  'array',
]);

type Obj = Record<string, unknown>;

function isPlainObject(value: unknown): value is Obj {
  if (value === null || typeof value !== 'object') return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// Keys come from stored and received JSON; "__proto__" must stay data, never a prototype.
function put(target: Obj | unknown[], key: string | number, value: unknown): void {
  if (key === '__proto__') {
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    (target as Obj)[key as string] = value;
  }
}

type ArrayRule = (key: string) => boolean;

function mergeValue(existing: unknown, patch: unknown, key: string, replaceArray: ArrayRule): unknown {
  if (patch === undefined) return existing;
  if (Array.isArray(patch) || Array.isArray(existing)) {
    if (Array.isArray(patch) && Array.isArray(existing) && !replaceArray(key)) {
      return mergeArrays(existing, patch, replaceArray);
    }
    return structuredClone(patch);
  }
  if (isPlainObject(patch)) {
    if (isPlainObject(existing)) return mergeInto({ ...existing }, patch, replaceArray);
    return structuredClone(patch);
  }
  return patch;
}

function mergeArrays(existing: unknown[], patch: unknown[], replaceArray: ArrayRule): unknown[] {
  const out = existing.slice();
  patch.forEach((value, index) => {
    put(out, index, mergeValue(out[index], value, String(index), replaceArray));
  });
  return out;
}

// `target` is a fresh copy owned by the merge; nested values reached from it are copied before they change.
function mergeInto(target: Obj, patch: Obj, replaceArray: ArrayRule): Obj {
  for (const key of Object.keys(patch)) {
    const value = patch[key];
    if (value === undefined) continue;
    put(target, key, mergeValue(target[key], value, key, replaceArray));
  }
  return target;
}

function mergePatch<T extends object>(
  base: T | undefined | null,
  patch: object | undefined | null,
  replaceArray: ArrayRule,
): T {
  const copy: Obj = {};
  const source = (base ?? {}) as Obj;
  const changes = (patch ?? {}) as Obj;
  // Copy-on-write: every object on the way to a changed value is copied, so nothing of `base`
  // is changed and untouched branches are shared.
  for (const key of Object.keys(source)) put(copy, key, source[key]);
  return mergeInto(copy, changes, replaceArray) as T;
}

/** Lays a partial connected list over another; arrays are replaced whole. */
export function mergeBlockPatch<T extends object>(
  base: T | undefined | null,
  patch: object | undefined | null,
): T {
  return mergePatch(base, patch, () => true);
}

/** Lays a partial item over another; only the list-valued property types are replaced whole. */
export function mergePagePatch<T extends object>(
  base: T | undefined | null,
  patch: object | undefined | null,
): T {
  return mergePatch(base, patch, (key) => arrayPropertyTypes.has(key));
}
