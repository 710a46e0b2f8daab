// Lists and items changed through the real action queue and local overlays.
import { describe, expect, it } from 'vitest';
import { notionStore } from '../notion/notionStore';
import type { NotionPage } from '../notion/types';
import { actionStore } from '../sync/actionStore';
import { localBlockStore, localPageStore } from '../sync/localStores';
import { ActionType } from '../sync/types';
import { connectedBlockStore } from './connectedBlockStore';
import { isItemDone, resolveCheckable } from './doneState';
import { buildChecklist } from './grouping';
import type { ConnectedBlock } from './types';
import { checkToggleProperties } from './useCheckToggle';

const block = (blockId: string): ConnectedBlock => ({
  blockId,
  workspaceId: 'w',
  _id: `R-${blockId}`,
  blockType: 'database',
  type: 'todo',
});

const queuedTypes = () => {
  const { queuedActionIdList, idToActionMap } = actionStore.getState();
  return queuedActionIdList.map((id) => idToActionMap[id].type);
};

describe('through the queue', () => {
  it('connects a database once, however often it is imported', async () => {
    await connectedBlockStore.getState().connectBlocks([block('a'), block('a')]);
    await connectedBlockStore.getState().connectBlocks([block('a')]);
    expect(queuedTypes()).toEqual([ActionType.CREATE]);
    expect(localBlockStore.getState().newLocalBlockIdList).toEqual(['a']);
    expect(connectedBlockStore.getState().blockIdList).toEqual(['a']);

    await connectedBlockStore.getState().fetchBlockList();
    expect(connectedBlockStore.getState().blockIdList).toEqual(['a']);
  });

  it('creates an item keyed by property ids, shows it under the names at the top, and ticks items', async () => {
    notionStore.setState({
      databaseInfoMap: {
        db: {
          id: 'd-b',
          properties: {
            Name: { id: 'title', name: 'Name', type: 'title' },
            Done: { id: 'chk', name: 'Done', type: 'checkbox' },
          },
        },
      },
      databaseFieldIdToFieldKeyMap: { db: { title: 'Name', chk: 'Done' } },
    });
    connectedBlockStore.getState().setBlockList([block('db')]);
    const old: NotionPage = {
      id: 'old',
      properties: { Done: { id: 'chk', type: 'checkbox', checkbox: false } },
    };
    localPageStore.getState().setRemoteList('db', [old]);
    notionStore.getState().setDatabaseItemList('db', [old]);

    const shown = await notionStore
      .getState()
      .createDatabaseItem(
        'db',
        'w',
        { title: { id: 'title', type: 'title', title: [{ text: { content: 'New' }, plain_text: 'New' }] } },
        [['chk', { id: 'chk', type: 'checkbox', checkbox: false }]],
      );
    const created = shown!.id;
    expect(Object.keys(shown!.properties).sort()).toEqual(['Done', 'Name']);
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual([created, 'old']);
    expect(localPageStore.getState().newLocalPageIdListMap.db).toEqual([created]);

    const tick = async (id: string) => {
      const toggle = checkToggleProperties('db', true);
      if (!('properties' in toggle)) throw new Error('not checkable');
      await notionStore.getState().updateDatabaseItem('db', 'w', id, toggle.properties);
    };
    await tick('old');
    await tick(created);
    const state = notionStore.getState();
    const info = resolveCheckable(block('db'), state.databaseInfoMap.db);
    expect(state.databaseItemMap.get('old')!.properties.Done).toEqual({
      id: 'chk',
      type: 'checkbox',
      checkbox: true,
    });
    expect(isItemDone(info, state.databaseItemMap.get('old'))).toBe(true);
    // The new item's done value came only from a local change, without a type: still pending.
    expect(state.databaseItemMap.get(created)!.properties.Done).toMatchObject({ checkbox: true });
    expect(isItemDone(info, state.databaseItemMap.get(created))).toBe(false);

    const { list } = buildChecklist(
      block('db'),
      state.databaseInfoMap.db,
      state.databaseItemIdListMap.db,
      state.databaseFieldIdToFieldKeyMap.db,
      state.databaseItemMap,
    );
    expect(list.map((row) => ('id' in row ? row.id : ((row as { text?: string }).text ?? row.type)))).toEqual(
      ['title', created, 'done', 'old', 'placeholder'],
    );
    expect(queuedTypes()).toEqual([ActionType.CREATE, ActionType.UPDATE, ActionType.UPDATE]);
  });

  it('removes an item locally and queues its deletion', async () => {
    notionStore.getState().setDatabaseItemList('db', [{ id: 'x', properties: {} }]);
    await notionStore.getState().removeDatabaseItem('db', 'w', 'x');
    expect(notionStore.getState().databaseItemIdListMap.db).toEqual([]);
    expect(queuedTypes()).toEqual([ActionType.DELETE]);
    expect(localPageStore.getState().localPageMap.x?.type).toBe(ActionType.DELETE);
  });
});
