// An in-process stand-in of the service's list and item endpoints, plugged in as the HTTP
// client's adapter. It records every request and can fail, drop or hold back the next ones.
import { AxiosError, AxiosHeaders, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';

export interface LoggedRequest {
  method: string;
  url: string;
  params: Record<string, string>;
  body: any;
  authorization: string | undefined;
}

export type Fault =
  /** An error answer; with `acted` the service did the work first (a gateway gave up on the answer). */
  | { kind: 'status'; status: number; retryAfter?: string; acted?: boolean }
  /** The connection breaks before the service reads the request. */
  | { kind: 'drop' }
  /** The service does the work and the answer is lost. */
  | { kind: 'lose-answer' }
  /** The request waits in the network until `release`; with `acted` the service has done the work. */
  | { kind: 'hold'; acted?: boolean }
  /** The answer is 401, and by the time it arrives the page uses another token. */
  | { kind: 'stale-401'; onAnswer: () => void };

interface Held {
  release: () => void;
  dead: boolean;
}

type Obj = Record<string, any>;

export class FakeService {
  blocks: Obj[] = [];
  items = new Map<string, Obj[]>();
  trashed = new Map<string, Obj[]>();
  log: LoggedRequest[] = [];
  faults: Fault[] = [];
  held: Held[] = [];
  token = 't1';
  reachable = true;
  pageSize = 3;
  sawLocalId = false;
  private next = 1;

  newId(prefix: string): string {
    return `${prefix}${String(this.next++).padStart(6, '0')}`;
  }

  /** Ends every held request without an answer, as a page reload does; they are never read. */
  cutHeld(): void {
    for (const h of this.held) h.dead = true;
    this.held = [];
  }

  release(): void {
    const held = this.held;
    this.held = [];
    for (const h of held) h.release();
  }

  adapter = async (config: InternalAxiosRequestConfig): Promise<AxiosResponse> => {
    const method = (config.method ?? 'get').toLowerCase();
    const url = config.url ?? '';
    const body = typeof config.data === 'string' && config.data ? JSON.parse(config.data) : config.data;
    const headers = AxiosHeaders.from(config.headers as never);
    const entry: LoggedRequest = {
      method,
      url,
      params: { ...(config.params ?? {}) },
      body,
      authorization: headers.get('Authorization') as string | undefined,
    };
    if (/R-/.test(url) || /"R-/.test(JSON.stringify(body ?? null))) this.sawLocalId = true;
    const networkError = () => new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {});
    if (!this.reachable) throw networkError();
    const fault = this.faults.shift();
    const answer = (status: number, data: unknown, extra: Record<string, string> = {}): AxiosResponse => {
      const response: AxiosResponse = {
        data,
        status,
        statusText: String(status),
        headers: extra,
        config,
        request: {},
      };
      if (status >= 400) {
        throw new AxiosError(
          `Request failed with status code ${status}`,
          AxiosError.ERR_BAD_RESPONSE,
          config,
          {},
          response,
        );
      }
      return response;
    };
    if (fault?.kind === 'drop') throw networkError();
    let result: [number, unknown] | undefined;
    const acts = (fault?.kind === 'hold' || fault?.kind === 'status') && fault.acted;
    if (acts) {
      this.log.push(entry);
      result =
        entry.authorization === `Bearer ${this.token}`
          ? this.route(method, url, entry.params, body)
          : [401, { message: 'unauthorized' }];
    }
    if (fault?.kind === 'hold') {
      const held: Held = { dead: false, release: () => {} };
      await new Promise<void>((resolve) => {
        held.release = resolve;
        this.held.push(held);
      });
      if (held.dead) await new Promise(() => {});
      if (!this.reachable) throw networkError();
    }
    if (!acts) this.log.push(entry);
    if (fault?.kind === 'status')
      return answer(
        fault.status,
        { message: 'fault' },
        fault.retryAfter ? { 'retry-after': fault.retryAfter } : {},
      );
    if (fault?.kind === 'stale-401') {
      fault.onAnswer();
      return answer(401, { message: 'unauthorized' });
    }
    if (result) return answer(result[0], result[1]);
    if (entry.authorization !== `Bearer ${this.token}`) return answer(401, { message: 'unauthorized' });
    result = this.route(method, url, entry.params, body);
    if (fault?.kind === 'lose-answer') throw networkError();
    return answer(result[0], result[1]);
  };

  private route(method: string, url: string, params: Record<string, string>, body: any): [number, unknown] {
    const path = url.split('?')[0];
    let m: RegExpMatchArray | null;
    if (path === '/api/connected') {
      if (method === 'get') return [200, structuredClone(this.blocks)];
      if (method === 'post') {
        const created = (body?.blocks ?? []).map((b: Obj) => {
          const block = { ...structuredClone(b), _id: this.newId('svc-') };
          this.blocks = [...this.blocks.filter((x) => x.blockId !== b.blockId), block];
          return block;
        });
        return [200, structuredClone(created)];
      }
    }
    if ((m = path.match(/^\/api\/connected\/([^/]+)$/))) {
      const id = decodeURIComponent(m[1]);
      const block = this.blocks.find((b) => b.blockId === id);
      if (method === 'delete') {
        this.blocks = this.blocks.filter((b) => b.blockId !== id);
        return [200, {}];
      }
      if (method === 'patch') {
        if (!block) return [404, { message: 'not found' }];
        const { _id, ...rest } = body ?? {};
        Object.assign(block, structuredClone(rest));
        return [200, structuredClone(block)];
      }
    }
    if ((m = path.match(/^\/api\/connected\/notion\/([^/]+)\/item$/))) {
      const db = decodeURIComponent(m[1]);
      const list = this.items.get(db) ?? [];
      if (method === 'get') {
        const start = params.startCursor ? Number(params.startCursor) : 0;
        const results = list.slice(start, start + this.pageSize);
        const more = start + this.pageSize < list.length;
        return [
          200,
          {
            results: structuredClone(results),
            next_cursor: more ? String(start + this.pageSize) : null,
            has_more: more,
          },
        ];
      }
      if (method === 'post') {
        const page = {
          id: this.newId('p-'),
          url: 'https://notion.test/p',
          created_time: new Date().toISOString(),
          properties: structuredClone(body?.properties ?? {}),
        };
        this.items.set(db, [page, ...list]);
        return [200, structuredClone(page)];
      }
    }
    if ((m = path.match(/^\/api\/connected\/notion\/([^/]+)\/item\/([^/]+)$/)) && method === 'patch') {
      const db = decodeURIComponent(m[1]);
      const id = decodeURIComponent(m[2]);
      const list = this.items.get(db) ?? [];
      const page = list.find((p) => p.id === id);
      if (!page && body?.in_trash && this.trashed.get(db)?.some((p) => p.id === id)) return [200, {}];
      if (!page) return [404, { message: 'not found' }];
      if (body?.in_trash) {
        this.items.set(
          db,
          list.filter((p) => p.id !== id),
        );
        this.trashed.set(db, [...(this.trashed.get(db) ?? []), page]);
        return [200, structuredClone(page)];
      }
      for (const [key, value] of Object.entries(body?.properties ?? {})) {
        page.properties[key] = { ...page.properties[key], ...structuredClone(value as Obj) };
      }
      return [200, structuredClone(page)];
    }
    return [404, { message: 'no route' }];
  }
}
