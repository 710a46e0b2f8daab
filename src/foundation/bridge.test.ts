// @vitest-environment jsdom
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import {
  Channel,
  Resource,
  currentWindowLabel,
  emit,
  emitTo,
  invoke,
  listen,
  listenerCleanup,
  once,
  transformCallback,
  type BridgeEvent,
} from './bridge';
import { appWindow, fs, onSecondInstance, restoreWindowState, showMainWindow } from './shell';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});

const tick = () => new Promise((r) => setTimeout(r, 5));

describe('invoke', () => {
  it('answers JSON, raw bytes, or rejects with the error text', async () => {
    expect(await invoke('plugin:app|name')).toBe('Tovemark');
    await fs.writeFile('cache/a.bin', new Uint8Array([0, 1, 255]), { baseDir: 14 }).catch(async (e) => {
      expect(e).toContain('failed to open file'); // no folder yet
      await fs.mkdir('cache', { recursive: true, baseDir: 14 });
      await fs.writeFile('cache/a.bin', new Uint8Array([0, 1, 255]), { baseDir: 14 });
    });
    expect(Array.from(await fs.readFile('cache/a.bin', { baseDir: 14 }))).toEqual([0, 1, 255]);
    await expect(invoke('plugin:window|set_fullscreen', { label: 'main', value: true })).rejects.toBe(
      'Command plugin:window|set_fullscreen not allowed by ACL',
    );
    await expect(fs.readFile('cache/../secret', { baseDir: 14 })).rejects.toBe(
      'invalid args `path` for command `read_file`: cannot traverse directory, rewrite the path without the use of `../`',
    );
    // A path the web view could not put in a header is refused before it is sent.
    const sent = shell.calls.length;
    await expect(fs.writeFile('cache/Ōsaka.png', new Uint8Array([1]), { baseDir: 14 })).rejects.toBe(
      'invalid path: failed to convert header to a str',
    );
    expect(shell.calls.length).toBe(sent);
  });

  it('sends window commands with the own label and show_main_window without arguments', async () => {
    expect(currentWindowLabel()).toBe('main');
    await restoreWindowState();
    await showMainWindow();
    const [restore, show] = shell.calls.slice(-2);
    expect(restore).toMatchObject({
      cmd: 'plugin:window-state|restore_state',
      args: { label: 'main', flags: 63 },
    });
    expect(show).toMatchObject({ cmd: 'show_main_window', args: {} });
  });
});

describe('events', () => {
  it('delivers {event, payload, id} to listeners whose target matches, until unlistened', async () => {
    const seen: Array<BridgeEvent<unknown>> = [];
    const off = await listen('demo', (e) => seen.push(e));
    const offMain = await listen('demo', (e) => seen.push({ ...e, event: 'main' }), { target: 'main' });
    const offOther = await listen('demo', () => seen.push({ event: 'other', payload: null, id: -1 }), {
      target: 'other',
    });
    await emit('demo', { n: 1 });
    await emitTo('main', 'demo', 2);
    await off();
    await emitTo({ kind: 'Window', label: 'main' }, 'demo', 3);
    expect(seen.map((e) => [e.event, e.payload])).toEqual([
      ['demo', { n: 1 }],
      ['main', { n: 1 }],
      ['other', null],
      ['demo', 2],
      ['main', 2],
      ['main', 3],
    ]);
    expect(typeof seen[0].id).toBe('number');
    await offMain();
    await offOther();
    expect(shell.listenerCount('demo')).toBe(0);
  });

  it('refuses an event name outside the rule', async () => {
    await expect(listen('bad name', () => {})).rejects.toBe(
      'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    );
  });

  it('once unlistens with the delivered id before handling', async () => {
    const handler = vi.fn();
    await once('one', handler);
    shell.emit('one', 1);
    shell.emit('one', 2);
    await tick();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(shell.listenerCount('one')).toBe(0);
  });

  it('merges focus and blur, and hands window and second-launch payloads on', async () => {
    const focus: boolean[] = [];
    const themes: string[] = [];
    const launches: unknown[] = [];
    const offFocus = await appWindow.onFocusChanged((f) => focus.push(f));
    const offTheme = await appWindow.onThemeChanged((t) => themes.push(t));
    const offLaunch = await onSecondInstance((e) => launches.push(e.payload));
    shell.emitWindow('blur');
    shell.emitWindow('focus');
    shell.emitWindow('theme-changed', 'dark');
    shell.secondInstance(['/opt/tovemark', 'tovemark://auth?code=x'], '/home');
    expect([focus, themes, launches]).toEqual([
      [false, true],
      ['dark'],
      [{ args: ['/opt/tovemark', 'tovemark://auth?code=x'], cwd: '/home' }],
    ]);
    const listenCall = shell.calls.find(
      (c) => c.cmd === 'plugin:event|listen' && c.args.event === 'window://focus',
    );
    expect(listenCall?.args.target).toEqual({ kind: 'Window', label: 'main' });
    await Promise.all([offFocus(), offTheme(), offLaunch()]);
  });
});

describe('listenerCleanup', () => {
  it('stops the listener whether the cleanup comes before or after it is in place', async () => {
    for (const cleanupFirst of [true, false]) {
      const off = vi.fn(() => Promise.resolve());
      let placed!: (f: () => Promise<void>) => void;
      const cleanup = listenerCleanup(new Promise((resolve) => (placed = resolve)));
      if (cleanupFirst) cleanup();
      placed(off);
      await tick();
      expect(off).toHaveBeenCalledTimes(cleanupFirst ? 1 : 0);
      cleanup();
      expect(off).toHaveBeenCalledTimes(1);
    }
  });
  it('hands a failed registration to its error handler', async () => {
    const onError = vi.fn();
    listenerCleanup(Promise.reject(new Error('no shell')), onError)();
    await tick();
    expect(onError).toHaveBeenCalledWith(new Error('no shell'));
  });
});

describe('Channel', () => {
  it('delivers in index order, buffering early messages', () => {
    const got: unknown[] = [];
    const ch = new Channel<string>((m) => got.push(m));
    const deliver = (window as any)[`_${ch.id}`];
    deliver({ message: 'b', id: 1 });
    deliver({ message: 'd', id: 3 });
    expect(got).toEqual([]);
    deliver({ message: 'a', id: 0 });
    expect(got).toEqual(['a', 'b']);
    deliver({ message: 'c', id: 2 });
    expect(got).toEqual(['a', 'b', 'c', 'd']);
    expect(JSON.stringify({ onEvent: ch })).toBe(`{"onEvent":"__CHANNEL__:${ch.id}"}`);
  });

  it("streams a command's messages through the shell", async () => {
    const { checkForUpdate } = await import('./shell');
    shell.state.update = { version: '0.2.0' };
    const update = await checkForUpdate({ headers: [['x-release-branch', 'release']], timeout: 120 });
    expect(update).toMatchObject({ available: true, version: '0.2.0' });
    const events: string[] = [];
    await update!.downloadAndInstall((e) => events.push(e.event));
    await tick();
    expect(events).toEqual(['Started', 'Progress', 'Progress', 'Finished']);
    await update!.close();
    await expect(new Resource(update!.rid).close()).rejects.toBe(
      `The resource id ${update!.rid} is invalid.`,
    );
    shell.state.update = null;
  });
});

describe('transformCallback', () => {
  it('one-shot callbacks remove themselves; others stay', () => {
    const f = vi.fn();
    const a = transformCallback(f, true);
    const b = transformCallback(f, false);
    (window as any)[`_${a}`](1);
    (window as any)[`_${b}`](2);
    (window as any)[`_${b}`](3);
    expect(f.mock.calls).toEqual([[1], [2], [3]]);
    expect(`_${a}` in window).toBe(false);
    expect(`_${b}` in window).toBe(true);
  });
});

describe('shellFetch', () => {
  it('goes through fetch, fetch_send and fetch_read_body, and keeps to the URL scope', async () => {
    const { shellFetch } = await import('./shell');
    const { startService } = await import('../../tests/service/server');
    const service = await startService();
    try {
      await expect(shellFetch(`${service.url}/api/user/profile`)).rejects.toBe(
        `url not allowed on the configured scope: ${service.url}/api/user/profile`,
      );
      await expect(shellFetch('file:///etc/passwd')).rejects.toBe('scheme file not supported');
      shell.state.httpScope = ['https://', service.url];
      const res = await shellFetch(`${service.url}/api/user/profile`, {
        headers: { Authorization: 'Bearer test-token' },
      });
      expect([res.status, res.ok, JSON.parse(res.text()).email]).toEqual([200, true, 'ada@example.test']);
      expect(res.body).toBeInstanceOf(Uint8Array);
      const refused = await shellFetch(`${service.url}/api/user/profile`);
      expect([refused.status, refused.ok, refused.text()]).toEqual([
        401,
        false,
        '{"message":"Unauthorized"}',
      ]);
      expect(shell.calls.slice(-3).map((c) => c.cmd)).toEqual([
        'plugin:http|fetch',
        'plugin:http|fetch_send',
        'plugin:http|fetch_read_body',
      ]);

      service.inject({ path: '/api/connected', hold: true });
      const controller = new AbortController();
      const pending = shellFetch(`${service.url}/api/connected`, { signal: controller.signal });
      await tick();
      controller.abort();
      await expect(pending).rejects.toBe('Request canceled');
    } finally {
      shell.state.httpScope = ['https://'];
      await service.close();
    }
  });
});
