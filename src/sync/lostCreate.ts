// A create whose answer was lost may have been made on the service. Before it is sent again,
// the items of its list are searched for the one it made: created since it was sent, with the
// title and values it sent.
import type { SyncPage } from './types';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- loose Notion JSON, read defensively
type Obj = Record<string, any>;

/** Notion rounds creation times to the minute, and the two clocks differ a little. */
const createdTimeSlackMs = 5 * 60_000;

const text = (parts: unknown): string =>
  (Array.isArray(parts) ? parts : []).map((p: Obj) => p?.plain_text ?? p?.text?.content ?? '').join('');
const ids = (list: unknown): string[] =>
  (Array.isArray(list) ? list : [])
    .map((x: Obj) => x?.id)
    .filter((x) => typeof x === 'string')
    .sort();
const names = (list: unknown): string[] =>
  (Array.isArray(list) ? list : []).map((x: Obj) => x?.name ?? x?.id).sort();

/** What of a property value identifies it, in a form the sent value and the service's answer share; undefined when unknown. */
function valueEssence(value: unknown): unknown {
  if (!value || typeof value !== 'object') return undefined;
  const v = value as Obj;
  if (Array.isArray(v.title)) return text(v.title);
  if (Array.isArray(v.rich_text)) return text(v.rich_text);
  if ('checkbox' in v) return !!v.checkbox;
  if ('number' in v) return v.number ?? null;
  if ('select' in v) return v.select ? (v.select.name ?? v.select.id) : null;
  if ('status' in v) return v.status ? (v.status.name ?? v.status.id) : null;
  if (Array.isArray(v.multi_select)) return names(v.multi_select);
  if (Array.isArray(v.relation)) return ids(v.relation);
  if (Array.isArray(v.people)) return ids(v.people);
  if ('date' in v) return v.date ? `${v.date.start ?? ''}/${v.date.end ?? ''}` : null;
  for (const key of ['url', 'email', 'phone_number']) if (key in v) return v[key] ?? null;
  return undefined;
}

function propertyOf(page: Obj, key: string, sent: Obj): unknown {
  const properties = (page.properties ?? {}) as Obj;
  if (Object.prototype.hasOwnProperty.call(properties, key)) return properties[key];
  const byId = Object.values(properties).find(
    (p: Obj) => p && (p.id === key || (sent?.id && p.id === sent.id)),
  );
  return byId;
}

function sameValues(page: Obj, sent: Obj): boolean {
  const properties = (sent.properties ?? {}) as Obj;
  let compared = 0;
  for (const [key, value] of Object.entries(properties)) {
    const want = valueEssence(value);
    if (want === undefined) continue;
    const have = valueEssence(propertyOf(page, key, value as Obj));
    // A value the service left empty may be absent from its answer.
    const empty = want === '' || want === false || want === null || (Array.isArray(want) && !want.length);
    if (have === undefined ? !empty : JSON.stringify(have) !== JSON.stringify(want)) return false;
    compared += 1;
  }
  return compared > 0 || !Object.keys(properties).length;
}

function createdAt(page: Obj): number | undefined {
  const t = typeof page.created_time === 'string' ? Date.parse(page.created_time) : NaN;
  return Number.isNaN(t) ? undefined : t;
}

/**
 * The item a lost create made, or nothing: among `items`, those not `claimed` by another item
 * made here, created no earlier than `sentAt` (less the slack), with the sent values. Of several,
 * the first made.
 */
export function findMadeItem<P extends SyncPage>(
  items: readonly P[],
  sent: Obj,
  sentAt: number,
  claimed: ReadonlySet<string>,
): P | undefined {
  const found = items
    .filter((p) => p && typeof p.id === 'string' && !claimed.has(p.id))
    .filter((p) => {
      const at = createdAt(p as Obj);
      return at !== undefined && at >= sentAt - createdTimeSlackMs;
    })
    .filter((p) => sameValues(p as Obj, sent));
  found.sort((a, b) => (createdAt(a as Obj) ?? 0) - (createdAt(b as Obj) ?? 0));
  return found[0];
}
