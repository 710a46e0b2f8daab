// Stand-in of the Tovemark service: a real HTTP server on 127.0.0.1 that answers the page's
// "/api/" calls from a Notion-shaped dataset, with CORS for credentialed cross-origin calls,
// a request log, and faults a test can inject (error answers, dropped connections, answers
// held back until released). Tests in other processes steer it over "/__control/".
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { randomUUID } from 'node:crypto';
import { createDataset, type Dataset } from './fixtures/index';
import type { Json, JsonObject } from './fixtures/notionShapes';

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: Json | undefined;
  at: number;
}

export interface Fault {
  method?: string;
  /** The path the fault applies to: exact, or a prefix when it ends with "*". */
  path: string;
  /** Answer with this status (and `body`, default {message}). */
  status?: number;
  body?: Json;
  /** Close the connection without an answer. */
  drop?: boolean;
  /** Hold the answer back until `release()`; then answer normally (or with `status`). */
  hold?: boolean;
  /** Headers of the answer with `status` (such as Retry-After). */
  headers?: Record<string, string>;
  /** Delay the answer by this many milliseconds. */
  delayMs?: number;
  /** How many requests it applies to; unlimited when absent. */
  times?: number;
}

export interface ServiceOptions {
  /** Changes the fresh dataset before the server starts (and at every reset). */
  dataset?: (d: Dataset) => void;
  /** Extra endpoints, tried before the built-in ones. */
  routes?: Route[];
  port?: number;
}

export type Handler = (ctx: Ctx) => Json | Promise<Json>;
/** Method, path pattern (groups become `ctx.params`), handler answering the JSON body. */
export type Route = [method: string, pattern: RegExp, handler: Handler];

export interface Ctx {
  req: IncomingMessage;
  params: string[];
  query: Record<string, string>;
  body: any;
  data: Dataset;
}

/** Thrown by a handler to answer an error status with {message}. */
export class HttpError {
  constructor(
    public status: number,
    public message: string,
  ) {}
}

export class StandInService {
  data: Dataset;
  readonly log: LoggedRequest[] = [];
  private faults: Fault[] = [];
  private held: Array<() => void> = [];
  private cuts: Array<() => void> = [];
  private sockets = new Set<Socket>();
  private server: Server;
  private configure?: (d: Dataset) => void;
  private routes: Route[];
  port = 0;

  constructor(options: ServiceOptions = {}) {
    this.configure = options.dataset;
    this.routes = [...(options.routes ?? []), ...ROUTES];
    this.data = this.freshData();
    this.server = createServer((req, res) => void this.handle(req, res));
    this.server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
  }

  private freshData(): Dataset {
    const d = createDataset();
    this.configure?.(d);
    return d;
  }

  get listening(): boolean {
    return this.server.listening;
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async start(port = 0): Promise<this> {
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => resolve());
    });
    this.port = (this.server.address() as AddressInfo).port;
    return this;
  }

  async close(): Promise<void> {
    this.release();
    for (const s of this.sockets) s.destroy();
    await new Promise<void>((r) => this.server.close(() => r()));
  }

  /** Back to the fresh dataset, no faults, nothing held, an empty log. */
  reset(): void {
    this.release();
    this.faults = [];
    this.log.length = 0;
    this.data = this.freshData();
  }

  inject(fault: Fault): void {
    this.faults.push({ ...fault });
  }

  clearFaults(): void {
    this.faults = [];
  }

  /** Lets every held answer go. */
  release(): void {
    const held = this.held;
    this.held = [];
    this.cuts = [];
    for (const go of held) go();
  }

  /** Ends every held request without an answer, as a page that goes away does; none is carried out. */
  cutHeld(): void {
    const cuts = this.cuts;
    this.held = [];
    this.cuts = [];
    for (const cut of cuts) cut();
  }

  get heldCount(): number {
    return this.held.length;
  }

  requests(method?: string, path?: string): LoggedRequest[] {
    return this.log.filter((r) => (!method || r.method === method) && (!path || matchPath(path, r.path)));
  }

  private takeFault(method: string, path: string): Fault | undefined {
    const i = this.faults.findIndex(
      (f) => (!f.method || f.method.toUpperCase() === method) && matchPath(f.path, path),
    );
    if (i < 0) return undefined;
    const f = this.faults[i];
    if (f.times !== undefined) {
      f.times -= 1;
      if (f.times <= 0) this.faults.splice(i, 1);
    }
    return f;
  }

  private cors(req: IncomingMessage, res: ServerResponse): void {
    const origin = req.headers.origin;
    if (origin) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Access-Control-Allow-Credentials', 'true');
      res.setHeader('Vary', 'Origin');
    }
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = (req.method ?? 'GET').toUpperCase();
    this.cors(req, res);

    if (method === 'OPTIONS') {
      res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS');
      res.setHeader(
        'Access-Control-Allow-Headers',
        req.headers['access-control-request-headers'] ?? 'authorization, content-type',
      );
      res.setHeader('Access-Control-Max-Age', '600');
      res.writeHead(204).end();
      return;
    }

    const raw = await readBody(req);
    let body: Json | undefined;
    if (raw.length) {
      try {
        body = JSON.parse(raw.toString('utf8'));
      } catch {
        body = raw.toString('utf8');
      }
    }

    if (url.pathname.startsWith('/__control/')) {
      this.control(method, url.pathname.slice('/__control/'.length), body, res);
      return;
    }

    const query = Object.fromEntries(url.searchParams);
    this.log.push({
      method,
      path: url.pathname,
      query,
      headers: Object.fromEntries(Object.entries(req.headers).map(([k, v]) => [k, String(v)])),
      body,
      at: Date.now(),
    });

    const fault = this.takeFault(method, url.pathname);
    if (fault?.drop) {
      req.socket.destroy();
      return;
    }
    if (fault?.hold) {
      let cut = false;
      await new Promise<void>((go) => {
        this.held.push(go);
        this.cuts.push(() => {
          cut = true;
          req.socket.destroy();
          go();
        });
      });
      if (cut) return;
    }
    if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault?.status) {
      send(res, fault.status, fault.body ?? { message: `Injected ${fault.status}` }, fault.headers);
      return;
    }

    try {
      const result = await this.route(method, url.pathname, {
        req,
        params: [],
        query,
        body,
        data: this.data,
      });
      send(res, 200, result);
    } catch (e) {
      if (e instanceof HttpError) send(res, e.status, { message: e.message });
      else send(res, 500, { message: String(e) });
    }
  }

  private control(method: string, action: string, body: any, res: ServerResponse): void {
    switch (`${method} ${action}`) {
      case 'GET log':
        return send(res, 200, this.log as unknown as Json);
      case 'POST reset':
        this.reset();
        return send(res, 200, null);
      case 'POST fault':
        this.inject(body as Fault);
        return send(res, 200, null);
      case 'POST release':
        this.release();
        return send(res, 200, null);
      case 'GET data':
        return send(res, 200, this.data as unknown as Json);
      case 'POST data':
        Object.assign(this.data, body);
        return send(res, 200, null);
      default:
        return send(res, 404, { message: 'unknown control' });
    }
  }

  private async route(method: string, path: string, ctx: Ctx): Promise<Json> {
    if (!path.startsWith('/api/')) throw new HttpError(404, 'Not found');
    for (const [m, pattern, handler] of this.routes) {
      if (m !== method && !(m === 'GET' && method === 'HEAD')) continue;
      const match = pattern.exec(path);
      if (!match) continue;
      this.authorise(ctx);
      ctx.params = match.slice(1).map(decodeURIComponent);
      return handler(ctx);
    }
    throw new HttpError(404, 'Not found');
  }

  private authorise(ctx: Ctx): void {
    const auth = ctx.req.headers.authorization ?? '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    if (!ctx.data.tokens.includes(token)) throw new HttpError(401, 'Unauthorized');
  }
}

function matchPath(pattern: string, path: string): boolean {
  return pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

function send(res: ServerResponse, status: number, body: Json, headers: Record<string, string> = {}): void {
  const text = JSON.stringify(body ?? null);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function paged<T extends Json>(list: T[], size: number, cursor: string | undefined): JsonObject {
  const start = cursor ? Number(cursor) : 0;
  if (!Number.isInteger(start) || start < 0) throw new HttpError(400, 'Invalid start cursor');
  const results = list.slice(start, start + size);
  const next = start + size;
  const hasMore = next < list.length;
  return { object: 'list', results, next_cursor: hasMore ? String(next) : null, has_more: hasMore };
}

function needWorkspace(ctx: Ctx): string {
  const ws = ctx.query.workspaceId;
  if (!ws) throw new HttpError(400, 'workspaceId is required');
  return ws;
}

/** A database by its Notion id, written with or without dashes as Notion takes it. */
function findDatabase(ctx: Ctx, id: string) {
  const ws = needWorkspace(ctx);
  const plain = (text: string) => text.replace(/-/g, '').toLowerCase();
  const key = Object.keys(ctx.data.databases).find((k) => plain(k) === plain(id));
  const db = key === undefined ? undefined : ctx.data.databases[key];
  if (!db || db.workspaceId !== ws) throw new HttpError(404, `Could not find database with ID: ${id}.`);
  return db;
}

/**
 * The item's properties after a write, as Notion keeps them: a property may be named by its
 * id, and a value written without `id` and `type` (such as {checkbox: true}) takes them from
 * the schema; values of other properties stay.
 */
function asStored(database: JsonObject, current: JsonObject, written: Record<string, any>): JsonObject {
  const schema = (database.properties ?? {}) as Record<string, { id: string; type: string }>;
  const out: JsonObject = { ...current };
  for (const [key, value] of Object.entries(written)) {
    const name = key in schema ? key : (Object.keys(schema).find((n) => schema[n].id === key) ?? key);
    const known = schema[name] ? { id: schema[name].id, type: schema[name].type } : {};
    out[name] = { ...(current[name] as JsonObject | undefined), ...known, ...value };
  }
  return out;
}

/** Properties of a write, with people given as bare {id} filled in from the user list. */
function fillPeople(ctx: Ctx, properties: Record<string, any> = {}): Record<string, any> {
  const out: Record<string, any> = {};
  for (const [name, value] of Object.entries(properties)) {
    if (value && value.type === 'people' && Array.isArray(value.people)) {
      out[name] = {
        ...value,
        people: value.people.map(
          (p: { id: string }) => ctx.data.users.find((u) => u.id === p.id) ?? { object: 'user', id: p.id },
        ),
      };
    } else {
      out[name] = value;
    }
  }
  return out;
}

const ROUTES: Route[] = [
  ['GET', /^\/api\/user\/profile$/, (c) => c.data.profile],
  ['GET', /^\/api\/user\/settings$/, (c) => c.data.settings],
  [
    'PATCH',
    /^\/api\/user\/settings$/,
    (c) => {
      c.data.settings = { ...c.data.settings, ...(c.body ?? {}) };
      return c.data.settings;
    },
  ],
  ['GET', /^\/api\/connected$/, (c) => c.data.connected],
  [
    'POST',
    /^\/api\/connected$/,
    (c) => {
      const blocks: JsonObject[] = Array.isArray(c.body?.blocks) ? c.body.blocks : [];
      if (!blocks.length) throw new HttpError(400, 'blocks are required');
      const created: JsonObject[] = blocks.map((b) => ({ ...b, _id: randomUUID() }));
      // One connection per list: connecting a connected list again replaces its connection.
      for (const block of created) {
        const i = c.data.connected.findIndex((b) => b.blockId === block.blockId);
        if (i < 0) c.data.connected.push(block);
        else c.data.connected[i] = block;
      }
      return created;
    },
  ],
  [
    'GET',
    /^\/api\/connected\/notion$/,
    (c) => {
      const ws = needWorkspace(c);
      return {
        object: 'list',
        results: Object.values(c.data.databases)
          .filter((d) => d.workspaceId === ws)
          .map((d) => d.database),
        next_cursor: null,
        has_more: false,
      };
    },
  ],
  [
    'GET',
    /^\/api\/connected\/notion\/user$/,
    (c) => {
      needWorkspace(c);
      return paged(c.data.users, c.data.userPageSize, c.query.startCursor);
    },
  ],
  [
    'GET',
    /^\/api\/connected\/notion\/([^/]+)$/,
    (c) => ({ ...findDatabase(c, c.params[0]).database, request_id: randomUUID() }),
  ],
  [
    'GET',
    /^\/api\/connected\/notion\/([^/]+)\/item$/,
    (c) => {
      const db = findDatabase(c, c.params[0]);
      const live = db.items.filter((p) => !p.in_trash);
      return { ...paged(live, c.data.itemPageSize, c.query.startCursor), request_id: randomUUID() };
    },
  ],
  [
    'POST',
    /^\/api\/connected\/notion\/([^/]+)\/item$/,
    (c) => {
      const db = findDatabase(c, c.params[0]);
      const now = new Date().toISOString();
      const created: JsonObject = {
        object: 'page',
        id: randomUUID(),
        created_time: now,
        last_edited_time: now,
        created_by: { object: 'user', id: 'user-1' },
        last_edited_by: { object: 'user', id: 'user-1' },
        cover: c.body?.cover ?? null,
        icon: c.body?.icon ?? null,
        parent: { type: 'database_id', database_id: db.database.id },
        archived: false,
        in_trash: false,
        properties: asStored(db.database, {}, fillPeople(c, c.body?.properties)),
        url: '',
        public_url: null,
      };
      created.url = `https://www.notion.so/${String(created.id).replace(/-/g, '')}`;
      db.items.push(created);
      return created;
    },
  ],
  [
    'PATCH',
    /^\/api\/connected\/notion\/([^/]+)\/item\/([^/]+)$/,
    (c) => {
      const db = findDatabase(c, c.params[0]);
      const item = db.items.find((p) => p.id === c.params[1]);
      if (!item) throw new HttpError(404, `Could not find page with ID: ${c.params[1]}.`);
      const { properties, ...rest } = c.body ?? {};
      Object.assign(item, rest, {
        properties: asStored(db.database, item.properties as JsonObject, fillPeople(c, properties)),
        last_edited_time: new Date().toISOString(),
      });
      if (rest.in_trash === true) item.archived = true;
      return item;
    },
  ],
  [
    'PATCH',
    /^\/api\/connected\/([^/]+)$/,
    (c) => {
      const block = c.data.connected.find((b) => b.blockId === c.params[0]);
      if (!block) throw new HttpError(404, 'Connected block not found');
      Object.assign(block, c.body ?? {});
      return block;
    },
  ],
  [
    'DELETE',
    /^\/api\/connected\/([^/]+)$/,
    (c) => {
      const i = c.data.connected.findIndex((b) => b.blockId === c.params[0]);
      if (i < 0) throw new HttpError(404, 'Connected block not found');
      c.data.connected.splice(i, 1);
      return { ok: true };
    },
  ],
];

export async function startService(options: ServiceOptions = {}): Promise<StandInService> {
  return new StandInService(options).start(options.port ?? 0);
}

/** Steers a stand-in service that runs in another process. */
export class ServiceControl {
  constructor(readonly url: string) {}
  private async call(method: string, action: string, body?: unknown): Promise<any> {
    const res = await fetch(`${this.url}/__control/${action}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  }
  reset = () => this.call('POST', 'reset');
  inject = (fault: Fault) => this.call('POST', 'fault', fault);
  release = () => this.call('POST', 'release');
  log = (): Promise<LoggedRequest[]> => this.call('GET', 'log');
  data = (): Promise<Dataset> => this.call('GET', 'data');
  setData = (patch: Partial<Dataset>) => this.call('POST', 'data', patch);
}
