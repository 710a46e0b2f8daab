import { describe, expect, it, vi } from 'vitest';
import { signOut } from '../foundation/signOut';
import { flushHeldWrites } from '../foundation/storage';
import { notionStore } from '../notion/notionStore';
import { peopleStore } from '../notion/peopleStore';
import { connectedBlockStore } from './connectedBlockStore';
import { settle } from '../../tests/support/testUtil';

vi.mock('../sync/localFirstApi', () => ({ localFirstBlockApi: {}, localFirstPageApi: {} }));

const record = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');

function fill() {
  notionStore.getState().setDatabaseItemList('db', [{ id: 'p1', properties: {} }]);
  notionStore.setState({ databaseInfoMap: { db: { id: 'd-b', properties: {} } } });
  peopleStore.setState({ userListMap: { w: ['u1'] }, userMap: { u1: { id: 'u1', name: 'Ann' } } });
  connectedBlockStore
    .getState()
    .setBlockList([{ blockId: 'db', workspaceId: 'w', _id: 's', blockType: 'database', type: 'todo' }]);
  connectedBlockStore.getState().setLastViewBLockId('db');
}

describe('persisted records', () => {
  it('saves the data fields of each store under its name, version 0', async () => {
    fill();
    // Large records wait for the frame; the page's end makes them at once.
    flushHeldWrites();
    await settle();
    expect(record('notion')).toEqual({
      state: {
        databaseInfoMap: { db: { id: 'd-b', properties: {} } },
        databaseFieldIdToFieldKeyMap: {},
        databaseItemIdListMap: { db: ['p1'] },
        databaseItemMap: { p1: { id: 'p1', properties: {} } },
        databaseSearchResults: {},
      },
      version: 0,
    });
    expect(record('people')).toEqual({
      state: { userListMap: { w: ['u1'] }, userMap: { u1: { id: 'u1', name: 'Ann' } } },
      version: 0,
    });
    expect(record('connected-block')).toEqual({
      state: {
        lastViewBlockId: 'db',
        blockIdList: ['db'],
        blockMap: { db: { blockId: 'db', workspaceId: 'w', _id: 's', blockType: 'database', type: 'todo' } },
      },
      version: 0,
    });
  });

  it('reads a stored record back over the defaults', async () => {
    localStorage.setItem('people', JSON.stringify({ state: { userListMap: { w: ['u9'] } }, version: 0 }));
    await peopleStore.persist.rehydrate();
    expect(peopleStore.getState().userListMap).toEqual({ w: ['u9'] });
    expect(peopleStore.getState().userMap).toEqual({});
  });

  it('empties all three at sign-out', async () => {
    fill();
    await signOut();
    await settle();
    expect(notionStore.getState().databaseItemMap.size).toBe(0);
    expect(notionStore.getState().databaseInfoMap).toEqual({});
    expect(peopleStore.getState().userMap).toEqual({});
    expect(connectedBlockStore.getState().blockIdList).toEqual([]);
    expect(connectedBlockStore.getState().lastViewBlockId).toBeUndefined();
    expect(record('connected-block').state).toEqual({ blockIdList: [], blockMap: {} });
    expect(record('notion').state.databaseItemMap).toEqual({});
  });
});
