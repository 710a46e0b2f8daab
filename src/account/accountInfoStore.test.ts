import { afterEach, describe, expect, it, vi } from 'vitest';
import { AxiosError } from 'axios';
import { setApiConfig } from '../foundation/api';
import { accountInfoStore, type ProfileOutcome } from './accountInfoStore';
import { userApi } from './userApi';
import type { Profile, SignInStatus } from './types';
import { settle } from '../../tests/support/testUtil';

const profile: Profile = {
  id: 'u1',
  name: 'Ada',
  email: 'ada@example.com',
  image: 'https://x/a.png',
  workspaces: [],
};
const stored: Profile = { ...profile, id: 'u0', name: 'Old' };

const httpError = (status?: number) =>
  new AxiosError(
    'failed',
    status ? 'ERR_BAD_REQUEST' : 'ERR_NETWORK',
    undefined,
    undefined,
    status ? ({ status } as never) : undefined,
  );

afterEach(() => vi.restoreAllMocks());

describe('fetchProfile', () => {
  it.each<[string, SignInStatus, unknown, SignInStatus, Profile | undefined, ProfileOutcome]>([
    ['signed out, profile arrives', 'signedOut', profile, 'signedIn', profile, 'received'],
    ['waiting, profile arrives', 'waiting', profile, 'signedIn', profile, 'received'],
    ['signed in, profile arrives', 'signedIn', profile, 'signedIn', profile, 'received'],
    ['signed out, network down: stays waiting', 'signedOut', httpError(), 'waiting', stored, 'failed'],
    ['waiting, service error: stays waiting', 'waiting', httpError(500), 'waiting', stored, 'failed'],
    ['signed in, network down: stays signed in', 'signedIn', httpError(), 'signedIn', stored, 'failed'],
    ['signed in, refused token: signs out', 'signedIn', httpError(401), 'signedOut', undefined, 'refused'],
    ['waiting, refused token: signs out', 'waiting', httpError(401), 'signedOut', undefined, 'refused'],
  ])('%s', async (_name, from, outcome, to, profileAfter, ended) => {
    accountInfoStore.setState({ signInStatus: from, profile: stored, guideUsed: true });
    let finish!: () => void;
    vi.spyOn(userApi, 'getProfile').mockImplementation(
      () =>
        new Promise(
          (resolve, reject) =>
            (finish = () => (outcome instanceof Error ? reject(outcome) : resolve(outcome as Profile))),
        ),
    );
    const done = accountInfoStore.getState().fetchProfile();
    expect(accountInfoStore.getState()).toMatchObject({
      fetchingProfile: true,
      signInStatus: from === 'signedOut' ? 'waiting' : from,
    });
    finish();
    await expect(done).resolves.toBe(ended);
    await settle();
    const after = accountInfoStore.getState();
    expect(after.signInStatus).toBe(to);
    expect(after.profile).toEqual(profileAfter);
    expect(after.fetchingProfile).toBe(false);
    expect(after.guideUsed).toBe(to !== 'signedOut');
  });

  it('ignores the answer to a request made with a token that is no longer in force', async () => {
    setApiConfig({ headers: { Authorization: 'Bearer old' } });
    accountInfoStore.setState({ signInStatus: 'signedIn', profile: stored });
    const answers: Array<(outcome: unknown) => void> = [];
    vi.spyOn(userApi, 'getProfile').mockImplementation(
      () =>
        new Promise((resolve, reject) =>
          answers.push((o) => (o instanceof Error ? reject(o) : resolve(o as Profile))),
        ),
    );
    const first = accountInfoStore.getState().fetchProfile();
    const second = accountInfoStore.getState().fetchProfile();
    setApiConfig({ headers: { Authorization: 'Bearer new' } });
    answers[0](httpError(401));
    answers[1](profile);
    await Promise.all([first, second]);
    await settle();
    expect(accountInfoStore.getState().signInStatus).toBe('signedIn');
    expect(accountInfoStore.getState().profile).toEqual(stored);
    setApiConfig({});
  });

  it('persists only the profile and the first-run flag', async () => {
    accountInfoStore.setState({ signInStatus: 'waiting', profile, guideUsed: true, fetchingProfile: true });
    await settle();
    expect(JSON.parse(localStorage.getItem('account-info')!)).toEqual({
      state: { profile, guideUsed: true },
      version: 0,
    });
  });
});

describe('sign-out', () => {
  it('empties the connected lists, then the account settings, then the account info', async () => {
    const { signOut } = await import('../foundation/signOut');
    const { connectedBlockStore } = await import('../lists/connectedBlockStore');
    const { accountSettingsStore } = await import('../nav/accountSettingsStore');
    const order: string[] = [];
    const stores = { connectedBlockStore, accountSettingsStore, accountInfoStore } as const;
    for (const [name, store] of Object.entries(stores)) {
      const reset = store.getState().reset;
      (store as { setState: (s: object) => void }).setState({ reset: () => (order.push(name), reset()) });
    }
    await signOut(false);
    expect(order).toEqual(['connectedBlockStore', 'accountSettingsStore', 'accountInfoStore']);
    expect(accountInfoStore.getState().signInStatus).toBe('signedOut');
  });
});
