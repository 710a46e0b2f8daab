import { errorStatus, getApiConfig, isRequestError } from '../foundation/api';

type FailureKind =
  /** The request got no answer: the page is offline. */
  | 'network'
  /** The service is busy or a gateway failed: try again later. */
  | 'transient'
  /** 401 for the token in use: the user is signed out. */
  | 'signed-out'
  /** 401 for a token replaced meanwhile: send again with the current one. */
  | 'stale-token'
  /** The service refused the change for good. */
  | 'error';

const transientStatuses: ReadonlySet<number> = new Set([408, 429, 502, 503, 504]);

function authorizationOf(headers: unknown): unknown {
  if (!headers || typeof headers !== 'object') return undefined;
  const h = headers as { get?: (name: string) => unknown; [key: string]: unknown };
  if (typeof h.get === 'function') {
    const value = h.get('Authorization');
    if (value !== undefined && value !== null) return value;
  }
  for (const key of Object.keys(h)) if (key.toLowerCase() === 'authorization') return h[key];
  return undefined;
}

/** A 401 means "signed out" only for the token in use now, not for one replaced meanwhile. */
export function carriesCurrentToken(error: unknown): boolean {
  const sent = authorizationOf((error as { config?: { headers?: unknown } })?.config?.headers);
  return sent === authorizationOf(getApiConfig().headers);
}

export function failureKind(error: unknown): FailureKind {
  if (!isRequestError(error)) return 'error';
  const status = errorStatus(error);
  if (status === undefined) return 'network';
  if (status === 401) return carriesCurrentToken(error) ? 'signed-out' : 'stale-token';
  return transientStatuses.has(status) ? 'transient' : 'error';
}

/**
 * Whether the service may have done the work although no answer arrived: no answer at all, a
 * time-out or a gateway that gave up. A create in that state is looked for before it is sent again.
 */
export function mayHaveActed(error: unknown): boolean {
  if (!isRequestError(error)) return false;
  const status = errorStatus(error);
  return status === undefined || status === 408 || status === 502 || status === 504;
}

/** The wait a Retry-After header asks for, in milliseconds (seconds or an HTTP date). */
export function retryAfterMs(error: unknown, now: number): number | undefined {
  const headers = (error as { response?: { headers?: unknown } })?.response?.headers as
    { get?: (name: string) => unknown; [key: string]: unknown } | undefined;
  if (!headers) return undefined;
  const raw =
    typeof headers.get === 'function'
      ? headers.get('retry-after')
      : (headers['retry-after'] ?? headers['Retry-After']);
  if (raw === undefined || raw === null || raw === '') return undefined;
  const text = String(raw).trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, at - now);
}

const retryBaseMs = 2_000;
const retryMaxMs = 300_000;

/**
 * The wait before the next attempt: what the service asked for, in full, or else a delay that
 * doubles with each attempt up to `retryMaxMs`.
 */
export function retryWaitMs(attempts: number, retryAfter: number | undefined): number {
  const grown = Math.min(retryMaxMs, retryBaseMs * 2 ** Math.max(0, attempts - 1));
  return retryAfter === undefined ? grown : Math.max(retryAfter, Math.min(grown, retryMaxMs));
}
