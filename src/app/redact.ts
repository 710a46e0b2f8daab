// Removes secrets from what the error capture hands to the shell: Authorization headers,
// the bearer token wherever it appears, and the `code` parameter of sign-in links.

export const FILTERED = '[Filtered]';

// `code=` after "?", "&" or "#", plain or percent-encoded; the value runs to the next
// parameter (a percent escape of "&" or "#" included).
const CODE_PARAM = /((?:[?&#]|%3F|%26|%23)code(?:=|%3D))(?:[^&#\s"'<>%]|%(?!26|23)[0-9A-Fa-f]{2})*/gi;
const BEARER = /(Bearer\s+)[^\s"',]+/g;

function redactText(text: string, secrets: string[]): string {
  let out = text.replace(CODE_PARAM, `$1${FILTERED}`).replace(BEARER, `$1${FILTERED}`);
  for (const s of secrets) if (s) out = out.split(s).join(FILTERED);
  return out;
}

const isAuthorization = (key: string) => key.toLowerCase() === 'authorization';

/** A copy of `value` without secrets. `secrets` are texts to blank wherever they occur. */
export function redact<T>(value: T, secrets: string[] = []): T {
  const usable = secrets.filter((s) => typeof s === 'string' && s.length >= 4 && s !== 'null');
  const seen = new WeakMap<object, unknown>();
  const walk = (v: unknown, depth: number): unknown => {
    if (typeof v === 'string') return redactText(v, usable);
    if (v === null || typeof v !== 'object') return v;
    if (seen.has(v)) return seen.get(v);
    if (depth > 12) return '[Depth]';
    if (Array.isArray(v)) {
      // A header list of [name, value] pairs.
      if (v.length === 2 && typeof v[0] === 'string' && isAuthorization(v[0])) return [v[0], FILTERED];
      const arr: unknown[] = [];
      seen.set(v, arr);
      for (const item of v) arr.push(walk(item, depth + 1));
      return arr;
    }
    if (v instanceof Date) return v;
    // Errors and other class instances (request errors, header objects) become plain records,
    // so nothing reaches the shell that was not walked.
    let source: object = v;
    if (v instanceof Error) {
      source = { ...v, name: v.name, message: v.message, stack: v.stack };
    } else if (!isPlain(v) && typeof (v as { toJSON?: unknown }).toJSON === 'function') {
      const json = (v as { toJSON: () => unknown }).toJSON();
      if (json === null || typeof json !== 'object') return walk(json, depth + 1);
      source = json;
    }
    const out: Record<string, unknown> = {};
    seen.set(v, out);
    for (const [k, item] of Object.entries(source)) {
      if (typeof item === 'function') continue;
      out[k] = isAuthorization(k) && item != null ? FILTERED : walk(item, depth + 1);
    }
    return out;
  };
  return walk(value, 0) as T;
}

function isPlain(v: object): boolean {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}
