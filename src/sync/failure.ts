import { errorStatus, isRequestError } from '../foundation/api';

export type FailureKind =
  /** The request got no answer: the page is offline. */
  | 'network'
  /** The service is busy or a gateway failed: try again later. */
  | 'transient'
  | 'error';

export const transientStatuses: ReadonlySet<number> = new Set([408, 429, 502, 503, 504]);

export function failureKind(error: unknown): FailureKind {
  if (!isRequestError(error)) return 'error';
  const status = errorStatus(error);
  if (status === undefined) return 'network';
  return transientStatuses.has(status) ? 'transient' : 'error';
}

/** The wait a Retry-After header asks for, in milliseconds (seconds or an HTTP date). */
export function retryAfterMs(error: unknown, now: number): number | undefined {
  const headers = (error as { response?: { headers?: unknown } })?.response?.headers as
    | { get?: (name: string) => unknown; [key: string]: unknown }
    | undefined;
  if (!headers) return undefined;
  const raw = typeof headers.get === 'function' ? headers.get('retry-after') : headers['retry-after'] ?? headers['Retry-After'];
  if (raw === undefined || raw === null || raw === '') return undefined;
  const text = String(raw).trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, at - now);
}

export const retryBaseMs = 2_000;
export const retryMaxMs = 300_000;

/**
 * Actions the service asked to send again later. In memory only: after a reload they go at once.
 */
export class RetryDelays {
  private byId = new Map<string, { attempts: number; notBefore: number }>();

  delay(ids: readonly string[], now: number, retryAfter: number | undefined): number {
    let wait = 0;
    for (const id of ids) {
      const attempts = (this.byId.get(id)?.attempts ?? 0) + 1;
      const grown = Math.min(retryMaxMs, retryBaseMs * 2 ** (attempts - 1));
      const ms = Math.min(retryMaxMs, Math.max(grown, retryAfter ?? 0));
      this.byId.set(id, { attempts, notBefore: now + ms });
      wait = Math.max(wait, ms);
    }
    return wait;
  }

  isDelayed(id: string, now: number): boolean {
    const entry = this.byId.get(id);
    return !!entry && entry.notBefore > now;
  }

  clear(ids: readonly string[]): void {
    for (const id of ids) this.byId.delete(id);
  }
}
