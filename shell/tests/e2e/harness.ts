// The real program under the display of scripts/e2e.sh: profiles, app runs, the window, real
// pointer and keyboard input (xdotool) and screenshots (ImageMagick's import); and the page
// shell, the same program driven line by line with functions run in its page.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach } from 'vitest';

export const exe = resolve(process.env.E2E_SHELL ?? 'shell/build/tovemark_e2e');
export const pageShellExe = resolve(process.env.E2E_PAGE_SHELL ?? 'shell/build/page_shell');
export const servicePort = Number(process.env.E2E_SERVICE_PORT ?? 18999);
const shots = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts/e2e');

/**
 * Runs one X tool (xdotool, ImageMagick's import) and answers its result. Bounded: a screen
 * grab that stalls holds the whole display, and ending it lets the display and the poll go on.
 */
export function xTool(tool: 'xdotool' | 'import', args: string[], env: NodeJS.ProcessEnv) {
  return spawnSync(tool, args, { env, encoding: 'utf8', timeout: 10_000, killSignal: 'SIGKILL' });
}

/** Polls `probe` until it gives a truthy value; fails with `what` after the time-out. */
export async function until<T>(
  what: string,
  probe: () => T | undefined | null | false,
  timeoutMs = 30_000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Waits until the picture of `window` (the whole screen by default) stays the same between two looks: rows done moving and fading. */
export async function stillScreen(env: NodeJS.ProcessEnv, window = 'root'): Promise<void> {
  const picture = () => screenInfo(env, window, '%#');
  let last = picture();
  await until(
    'the screen to stay still',
    () => {
      const now = picture();
      const same = now === last;
      last = now;
      return same;
    },
    30_000,
  );
}

/** A fresh home of one user: the program's data, profile and single-instance folders under it. */
export function newProfile(name: string): NodeJS.ProcessEnv {
  const home = mkdtempSync(join(process.env.HOME ?? '/tmp', `${name}-`));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

/** Every file below `dir`, recursively. */
export function filesBelow(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    const st = statSync(path, { throwIfNoEntry: false });
    if (!st) return [];
    return st.isDirectory() ? filesBelow(path) : st.isFile() ? [path] : [];
  });
}

/** Whether the file holds the text in UTF-8 or UTF-16 (as the web view's storage keeps texts). */
export const fileHolds = (path: string, text: string) => {
  try {
    const bytes = readFileSync(path);
    return bytes.includes(text) || bytes.includes(Buffer.from(text, 'utf16le'));
  } catch {
    return false;
  }
};

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A window's frame-less position and size as the X server reports them. */
export function windowGeometry(env: NodeJS.ProcessEnv, window: string): Geometry {
  const out = xTool('xdotool', ['getwindowgeometry', '--shell', window], env).stdout;
  const get = (k: string) => Number(out.match(new RegExp(`^${k}=(-?\\d+)$`, 'm'))?.[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

/**
 * ImageMagick's `format` text of what the screen shows where `window` is ('root': the whole
 * screen). Always read from the root window: asked for a window that something covers, import
 * raises it while it holds the display, and waits for good for the window manager it holds.
 */
function screenInfo(env: NodeJS.ProcessEnv, window: string, format: string): string {
  let area: string[] = [];
  if (window !== 'root') {
    const g = windowGeometry(env, window);
    area = ['-crop', `${g.width}x${g.height}+${g.x}+${g.y}`];
  }
  return xTool('import', ['-window', 'root', ...area, '-format', format, 'info:'], env).stdout;
}

/** Whether a process runs with this home (a launch or one of its web view processes). */
function runsIn(home: string): boolean {
  const mark = `HOME=${home}\0`;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark)) return true;
    } catch {
      // gone, or not ours to read
    }
  }
  return false;
}

/** One run of the program with its output and its window. */
export class AppRun {
  readonly child: ChildProcess;
  output = '';
  exit: { code: number | null; signal: string | null } | undefined;
  window = '';

  constructor(
    readonly env: NodeJS.ProcessEnv,
    args: string[] = [],
    program = exe,
  ) {
    this.child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    createInterface({ input: this.child.stdout! }).on('line', (line) => this.line(line));
    this.child.stderr!.on('data', (c) => (this.output += String(c)));
    this.child.on('exit', (code, signal) => (this.exit = { code, signal }));
  }

  protected line(line: string): void {
    this.output += `${line}\n`;
  }

  /**
   * Waits for the end of the program and of the web view's own processes, which outlive it a
   * moment while they save its storage: a launch before that may find the storage still held.
   */
  async ended(): Promise<number | null> {
    const end = await until('the program to end', () => this.exit, 30_000);
    await until('the web view processes of the run to end', () => !runsIn(this.env.HOME!), 30_000);
    return end.code;
  }

  /**
   * Waits for the window "main" of this run to be mapped and drawn. Only a window of this
   * process counts (xdotool's search takes any one condition by default): another run's window,
   * one still on the screen a moment after its program was killed, is none of ours.
   */
  async shown(): Promise<string> {
    this.window = await until(
      'the main window',
      () =>
        !this.exit &&
        this.x('search', '--all', '--onlyvisible', '--pid', String(this.child.pid), '--name', '^Tovemark$')
          .stdout.trim()
          .split('\n')[0],
      60_000,
    );
    await until('the page to paint the window', () => this.painted(), 60_000);
    return this.window;
  }

  /** Whether the window shows more than a few colours: the page has painted it. */
  painted(): boolean {
    const out = screenInfo(this.env, this.window, '%k');
    return Number(out) > 4;
  }

  x(...args: string[]) {
    return xTool('xdotool', args, this.env);
  }

  /** The window's frame-less position and size as the X server reports them. */
  geometry(): Geometry {
    return windowGeometry(this.env, this.window);
  }

  activate(): void {
    this.x('windowactivate', '--sync', this.window);
  }

  isActive(): boolean {
    return this.x('getactivewindow').stdout.trim() === this.window;
  }

  /** A real pointer click at (dx, dy) inside the window. */
  click(dx: number, dy: number): void {
    const g = this.geometry();
    this.x('mousemove', '--sync', String(g.x + dx), String(g.y + dy));
    this.x('click', '1');
  }

  type(text: string): void {
    this.x('type', '--delay', '20', text);
  }

  key(...keys: string[]): void {
    this.x('key', ...keys);
  }

  /** The colours of one horizontal strip inside the window, as hex texts. */
  strip(dx: number, dy: number, width: number): string[] {
    const g = this.geometry();
    const out = xTool(
      'import',
      ['-window', 'root', '-crop', `${width}x1+${g.x + dx}+${g.y + dy}`, '-depth', '8', 'txt:-'],
      this.env,
    ).stdout;
    return out
      .split('\n')
      .slice(1)
      .map((line) => line.split('#')[1]?.slice(0, 6))
      .filter((c): c is string => Boolean(c));
  }

  /** Whether the strip holds more than one colour: something is drawn there. */
  inked(dx: number, dy: number, width: number): boolean {
    return new Set(this.strip(dx, dy, width)).size > 1;
  }

  shot(name: string): void {
    mkdirSync(shots, { recursive: true });
    xTool('import', ['-window', 'root', join(shots, `${name}.png`)], this.env);
  }

  /** Whether the window of this run is mapped. */
  private mapped(): boolean {
    const found = this.x(
      'search',
      '--all',
      '--onlyvisible',
      '--pid',
      String(this.child.pid),
      '--name',
      '^Tovemark$',
    );
    return found.stdout.split('\n').includes(this.window);
  }

  /**
   * Asks the window to close as its user would (Alt+F4 through the window manager) and waits for
   * the end. On a loaded display the key is now and then lost on its way (our window active and
   * focused, the program never asked to close): while the window stays mapped, the key is sent
   * again, three times at most. A program that ignores the close still fails here.
   */
  async close(): Promise<number | null> {
    this.activate();
    await until('our window to be active for the key', () => this.isActive(), 10_000);
    for (let sent = 1; ; sent++) {
      this.key('alt+F4');
      const seen = await until('the window to close', () => this.exit || !this.mapped(), 10_000).catch(
        () => false,
      );
      if (seen || sent === 3) break;
      this.activate();
    }
    return this.ended();
  }

  kill(): void {
    if (!this.exit) this.child.kill('SIGKILL');
  }
}

/** Another program's window, which takes the focus from ours; close it with `kill()`. */
export async function otherWindow(env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  // Not in the user's home: the program's run ends when nothing else runs there.
  const child = spawn('xmessage', ['-name', 'e2e-other', 'another program'], {
    env: { ...env, HOME: process.env.HOME },
    stdio: 'ignore',
  });
  const x = (...args: string[]) => xTool('xdotool', args, env).stdout.trim();
  const id = await until(
    'the other window',
    () => x('search', '--onlyvisible', '--classname', 'e2e-other').split('\n')[0],
  );
  x('windowactivate', '--sync', id);
  await until('the other window to take the focus', () => x('getactivewindow') === id);
  return child;
}

/** A second launch with these arguments; its exit status and output. */
export function secondLaunch(env: NodeJS.ProcessEnv, args: string[]) {
  const r = spawnSync(exe, args, { env, encoding: 'utf8', timeout: 30_000 });
  return { status: r.status, output: `${r.stdout}${r.stderr}` };
}

/** The pid of the web-content process below `pid`, if there is one. */
export function webProcessOf(pid: number): number | undefined {
  const out = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout;
  for (const child of out.split('\n').filter(Boolean).map(Number)) {
    let comm: string;
    try {
      comm = readFileSync(`/proc/${child}/comm`, 'utf8').trim();
    } catch {
      continue; // already gone
    }
    if (comm.startsWith('WebKitWebProces')) return child;
    const below = webProcessOf(child);
    if (below) return below;
  }
  return undefined;
}

type Truthy<T> = Exclude<T, false | 0 | '' | null | undefined>;
type Answer = { id: number; value?: unknown; thrown?: string };

/**
 * A run of the page shell (shell/tests/bridge/page_shell.cc): the program with the same page,
 * which runs the functions it is sent in that page. Standard input closed is the user's quit.
 */
export class PageShellRun extends AppRun {
  private readonly waiting = new Map<number, (a: Answer) => void>();
  private next = 1;

  /** `program`: another build of the page shell, serving another page. */
  constructor(env: NodeJS.ProcessEnv, program = pageShellExe) {
    super(env, [], program);
  }

  protected override line(line: string): void {
    let answer: Answer | undefined;
    try {
      answer = JSON.parse(line);
    } catch {
      // not an answer
    }
    if (typeof answer?.id !== 'number') return super.line(line);
    this.waiting.get(answer.id)?.(answer);
    this.waiting.delete(answer.id);
  }

  /** Runs `fn` in the page (with the bridge object first); rejects after `timeoutMs` without an answer. */
  run<A, R>(fn: (bridge: any, arg: A) => R | Promise<R>, arg?: A, timeoutMs = 30_000): Promise<R> {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiting.set(id, (a) => {
        clearTimeout(timer);
        if (a.thrown !== undefined) reject(new Error(a.thrown));
        else resolve(a.value as R);
      });
      this.child.stdin!.write(`${JSON.stringify({ id, source: fn.toString(), arg: arg ?? null })}\n`);
    });
  }

  /** Asks `fn` in the page until it answers a truthy value; answers that value. */
  async until<A, R>(
    what: string,
    fn: (bridge: any, arg: A) => R | Promise<R>,
    arg?: A,
    timeoutMs = 60_000,
  ): Promise<Truthy<R>> {
    const end = Date.now() + timeoutMs;
    for (;;) {
      // Unanswered while the page loads or reloads: asked again.
      const value = await this.run(fn, arg, 2_000).catch(() => undefined);
      if (value) return value as Truthy<R>;
      if (this.exit)
        throw new Error(
          `the page shell ended with ${this.exit.code} while waiting for ${what}\n${this.output}`,
        );
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}\n${this.output}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  /** Once the page has loaded: stores the token and reloads onto the list `db`, signed in. */
  async openSignedIn(token: string, db: string): Promise<void> {
    await this.until('the page', () => document.readyState === 'complete', undefined, 60_000);
    await this.run(
      (_b, a: { token: string; db: string }) => {
        localStorage.setItem('code', a.token);
        location.hash = `#/connected/${a.db}`;
        setTimeout(() => location.reload(), 0);
        return true;
      },
      { token, db },
    );
  }

  /** Quits as the user would and waits for the end; answers the exit code. */
  quit(): Promise<number | null> {
    this.child.stdin!.end();
    return this.ended();
  }
}

/**
 * Run in the page (`PageShellRun.run`): where a record is stored and what it holds, read from
 * the web view's storages as the page keeps them (local storage, or the records database: a
 * head listing the pieces whose concatenation is the text). `items` counts the ids listed for
 * the database `db` (the "notion" record), `inLocal` those of a copy in local storage; with
 * `a.items`, it answers false until the record lists that many.
 */
/** The end of a file that keeps its runs across cases: every run killed, then its service closed. */
export async function endRuns(runs: { kill(): void }[], service?: { close(): Promise<void> }): Promise<void> {
  for (const run of runs) run.kill();
  await service?.close();
}

/**
 * The page-shell launches of one test file: each is ended after its test, and its output shown
 * when the test failed.
 */
export function pageShellLaunches(): (env: NodeJS.ProcessEnv) => PageShellRun {
  const runs: PageShellRun[] = [];
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail')
      for (const run of runs) console.log(`page shell output:\n${run.output}`);
    const ending = runs.splice(0);
    for (const run of ending) run.kill();
    // The next test starts with none of these programs or their web view processes left.
    await Promise.all(ending.map((run) => run.ended()));
  });
  return (env) => {
    const run = new PageShellRun(env);
    runs.push(run);
    return run;
  };
}

// Probes sent to the page as source text, so each uses nothing from outside its own body.

/** The number of items in the rows the list page draws from (rows are drawn as they scroll near). */
export const listedItems = () =>
  Number(document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0);

/** That number once it is at least `n`; nothing before. */
export const listedAtLeast = (_b: unknown, n: number) => {
  const count = Number(
    document.querySelector<HTMLElement>('.connected-detail__body')?.dataset.itemCount ?? 0,
  );
  return count >= n ? count : 0;
};

export const storedRecord = async (
  _b: unknown,
  a: { key: string; db?: string; items?: number; withIds?: boolean; lists?: string },
) => {
  const fromDatabase: string | null = await new Promise((resolve) => {
    const open = indexedDB.open('tovemark-records');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      const names = ['heads', 'pieces', 'records'].filter((n) => db.objectStoreNames.contains(n));
      if (!names.includes('heads')) return resolve(null);
      const tx = db.transaction(names);
      const head = tx.objectStore('heads').get(a.key);
      head.onerror = () => resolve(null);
      head.onsuccess = () => {
        const ids: number[] = head.result?.pieces ?? [];
        if (!ids.length) return resolve(null);
        const texts: string[] = [];
        let left = ids.length;
        ids.forEach((id, i) => {
          const get = tx.objectStore('pieces').get([a.key, id]);
          get.onerror = () => resolve(null);
          get.onsuccess = () => {
            texts[i] = get.result;
            if (--left === 0) resolve(texts.join(''));
          };
        });
      };
    };
  });
  const local = localStorage.getItem(a.key);
  const text = fromDatabase ?? local;
  // The id list alone is read, not the whole text (tens of millions of characters).
  const ids = (t: string | null): string[] => {
    const lists = t && a.db ? t.indexOf(`"${a.lists ?? 'databaseItemIdListMap'}":{`) : -1;
    const at = lists < 0 ? -1 : t!.indexOf(`${JSON.stringify(a.db)}:[`, lists);
    return at < 0 ? [] : (JSON.parse(t!.slice(t!.indexOf('[', at), t!.indexOf(']', at) + 1)) as string[]);
  };
  const listed = ids(text);
  if (a.items !== undefined && listed.length !== a.items) return false;
  return {
    where: fromDatabase !== null ? 'IndexedDB' : local !== null ? 'local storage' : null,
    length: text?.length ?? 0,
    items: listed.length,
    inLocal: ids(local).length,
    ids: a.withIds ? listed : undefined,
  };
};
