// The page shell (scripts/page-shell.sh) under its own Xvfb display, with a home of its own
// that outlives each launch, so a second launch finds what the first one stored.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const pageShellPort = Number(process.env.PAGE_SHELL_PORT);
const exe = process.env.PAGE_SHELL ?? '';

type Answer = { id: number; value?: unknown; thrown?: string };

export interface Display {
  env: NodeJS.ProcessEnv;
  close(): void;
}

/** Starts Xvfb and makes a home for the launches. */
export async function startDisplay(): Promise<Display> {
  if (!exe || !pageShellPort) throw new Error('run through scripts/page-shell.sh (PAGE_SHELL and PAGE_SHELL_PORT unset)');
  const home = mkdtempSync(join(tmpdir(), 'tovemark-page-shell-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    let text = '';
    (xvfb.stdio[3] as NodeJS.ReadableStream).on('data', (chunk) => {
      text += String(chunk);
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: home,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return {
    env,
    close: () => {
      xvfb.kill();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

type Truthy<T> = Exclude<T, false | 0 | '' | null | undefined>;

/** Whether a process runs with this home (a launch or one of its web view processes). */
function running(home: string): boolean {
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

export interface PageShell {
  /** Runs `fn` in the page (with the bridge object first); rejects after `timeoutMs` without an answer. */
  run<A, R>(fn: (bridge: any, arg: A) => R | Promise<R>, arg?: A, timeoutMs?: number): Promise<R>;
  /** Asks `fn` in the page until it answers a truthy value; answers that value. */
  until<A, R>(what: string, fn: (bridge: any, arg: A) => R | Promise<R>, arg?: A, timeoutMs?: number): Promise<Truthy<R>>;
  /** Closes standard input (the user's quit) and answers the exit code. */
  quit(): Promise<number | null>;
  output(): string;
}

export function launch(display: Display): PageShell {
  const child: ChildProcess = spawn(exe, [], { env: display.env, stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  child.stderr!.on('data', (c) => (output += String(c)));
  const waiting = new Map<number, (a: Answer) => void>();
  createInterface({ input: child.stdout! }).on('line', (line) => {
    let answer: Answer;
    try {
      answer = JSON.parse(line);
    } catch {
      output += line + '\n';
      return;
    }
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  let ended: number | null | undefined;
  const exited = new Promise<number | null>((done) =>
    child.on('exit', (code) => {
      ended = code;
      done(code);
    }),
  );
  let next = 1;
  const run: PageShell['run'] = (fn, arg, timeoutMs = 30_000) => {
    const id = next++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      waiting.set(id, (a) => {
        clearTimeout(timer);
        if (a.thrown !== undefined) reject(new Error(a.thrown));
        else resolve(a.value as any);
      });
      child.stdin!.write(JSON.stringify({ id, source: fn.toString(), arg: arg ?? null }) + '\n');
    });
  };
  return {
    run,
    async until(what, fn, arg, timeoutMs = 60_000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        // Unanswered while the page loads or reloads: asked again.
        const value = await run(fn, arg, 2_000).catch(() => undefined);
        if (value) return value as any;
        if (ended !== undefined) throw new Error(`the shell ended with ${ended} while waiting for ${what}\n${output}`);
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}\n${output}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    quit: async () => {
      child.stdin!.end();
      const code = await exited;
      // The web view's own processes outlive the shell a moment while they save its storage; a
      // launch before they end may find that storage still held.
      for (const end = Date.now() + 30_000; running(display.env.HOME!); ) {
        if (Date.now() > end) throw new Error('the web view processes of the last launch did not end');
        await new Promise((r) => setTimeout(r, 100));
      }
      return code;
    },
    output: () => output,
  };
}
