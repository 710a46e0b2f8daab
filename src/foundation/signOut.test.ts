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

  /** A persisted store as far as sign-out sees it: its record's name and its reset. */
  const accountStore = (name: string, log: string[]) => ({
    persist: { getOptions: () => ({ name }) },
    getState: () => ({ reset: () => log.push(name) }),
  });

  it('resets the account stores in the records order whatever order they joined in, then the other resets', async () => {
    const m = await fresh();
    m.registerReset(() => log.push('other'));
    for (const name of [...m.ACCOUNT_RECORDS].reverse()) m.registerAccountStore(accountStore(name, log));
    await m.signOut();
    expect(log).toEqual([...m.ACCOUNT_RECORDS, 'other']);
    expect(() => m.registerAccountStore(accountStore('theme', log))).toThrow(/theme/);
  });

  it('waits for the account stores still loading, then resets them and tells of a sign-in', async () => {
    const m = await fresh();
    m.registerAccountStore(accountStore('account-info', log));
    let arrive!: () => void;
    let loaded = false;
    const loading = new Promise<void>((resolve) => (arrive = resolve)).then(() => {
      m.registerAccountStore(accountStore('notion', log));
      m.onSignedIn((id) => log.push(`signed in ${id}`));
      loaded = true;
    });
    let asked = 0;
    m.setAccountStoresLoader(() => (asked++, loaded ? undefined : loading));
    m.signedIn('u1');
    const out = m.signOut();
    // The sign-out has passed its guard and waits for the stores.
    await vi.waitFor(() => expect(asked).toBe(2));
    expect(log).toEqual([]);
    arrive();
    await out;
    expect(log).toEqual(['signed in u1', 'notion', 'account-info']);
  });

  it('rejects without resetting anything when the account stores fail to load', async () => {
    const m = await fresh();
    m.registerAccountStore(accountStore('account-info', log));
    m.setAccountStoresLoader(() => Promise.reject(new Error('not loaded')));
    await expect(m.signOut()).rejects.toThrow('not loaded');
    expect(log).toEqual([]);
  });
});
