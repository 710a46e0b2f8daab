import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AxiosError } from 'axios';
import { settingsApi } from './settingsApi';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { accountSettingsStore, CHAIN_HOLD_MS, completeNavList } from './accountSettingsStore';
import type { AccountSettings, NavEntry } from './types';
import { settle } from '../../tests/support/testUtil';

const group = (id: string, title = id): NavEntry => ({ id, type: 'group', title });
const list = (id: string, parentId?: string): NavEntry =>
  parentId ? { id, type: 'connectedBlock', parentId } : { id, type: 'connectedBlock' };
const ids = (l: NavEntry[]) => l.map((e) => (e.parentId ? `${e.parentId}/${e.id}` : e.id));

/** A stand-in of the service's settings calls whose answers the test releases one by one. */
function fakeService() {
  const calls: Array<{
    body: Partial<AccountSettings>;
    answer: (a?: unknown) => void;
    refuse: (status?: number) => void;
  }> = [];
  const respond = (body: Partial<AccountSettings>) =>
    new Promise<AccountSettings>((resolve, reject) => {
      calls.push({
        body: structuredClone(body),
        answer: (a) => resolve((a ?? body) as AccountSettings),
        refuse: (status = 500) =>
          reject(new AxiosError('refused', 'ERR_BAD_RESPONSE', undefined, undefined, { status } as never)),
      });
    });
  vi.spyOn(settingsApi, 'patchSettings').mockImplementation(respond);
  vi.spyOn(settingsApi, 'getSettings').mockImplementation(() => respond({}));
  return calls;
}

const state = () => accountSettingsStore.getState();

let calls: ReturnType<typeof fakeService>;
beforeEach(() => {
  calls = fakeService();
  connectedBlockStore.setState({ blockIdList: ['a', 'b', 'c'] });
});
afterEach(() => {
  state().reset();
  vi.restoreAllMocks();
});

describe('fetchAcountSettings', () => {
  it('merges every key of the answer and replaces the navigation list whole', async () => {
    accountSettingsStore.setState({ navList: [list('a'), list('b')] });
    const done = state().fetchAcountSettings();
    await settle(1);
    calls[0].answer({ navList: [list('c')], theme: 'x', reset: 'not a function' });
    await done;
    expect(state().navList).toEqual([list('c')]);
    expect((state() as unknown as Record<string, unknown>).theme).toBe('x');
    expect(typeof state().reset).toBe('function');
  });

  it('passes a failure on and leaves the store as it was', async () => {
    accountSettingsStore.setState({ navList: [list('a')] });
    const done = state().fetchAcountSettings();
    await settle(1);
    calls[0].refuse(401);
    await expect(done).rejects.toBeInstanceOf(AxiosError);
    expect(state().navList).toEqual([list('a')]);
  });
});

describe('group operations', () => {
  it('addNavGroup sends every list and the new group, and shows it only from the answer', async () => {
    const done = state().addNavGroup('Home');
    await settle(1);
    const sent = calls[0].body.navList!;
    expect(ids(sent)).toEqual(['a', 'b', 'c', sent[3].id]);
    expect(sent[3]).toEqual({ id: expect.stringMatching(/^R-/), title: 'Home', type: 'group' });
    expect(state().navList).toEqual([]);
    calls[0].answer();
    await done;
    expect(state().navList).toEqual(sent);
  });

  it('addNavGroup that the service refuses changes nothing', async () => {
    const done = state().addNavGroup('Home');
    await settle(1);
    calls[0].refuse();
    await expect(done).rejects.toBeInstanceOf(AxiosError);
    expect(state().navList).toEqual([]);
  });

  it('updateNavGroup sends the renamed list and keeps what it sent over the answer', async () => {
    accountSettingsStore.setState({ navList: [group('g', 'Old'), list('a', 'g')] });
    const done = state().updateNavGroup('g', 'New');
    await settle(1);
    expect(calls[0].body).toEqual({ navList: [group('g', 'New'), list('a', 'g'), list('b'), list('c')] });
    calls[0].answer({ navList: [] });
    await done;
    expect(state().navList).toEqual(calls[0].body.navList);
  });

  it('updateNavGroup of a group that is not in the list sends nothing', async () => {
    accountSettingsStore.setState({ navList: [list('a')] });
    await state().updateNavGroup('gone', 'New');
    await state().updateNavGroup('a', 'New');
    expect(calls).toHaveLength(0);
    expect(state().navList).toEqual([list('a')]);
  });

  it('ungroupNavGroup lifts the lists in place and drops the group', async () => {
    accountSettingsStore.setState({ navList: [list('c'), group('g'), list('a', 'g'), list('b', 'g')] });
    const done = state().ungroupNavGroup('g');
    await settle(1);
    expect(calls[0].body).toEqual({ navList: [list('c'), list('a'), list('b')] });
    calls[0].answer();
    await done;
    expect(state().navList).toEqual([list('c'), list('a'), list('b')]);
  });
});

describe('changeNavPosition', () => {
  it('shows the move at once and sends the whole list, the first time with every list', async () => {
    const done = state().changeNavPosition('c', undefined, undefined);
    expect(ids(state().navList)).toEqual(['c', 'a', 'b']);
    await settle(1);
    expect(calls[0].body).toEqual({ navList: [list('c'), list('a'), list('b')] });
    calls[0].answer();
    await done;
    expect(ids(state().navList)).toEqual(['c', 'a', 'b']);
  });

  it('moving an entry that is not in the list changes and sends nothing', async () => {
    accountSettingsStore.setState({ navList: [list('a')] });
    await state().changeNavPosition('ghost', undefined, 'a');
    expect(calls).toHaveLength(0);
    expect(state().navList).toEqual([list('a')]);
  });

  it('sends quick moves one after another and never lets an older answer undo a newer move', async () => {
    accountSettingsStore.setState({ navList: [group('g'), list('a'), list('b'), list('c')] });
    const first = state().changeNavPosition('a', 'g', 'g');
    const second = state().changeNavPosition('b', 'g', 'a');
    expect(ids(state().navList)).toEqual(['g', 'g/a', 'g/b', 'c']);
    await settle(1);
    expect(calls).toHaveLength(1);
    expect(ids(calls[0].body.navList!)).toEqual(['g', 'g/a', 'b', 'c']);

    calls[0].answer();
    await first;
    expect(ids(state().navList)).toEqual(['g', 'g/a', 'g/b', 'c']);
    await settle(1);
    expect(calls).toHaveLength(2);
    expect(ids(calls[1].body.navList!)).toEqual(['g', 'g/a', 'g/b', 'c']);
    calls[1].answer();
    await second;
    expect(ids(state().navList)).toEqual(['g', 'g/a', 'g/b', 'c']);
  });

  it('a refused move rejects and puts the service list back, under the moves still pending', async () => {
    accountSettingsStore.setState({ navList: [list('a'), list('b'), list('c')] });
    const refused = state().changeNavPosition('a', undefined, 'c');
    const later = state().changeNavPosition('b', undefined, undefined);
    expect(ids(state().navList)).toEqual(['b', 'c', 'a']);
    await settle(1);
    calls[0].refuse(500);
    await expect(refused).rejects.toBeInstanceOf(AxiosError);
    expect(ids(state().navList)).toEqual(['b', 'a', 'c']);
    await settle(1);
    expect(ids(calls[1].body.navList!)).toEqual(['b', 'a', 'c']);
    calls[1].refuse(500);
    await expect(later).rejects.toBeInstanceOf(AxiosError);
    expect(ids(state().navList)).toEqual(['a', 'b', 'c']);
  });

  it('a settings fetch that answers while a move is pending keeps the move on top', async () => {
    accountSettingsStore.setState({ navList: [list('a'), list('b'), list('c')] });
    const fetched = state().fetchAcountSettings();
    const moved = state().changeNavPosition('c', undefined, undefined);
    await settle(1);
    calls[0].answer({ navList: [list('b'), list('a'), list('c')] });
    await fetched;
    expect(ids(state().navList)).toEqual(['c', 'b', 'a']);
    await settle(1);
    expect(ids(calls[1].body.navList!)).toEqual(['c', 'b', 'a']);
    calls[1].answer();
    await moved;
    expect(ids(state().navList)).toEqual(['c', 'b', 'a']);
  });

  it('an answer that arrives after sign-out stores nothing, and queued changes are not sent', async () => {
    accountSettingsStore.setState({ navList: [list('a'), list('b'), list('c')] });
    const moved = state().changeNavPosition('c', undefined, undefined);
    const added = state().addNavGroup('Later');
    await settle(1);
    state().reset();
    calls[0].answer();
    await Promise.all([moved, added]);
    expect(state().navList).toEqual([]);
    expect(calls).toHaveLength(1);
  });
});

it('completeNavList appends the connected lists the navigation list lacks', () => {
  expect(completeNavList([list('b', 'g')])).toEqual([list('b', 'g'), list('a'), list('c')]);
  expect(completeNavList(undefined)).toEqual([list('a'), list('b'), list('c')]);
});

describe('a hung request', () => {
  afterEach(() => vi.useRealTimers());

  it('holds a later fetch a few seconds at most, and its late answer does not undo the newer one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const hung = state().fetchAcountSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    const later = state().fetchAcountSettings();
    await vi.advanceTimersByTimeAsync(CHAIN_HOLD_MS - 1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    calls[1].answer({ navList: [list('b')] });
    await later;
    calls[0].answer({ navList: [list('a')] });
    await hung;
    expect(state().navList).toEqual([list('b')]);
  });

  it('is let go by a sign-out: the fetch after the next sign-in is sent at once', async () => {
    void state().fetchAcountSettings();
    await settle(1);
    expect(calls).toHaveLength(1);
    state().reset();
    const next = state().fetchAcountSettings();
    await settle(1);
    expect(calls).toHaveLength(2);
    calls[1].answer({ navList: [list('c')] });
    await next;
    expect(state().navList).toEqual([list('c')]);
  });
});
