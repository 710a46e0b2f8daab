// The real program under Xvfb against the stand-in service: signed in through a second launch's
// sign-in link, the user opens a list from the side bar, ticks an item with real pointer clicks
// (xdotool) and edits its fields in the detail; the service receives the changes. Needs a shell whose compiled-in page was
// built with VITE_SERVICE_BASE_URL=http://127.0.0.1:18999 (scripts/checklist-e2e.sh builds one).
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startService, type StandInService } from '../service/server';
import { GROCERIES_DB, checklistData } from '../service/fixtures/checklist';

const PORT = 18999;
const exe = resolve(process.env.E2E_SHELL ?? 'shell/build-e2e/tovemark');
const shots = resolve(process.env.TEST_ARTEFACTS ?? 'test-artefacts');

let service: StandInService;
let xvfb: ChildProcess;
let app: ChildProcess;
let home: string;
let env: NodeJS.ProcessEnv;

async function until<T>(what: string, probe: () => T | undefined | false, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const x = (...args: string[]) => spawnSync('xdotool', args, { env, encoding: 'utf8' });
const requested = (method: string, path: RegExp) => service.log.filter((r) => r.method === method && path.test(r.path));
const shot = (name: string) => {
  mkdirSync(shots, { recursive: true });
  spawnSync('import', ['-window', 'root', join(shots, name)], { env });
};
/** Whether a horizontal strip of the screen holds more than one colour: something is drawn there. */
const inked = (left: number, top: number, width: number) => {
  const out = spawnSync('import', ['-window', 'root', '-crop', `${width}x1+${left}+${top}`, '-depth', '8', 'txt:-'], { env, encoding: 'utf8' }).stdout;
  return new Set(out.split('\n').slice(1).map((line) => line.split('#')[1]?.slice(0, 6)).filter(Boolean)).size > 1;
};

beforeAll(async () => {
  service = await startService({ port: PORT, dataset: (d) => Object.assign(d, checklistData(d)) });
  home = mkdtempSync(join(tmpdir(), 'tovemark-e2e-'));
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let display = '';
  (xvfb.stdio[3] as NodeJS.ReadableStream).on('data', (chunk) => (display += String(chunk)));
  await until('the display', () => display.trim());
  env = {
    ...process.env,
    DISPLAY: `:${display.trim()}`,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
  };
}, 60_000);

afterAll(async () => {
  app?.kill();
  xvfb?.kill();
  await service?.close();
  rmSync(home, { recursive: true, force: true });
});

it('a signed-in user ticks an item and edits its fields in the detail; the service receives them', async () => {
  app = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  app.stdout!.on('data', (c) => (output += String(c)));
  app.stderr!.on('data', (c) => (output += String(c)));
  const window = await until('the main window', () => x('search', '--onlyvisible', '--name', 'Tovemark').stdout.trim().split('\n')[0], 60_000);

  // Sign in as the browser would hand it over: a second launch with the sign-in link.
  const second = spawnSync(exe, ['tovemark://auth?code=test-token'], { env, timeout: 30_000 });
  expect(second.status).toBe(0);
  await until('the signed-in page to ask for the lists', () => requested('GET', /^\/api\/connected$/).length > 0);

  // The side bar lists "Groceries" third (after the group "Home" with "Tasks", and "Every property").
  x('windowactivate', '--sync', window);
  const [wx, wy] = x('getwindowgeometry', window).stdout.match(/Position: (\d+),(\d+)/)!.slice(1).map(Number);
  const click = (dx: number, dy: number) => {
    x('mousemove', String(wx + dx), String(wy + dy));
    x('click', '1');
  };
  await until('the navigation tree to draw "Groceries"', () => inked(wx + 36, wy + 192, 80));
  shot('e2e-signed-in.png');
  click(64, 192);
  await until('the list to load', () => requested('GET', new RegExp(`/notion/${GROCERIES_DB}/item$`)).length > 0);
  await until('the first row to draw its tick box', () => inked(wx + 258, wy + 127, 24));
  shot('e2e-list.png');

  // The first row, "Batteries", has its tick box at the row's left.
  click(270, 127);
  const patch = await until('the PATCH', () => requested('PATCH', /\/item\/gr-misc$/)[0]);
  expect((patch.body as any).properties.Bought.checkbox).toBe(true);
  shot('e2e-ticked.png');

  // "Batteries" went under "Done"; "Apples" now leads "Produce". Its title opens the detail at
  // the right, where its title and then its quantity are edited from the keyboard, each
  // committed when the focus moves on.
  await until('"Apples" to lead the list', () => inked(wx + 258, wy + 183, 24));
  click(330, 183);
  await until('the detail to draw the title', () => inked(wx + 824, wy + 76, 120));
  shot('e2e-detail.png');
  click(900, 76);
  x('key', 'ctrl+a');
  x('type', '--delay', '20', 'Green apples');
  x('key', 'Tab');
  const first = await until('the title PATCH', () => requested('PATCH', /\/item\/gr-apples$/)[0]);
  expect((first.body as any).properties.Name.title[0].text.content).toBe('Green apples');
  x('key', 'Tab');
  x('key', 'Tab');
  x('key', 'ctrl+a');
  x('type', '--delay', '20', '12');
  x('key', 'Tab');
  const both = await until('the quantity PATCH', () => requested('PATCH', /\/item\/gr-apples$/)[1]);
  expect((both.body as any).properties.Name.title[0].text.content).toBe('Green apples');
  expect((both.body as any).properties.Qty.number).toBe(12);
  shot('e2e-edited.png');
  expect(output).not.toMatch(/fatal error/);
}, 180_000);

