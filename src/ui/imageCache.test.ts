// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import fc from 'fast-check';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { cacheFile, safeCacheName, toDataUrl, useCachedImage } from './imageCache';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});
afterEach(() => {
  cleanup();
  shell.calls.length = 0;
  for (const key of Object.keys(shell.state.files)) delete shell.state.files[key];
  for (const cmd of Object.keys(shell.state.overrides)) shell.setOverride(cmd, null);
});

describe('cache file names', () => {
  it.each<[string, string, string]>([
    ['https://img.test/a/photo.png?size=2#top', 'abc', 'abc.png'],
    ['https://img.test/a/photo', 'abc', 'abc'],
    ['https://img.test/a/photo.', 'abc', 'abc'],
    ['https://img.test/a.png/', 'abc', 'abc'],
    ['https://img.test/a/archive.tar.GZ', 'abc', 'abc.GZ'],
    ['https://img.test/p.png%2F..%2Fevil', 'abc', 'abc'],
    ['https://img.test/p.verylongext', 'abc', 'abc'],
    ['https://img.test/i.svg', '../../etc/passwd', '%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.svg'],
    ['https://img.test/i.png', 'people-Ada Lovelace', 'people-%41da%20%4Covelace.png'],
    ['https://img.test/i.png', 'C:\\x', '%43%3A%5Cx.png'],
    ['https://img.test/i.png', 'con', '%63on.png'],
    ['https://img.test/i.png', 'lpt1', '%6Cpt1.png'],
    ['https://img.test/i.png', 'name. ', 'name%2E%20.png'],
    ['https://img.test/i.png', '.', '%2E.png'],
    ['https://img.test/i.png', '', '%00.png'],
    ['not a url/x.jpg?q', 'abc', 'abc.jpg'],
  ])('%s under %j is %s', (src, cacheName, name) => {
    expect(cacheFile(src, cacheName)).toEqual({ name, path: `cache/${name}` });
  });

  it('keeps different names apart, also where case is ignored, and yields one plain file name', () => {
    fc.assert(
      fc.property(
        fc.fullUnicodeString({ maxLength: 300 }),
        fc.fullUnicodeString({ maxLength: 300 }),
        (a, b) => {
          const sa = safeCacheName(a);
          expect(sa).toMatch(/^[a-z0-9_%~-]+$/i);
          expect(sa.length).toBeLessThanOrEqual(160);
          expect(sa).not.toMatch(/^(con|prn|aux|nul|com[0-9]|lpt[0-9])$/i);
          if (a !== b) expect(sa.toLowerCase()).not.toBe(safeCacheName(b).toLowerCase());
        },
      ),
    );
  });
});

describe('data URLs', () => {
  it('of more than 32 768 bytes equal a conversion in one piece', () => {
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 7919) & 0xff);
    expect(toDataUrl(bytes, 'png')).toBe(`data:image/png;base64,${Buffer.from(bytes).toString('base64')}`);
  });

  it.each<[string | undefined, number[], string]>([
    ['svg', [0x3c], 'data:image/svg+xml;base64,'],
    ['JPG', [0xff], 'data:image/JPG;base64,'],
    [undefined, [0x89, 0x50, 0x4e, 0x47], 'data:image/png;base64,'],
    [undefined, [0xff, 0xd8, 0xff, 0xe0], 'data:image/jpeg;base64,'],
    [undefined, [...new TextEncoder().encode(' <svg/>')], 'data:image/svg+xml;base64,'],
  ])('extension %s gives %s', (ext, bytes, prefix) => {
    expect(toDataUrl(Uint8Array.from(bytes), ext).startsWith(prefix)).toBe(true);
  });
});

const OLD = [1, 2, 3];
const NEW = [9, 8, 7, 6];
const dataUrlOf = (bytes: number[]) => `data:image/png;base64,${Buffer.from(bytes).toString('base64')}`;
const URL_A = 'https://img.test/u/avatar.png?v=2';

function answer(status: number, body: number[]) {
  shell.setOverride('plugin:http|fetch_send', {
    result: { status, statusText: '', url: URL_A, headers: [], rid: 7 },
  });
  shell.setOverride('plugin:http|fetch_read_body', { result: body });
}

const fsCalls = () =>
  shell.calls
    .filter((c) => c.cmd.startsWith('plugin:fs|') || c.cmd.startsWith('plugin:http|'))
    .map((c) => c.cmd.replace('plugin:', ''));

describe('useCachedImage', () => {
  it('shows the cached copy first, then the fresh download, which it writes under the cache name', async () => {
    shell.state.files.cache = 'dir';
    shell.state.files['cache/u1.png'] = Uint8Array.from(OLD);
    answer(200, NEW);
    const seen: Array<string | undefined> = [];
    renderHook(() => {
      const value = useCachedImage(URL_A, 'u1');
      seen.push(value);
      return value;
    });
    await waitFor(() => expect(seen.at(-1)).toBe(dataUrlOf(NEW)));
    expect(seen.filter(Boolean)).toEqual([dataUrlOf(OLD), dataUrlOf(NEW)]);
    expect(fsCalls()).toEqual([
      'fs|exists',
      'fs|read_file',
      'http|fetch',
      'http|fetch_send',
      'http|fetch_read_body',
      'fs|mkdir',
      'fs|write_file',
      'fs|read_file',
    ]);
    const write = shell.calls.find((c) => c.cmd === 'plugin:fs|write_file')!;
    expect(write.headers).toEqual({ path: 'cache/u1.png', options: JSON.stringify({ baseDir: 14 }) });
    expect(Array.from(shell.state.files['cache/u1.png'])).toEqual(NEW);
    expect(shell.calls.find((c) => c.cmd === 'plugin:http|fetch')!.args.clientConfig).toMatchObject({
      method: 'GET',
      url: URL_A,
      headers: [],
    });
  });

  it.each<[string, () => void]>([
    ['offline', () => shell.setOverride('plugin:http|fetch_send', { error: 'error sending request' })],
    ['a non-2xx answer', () => answer(404, [...new TextEncoder().encode('not found')])],
  ])('%s keeps the cached copy and writes nothing', async (_name, arrange) => {
    shell.state.files.cache = 'dir';
    shell.state.files['cache/u1.png'] = Uint8Array.from(OLD);
    arrange();
    const { result } = renderHook(() => useCachedImage(URL_A, 'u1'));
    await waitFor(() => expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|read_file')).toHaveLength(2));
    expect(result.current).toBe(dataUrlOf(OLD));
    expect(fsCalls()).not.toContain('fs|write_file');
    expect(Array.from(shell.state.files['cache/u1.png'])).toEqual(OLD);
  });

  it('without a copy and without a network shows nothing', async () => {
    shell.setOverride('plugin:http|fetch_send', { error: 'error sending request' });
    const { result } = renderHook(() => useCachedImage(URL_A, 'u1'));
    await waitFor(() => expect(shell.calls.filter((c) => c.cmd === 'plugin:fs|read_file')).toHaveLength(1));
    expect(result.current).toBeUndefined();
    expect(fsCalls()).toEqual(['fs|exists', 'http|fetch', 'http|fetch_send', 'fs|read_file']);
  });

  it('an empty source touches neither the network nor the disk', async () => {
    const { result } = renderHook(() => useCachedImage('', 'u1'));
    await Promise.resolve();
    expect(result.current).toBeUndefined();
    expect(shell.calls).toEqual([]);
  });
});
