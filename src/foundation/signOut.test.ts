import { beforeEach, describe, expect, it, vi } from 'vitest';

async function fresh() {
  vi.resetModules();
  return import('./signOut');
}

describe('signOut', () => {
  let log: string[];
  beforeEach(() => {
    log = [];
  });

  it('runs the resets in registration order with the default guard', async () => {
    const m = await fresh();
    m.registerReset(() => log.push('a'));
    m.registerReset(() => log.push('b'));
    const p = m.signOut();
    expect(log).toEqual([]); // waits a timer turn first
    await p;
    expect(log).toEqual(['a', 'b']);
  });

  it.each([
    ['resolves true', async (): Promise<boolean> => true, ['a'], 'resolves'],
    ['resolves false', async (): Promise<boolean> => false, [], 'resolves'],
    ['rejects', (): Promise<boolean> => Promise.reject(new Error('no')), [], 'rejects'],
  ] as const)('guard that %s', async (_n, guard, expected, outcome) => {
    const m = await fresh();
    m.registerReset(() => log.push('a'));
    const seen: boolean[] = [];
    m.setSignOutGuard(async (confirm) => (seen.push(confirm), guard()));
    if (outcome === 'rejects') await expect(m.signOut(true)).rejects.toThrow('no');
    else await expect(m.signOut(true)).resolves.toBeUndefined();
    expect(seen).toEqual([true]);
    expect(log).toEqual(expected);
  });

  it('uses the last installed guard and passes confirm false by default', async () => {
    const m = await fresh();
    const first = vi.fn(async () => false);
    const second = vi.fn(async () => true);
    m.setSignOutGuard(first);
    m.setSignOutGuard(second);
    await m.signOut();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(false);
  });
});
