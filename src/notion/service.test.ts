// The Notion store against the stand-in service: real requests, the service's paging and
// Notion-shaped data with one value of every property type, set and empty.
import { idWithoutDashes } from './recordFields';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setApiConfig } from '../foundation/api';
import { buildChecklist } from '../lists/grouping';
import type { ConnectedBlock } from '../lists/types';
import { ALL_TYPES_DB, WORKSPACE_ID, allTypesItems, users } from '../../tests/service/fixtures/index';
import { startService, type StandInService } from '../../tests/service/server';
import { allowedDisplayTypes, DisplayType, toDisplayData } from './display';
import { notionStore } from './notionStore';
import { peopleStore } from './peopleStore';
import type { NotionPage } from './types';
import { PositionType } from './vocabulary';

vi.mock('../sync/localFirstApi', () => ({ localFirstBlockApi: {}, localFirstPageApi: {} }));

let service: StandInService;

beforeAll(async () => {
  service = await startService({
    dataset: (d) => {
      // A property type this page does not know, with a value.
      const db = d.databases[ALL_TYPES_DB];
      (db.database.properties as Record<string, unknown>).Place = {
        id: 'p-place',
        name: 'Place',
        type: 'place',
        place: {},
      };
      for (const item of db.items) {
        (item.properties as Record<string, unknown>).Place = {
          id: 'p-place',
          type: 'place',
          place: { lat: 1, lon: 2 },
        };
      }
    },
  });
});
afterAll(async () => {
  await service.close();
});
beforeEach(async () => {
  await service.reset();
  setApiConfig({ baseURL: service.url, headers: { Authorization: 'Bearer test-token' } });
});

const block = {
  blockId: ALL_TYPES_DB,
  workspaceId: WORKSPACE_ID,
  _id: 's',
  blockType: 'database',
  type: 'todo',
} as ConnectedBlock;

describe('with the service', () => {
  it('pages through the workspace users', async () => {
    await peopleStore.getState().syncUsers(WORKSPACE_ID);
    const expected = users().map((u) => u.id as string);
    expect(expected.length).toBeGreaterThan(2);
    expect(peopleStore.getState().userListMap[WORKSPACE_ID]).toEqual(expected);
    const requests = service.requests('GET', '/api/connected/notion/user');
    expect(requests).toHaveLength(Math.ceil(expected.length / 2));
    expect(requests[0].query).toEqual({ workspaceId: WORKSPACE_ID });
    expect(requests[1].query).toEqual({ workspaceId: WORKSPACE_ID, startCursor: '2' });
  });

  it('searches a workspace and keeps a database whose schema did not change', async () => {
    await notionStore.getState().searchDatabases(WORKSPACE_ID);
    expect(
      notionStore.getState().databaseSearchResults[WORKSPACE_ID].map((d) => idWithoutDashes(d.id)),
    ).toContain(ALL_TYPES_DB);

    const blocks = { [ALL_TYPES_DB]: block };
    await notionStore.getState().fetchDatabasesInfo([ALL_TYPES_DB], blocks);
    const first = notionStore.getState().databaseInfoMap[ALL_TYPES_DB];
    await notionStore.getState().fetchDatabasesInfo([ALL_TYPES_DB], blocks);
    expect(notionStore.getState().databaseInfoMap[ALL_TYPES_DB]).toBe(first);
    expect(service.requests('GET', `/api/connected/notion/${ALL_TYPES_DB}`)).toHaveLength(2);
    expect(notionStore.getState().databaseFieldIdToFieldKeyMap[ALL_TYPES_DB]['p-uid']).toBe('ID');
  });

  it('draws and groups every property type, set and empty, and unknown types draw nothing', async () => {
    await notionStore.getState().fetchDatabasesInfo([ALL_TYPES_DB], { [ALL_TYPES_DB]: block });
    await peopleStore.getState().syncUsers(WORKSPACE_ID);
    const database = notionStore.getState().databaseInfoMap[ALL_TYPES_DB];
    const items = service.data.databases[ALL_TYPES_DB].items as unknown as NotionPage[];
    expect(items.map((i) => i.id)).toEqual(allTypesItems().map((i) => i.id));

    for (const [name, property] of Object.entries(database.properties)) {
      const displayTypes = [
        ...allowedDisplayTypes(property.type, PositionType.COVER),
        DisplayType.TEXT,
        DisplayType.IMAGE,
      ];
      for (const item of items) {
        for (const displayType of displayTypes) {
          const shown = toDisplayData(item.properties[name], { displayType });
          if (['rollup', 'place'].includes(property.type)) expect(shown).toBeUndefined();
          else expect(shown?.type === displayType || shown?.type === DisplayType.TEXT).toBe(true);
        }
      }
      const { list } = buildChecklist(
        {
          ...block,
          config: { groupBy: { scheme: 'field', keys: [property.id] }, calculate: { field: property.id } },
        },
        database,
        items.map((i) => i.id),
        notionStore.getState().databaseFieldIdToFieldKeyMap[ALL_TYPES_DB],
        Object.fromEntries(items.map((i) => [i.id, i])),
      );
      const shownIds = list.filter((row) => 'data' in row).map((row) => (row as { id: string }).id);
      expect(shownIds.sort()).toEqual(['item-empty', 'item-full']);
    }
  });
});
