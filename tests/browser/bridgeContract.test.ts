// The contract between the page and the shell's bridge. Runs against the stand-in by default and
// against the real shell with BRIDGE_TARGET=shell, so the two cannot drift apart.
import { afterAll, beforeAll, describe, expect, it, type TestContext } from 'vitest';
import { selectTarget, type BridgeTarget } from './targets';

let target: BridgeTarget;
beforeAll(async () => {
  target = await selectTarget();
});
afterAll(() => target?.close());

/** Runs one invoke in the page; answers {ok, value} or {ok: false, error, type}. */
const call = (cmd: string, args?: unknown) =>
  target.run(
    async (bridge, [c, a]: [string, unknown]) => {
      try {
        const value = await bridge.invoke(c, a);
        return {
          ok: true,
          value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value,
        };
      } catch (error) {
        return { ok: false, error, type: typeof error };
      }
    },
    [cmd, args] as [string, unknown],
  );

/**
 * Runs a case. On a target named in `pendingOn` the case is pending: a failure skips it, and a
 * pass fails it, so its mark goes once the part it waits for has landed.
 */
async function unlessPending(
  ctx: TestContext,
  pendingOn: readonly string[] | undefined,
  body: () => Promise<void>,
) {
  if (!pendingOn?.includes(target.name)) return body();
  try {
    await body();
  } catch {
    ctx.skip();
    return;
  }
  throw new Error(`passes on ${target.name} now: drop its pending mark`);
}

describe('bridge contract', () => {
  it('exposes the metadata of the window "main" and the bridge members', async () => {
    const info = await target.run(
      (bridge) => ({
        label: bridge.metadata.currentWindow.label,
        webview: bridge.metadata.currentWebview.label,
        members: ['invoke', 'transformCallback'].map((m) => typeof bridge[m]),
      }),
      null,
    );
    expect(info).toEqual({ label: 'main', webview: 'main', members: ['function', 'function'] });
  });

  it.for<[string, string, unknown, unknown, (readonly string[])?]>([
    ['a JSON answer', 'plugin:app|name', {}, { ok: true, value: 'Tovemark' }],
    ['the own command', 'show_main_window', undefined, { ok: true, value: null }],
    [
      'an access-list refusal',
      'plugin:window|set_fullscreen',
      { label: 'main', value: true },
      { ok: false, error: 'Command plugin:window|set_fullscreen not allowed by ACL', type: 'string' },
    ],
    [
      'a refusal of a hidden setter',
      'plugin:window|show',
      { label: 'main' },
      { ok: false, error: 'Command plugin:window|show not allowed by ACL', type: 'string' },
    ],
    [
      'a granted service that is not registered',
      'plugin:tray|new',
      {},
      { ok: false, error: 'plugin tray not found', type: 'string' },
    ],
    [
      'a granted command the service lacks',
      'plugin:fs|watch',
      {},
      { ok: false, error: 'Command watch not found', type: 'string' },
    ],
    [
      'an unknown own command',
      'no_such_command',
      {},
      { ok: false, error: 'Command no_such_command not found', type: 'string' },
    ],
    [
      'an unsupported deep-link question',
      'plugin:deep-link|get_current',
      {},
      { ok: false, error: 'unsupported platform', type: 'string' },
    ],
    [
      'a closed resource',
      'plugin:resources|close',
      { rid: 1 },
      { ok: false, error: 'The resource id 1 is invalid.', type: 'string' },
    ],
    [
      'a path outside the data folder',
      'plugin:fs|exists',
      { path: '/etc/passwd', options: {} },
      { ok: false, error: 'forbidden path: /etc/passwd', type: 'string' },
    ],
    [
      'a path that climbs up',
      'plugin:fs|exists',
      { path: 'cache/../x.png', options: { baseDir: 14 } },
      {
        ok: false,
        error:
          'invalid args `path` for command `exists`: cannot traverse directory, rewrite the path without the use of `../`',
        type: 'string',
      },
    ],
    [
      'an update check with no endpoint reachable',
      'plugin:updater|check',
      {},
      { ok: false, error: 'Could not fetch a valid release JSON from the remote', type: 'string' },
    ],
    [
      'an update check with a bad header name',
      'plugin:updater|check',
      { headers: [['bad name', 'x']] },
      { ok: false, error: 'invalid HTTP header name', type: 'string' },
    ],
    [
      'a download of a closed update',
      'plugin:updater|download',
      { rid: 1, onEvent: '__CHANNEL__:1' },
      { ok: false, error: 'The resource id 1 is invalid.', type: 'string' },
    ],
    [
      'an install of closed resources',
      'plugin:updater|install',
      { updateRid: 1, bytesRid: 2 },
      { ok: false, error: 'The resource id 1 is invalid.', type: 'string' },
    ],
  ])('answers %s', ([, cmd, args, expected, pendingOn], ctx) =>
    unlessPending(ctx, pendingOn, async () => {
      expect(await call(cmd, args)).toEqual(expected);
    }),
  );

  it('round-trips raw bytes through a file', (ctx) =>
    unlessPending(ctx, undefined, async () => {
      const result = await target.run(async (bridge) => {
        const bytes = new Uint8Array(256).map((_, i) => i);
        await bridge.invoke('plugin:fs|mkdir', {
          path: 'contract',
          options: { recursive: true, baseDir: 14 },
        });
        await bridge.invoke('plugin:fs|write_file', bytes, {
          headers: { path: 'contract/bytes.bin', options: JSON.stringify({ baseDir: 14 }) },
        });
        const back = await bridge.invoke('plugin:fs|read_file', {
          path: 'contract/bytes.bin',
          options: { baseDir: 14 },
        });
        const exists = await bridge.invoke('plugin:fs|exists', {
          path: 'contract/bytes.bin',
          options: { baseDir: 14 },
        });
        return { isBuffer: back instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(back)), exists };
      }, null);
      expect(result).toEqual({
        isBuffer: true,
        bytes: Array.from({ length: 256 }, (_, i) => i),
        exists: true,
      });
    }));

  it('refuses a write_file whose body is JSON or whose path header is missing', (ctx) =>
    unlessPending(ctx, undefined, async () => {
      const result = await target.run(async (bridge) => {
        const errors: unknown[] = [];
        for (const [body, headers] of [
          [{ not: 'bytes' }, { path: 'contract/x.bin', options: '{"baseDir":14}' }],
          [new Uint8Array([1]), { options: '{"baseDir":14}' }],
          [new Uint8Array([1]), { path: 'contract/../x.bin', options: '{"baseDir":14}' }],
        ] as const) {
          try {
            await bridge.invoke('plugin:fs|write_file', body, { headers });
            errors.push(null);
          } catch (e) {
            errors.push(e);
          }
        }
        return errors;
      }, null);
      expect(result).toEqual([
        'unexpected invoke body',
        'missing file path',
        'cannot traverse directory, rewrite the path without the use of `../`',
      ]);
    }));

  it('delivers event records {event, payload, id} to each listener and stops after unlisten', async () => {
    const result = await target.run(async (bridge) => {
      const got: any[] = [];
      const a = bridge.transformCallback((e: any) => got.push(['a', { ...e }]));
      const b = bridge.transformCallback((e: any) => got.push(['b', { ...e }]));
      const idA = await bridge.invoke('plugin:event|listen', {
        event: 'contract-event',
        target: { kind: 'Any' },
        handler: a,
      });
      const idB = await bridge.invoke('plugin:event|listen', {
        event: 'contract-event',
        target: { kind: 'Window', label: 'main' },
        handler: b,
      });
      await bridge.invoke('plugin:event|emit', { event: 'contract-event', payload: { n: 1, text: 'ü' } });
      await bridge.invoke('plugin:event|unlisten', { event: 'contract-event', eventId: idA });
      await bridge.invoke('plugin:event|emit_to', {
        target: { kind: 'AnyLabel', label: 'main' },
        event: 'contract-event',
        payload: 2,
      });
      // Events arrive after the emit has answered: wait for the last one.
      for (let i = 0; i < 500 && got.length < 3; i += 1) await new Promise((r) => setTimeout(r, 10));
      await bridge.invoke('plugin:event|unlisten', { event: 'contract-event', eventId: idB });
      let badName: unknown;
      try {
        await bridge.invoke('plugin:event|listen', {
          event: 'bad name',
          target: { kind: 'Any' },
          handler: a,
        });
      } catch (e) {
        badName = e;
      }
      return { ids: [idA, idB], got, badName };
    }, null);
    const [idA, idB] = result.ids;
    expect(typeof idA).toBe('number');
    expect(result.got).toEqual([
      ['a', { event: 'contract-event', payload: { n: 1, text: 'ü' }, id: idA }],
      ['b', { event: 'contract-event', payload: { n: 1, text: 'ü' }, id: idB }],
      ['b', { event: 'contract-event', payload: 2, id: idB }],
    ]);
    expect(result.badName).toBe(
      'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    );
  });

  it('hands a native event to the page as the same record', async (ctx) => {
    if (!target.emitNative) ctx.skip();
    const eventId = await target.run(async (bridge) => {
      (window as any).__contractSeen = [];
      const h = bridge.transformCallback((e: any) => (window as any).__contractSeen.push({ ...e }));
      return bridge.invoke('plugin:event|listen', {
        event: 'single-instance',
        target: { kind: 'Any' },
        handler: h,
      });
    }, null);
    await target.emitNative!('single-instance', {
      args: ['/usr/bin/tovemark', 'tovemark://auth?code=1'],
      cwd: '/tmp',
    });
    const seen = () => target.run(() => (window as any).__contractSeen, null);
    await expect.poll(seen).toHaveLength(1);
    expect(await seen()).toEqual([
      {
        event: 'single-instance',
        payload: { args: ['/usr/bin/tovemark', 'tovemark://auth?code=1'], cwd: '/tmp' },
        id: eventId,
      },
    ]);
  });
});
