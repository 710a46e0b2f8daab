/**
 * Deep equality of JSON data (plain objects, arrays and primitives), key order aside.
 * Several times faster than a general deep comparison on large item lists.
 */
export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) {
    return a !== a && b !== b; // NaN equals NaN
  }
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!jsonEqual(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    if (!jsonEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

// Answers found equal to a stored item, so that the same answer handed in again (each page
// of a fetch repeats the items before it) is not compared a second time.
const knownEqual = new WeakMap<object, object>();

/** Whether a new item has the same content as the stored one. */
export function sameItem(stored: object | undefined, item: object): boolean {
  if (stored === undefined) return false;
  if (stored === item || knownEqual.get(item) === stored) return true;
  if (!jsonEqual(stored, item)) return false;
  knownEqual.set(item, stored);
  return true;
}
