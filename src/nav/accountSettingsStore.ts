// The user's account settings, above all the navigation list. Changes of the navigation list
// are sent to the service at once, one request after another: the list on screen is the
// service's last list with the moves still under way laid on top, so a late answer never
// undoes a newer arrangement and a refused move falls back to what the service holds.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistOptions } from '../foundation/storage';
import { registerAccountStore } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { newLocalId } from '../foundation/localId';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { settingsApi } from './settingsApi';
import {
  completeNavListWith,
  moveNavEntry,
  renameNavGroup,
  ungroupNavEntries,
  type NavEntry,
} from './navList';
import type { AccountSettings } from './types';

export type { AccountSettings, NavEntry };

interface AccountSettingsActions {
  fetchAcountSettings: () => Promise<void>;
  updateAccountSettings: (settings: Partial<AccountSettings>) => Promise<void>;
  addNavGroup: (title: string) => Promise<void>;
  updateNavGroup: (groupId: string, title: string) => Promise<void>;
  ungroupNavGroup: (groupId: string) => Promise<void>;
  changeNavPosition: (entryId: string, parentId?: string, afterId?: string) => Promise<void>;
  reset: () => void;
}

type AccountSettingsState = AccountSettings & AccountSettingsActions;

const ACTION_KEYS = new Set<string>([
  'fetchAcountSettings',
  'updateAccountSettings',
  'addNavGroup',
  'updateNavGroup',
  'ungroupNavGroup',
  'changeNavPosition',
  'reset',
]);

/** The navigation list with an entry for every connected list it lacks. */
export function completeNavList(navList?: readonly NavEntry[] | null): NavEntry[] {
  return completeNavListWith(navList, connectedBlockStore.getState().blockIdList);
}

type Move = (list: NavEntry[]) => NavEntry[] | null;

/** The longest a request waits for the one before it; a hung request holds no later one longer. */
export const CHAIN_HOLD_MS = 3_000;

// Requests of this store run one after another in this chain.
let chain: Promise<unknown> = Promise.resolve();
// Order of the requests as they start; an answer older than one already taken is dropped.
let turns = 0;
let lastTaken = 0;
// Bumped by `reset`: work begun before a reset neither sends nor stores anything afterwards.
let epoch = 0;
// Moves shown on screen whose request has not ended, oldest first.
let pendingMoves: Move[] = [];
// The service's navigation list while moves are pending; null when none is.
let serviceNavList: NavEntry[] | null = null;

function waitAtMost(previous: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void previous.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// Requests queued or under way in the chain.
let inChain = 0;

function serial<T>(task: (turn: number) => Promise<T>): Promise<T> {
  const before = inChain === 0 ? chain : waitAtMost(chain, CHAIN_HOLD_MS);
  inChain += 1;
  const run = before.then(() => task(++turns));
  const settled = run.catch(() => undefined);
  chain = settled;
  void settled.then(() => {
    inChain -= 1;
  });
  return run;
}

/** Whether the answer of the request that started at `turn` is still the newest one. */
function takeTurn(turn: number): boolean {
  if (turn < lastTaken) return false;
  lastTaken = turn;
  return true;
}

export const accountSettingsStore = registerStore(
  create<AccountSettingsState>()(
    persist(
      (set, get) => {
        const serviceList = (): NavEntry[] => serviceNavList ?? get().navList;

        /** Shows the service's list with the pending moves on top. */
        const show = (base: NavEntry[]) => {
          let list = base;
          for (const move of pendingMoves) list = move(list) ?? list;
          serviceNavList = pendingMoves.length > 0 ? base : null;
          set({ navList: list });
        };

        /** Merges an answer of the service; `navList` is what the service now holds. */
        const takeAnswer = (answer: unknown, navList: NavEntry[] | undefined) => {
          const rest: Record<string, unknown> = {};
          let answered: NavEntry[] | undefined;
          if (answer && typeof answer === 'object' && !Array.isArray(answer)) {
            for (const [key, value] of Object.entries(answer)) {
              if (ACTION_KEYS.has(key)) continue;
              if (key === 'navList') {
                if (Array.isArray(value)) answered = value as NavEntry[];
              } else rest[key] = value;
            }
          }
          set(rest as Partial<AccountSettingsState>);
          show(navList ?? answered ?? serviceList());
        };

        /** Sends a whole new list made from the service's one; `make` answers null to send nothing. */
        const sendNavList = (
          make: (list: NavEntry[]) => NavEntry[] | null,
          keepSent: boolean,
          begun: number,
        ): Promise<void> =>
          serial(async (turn) => {
            if (begun !== epoch) return;
            const list = make(completeNavList(serviceList()));
            if (!list) return;
            const answer = await settingsApi.patchSettings({ navList: list });
            if (begun !== epoch || !takeTurn(turn)) return;
            const answered = (answer as Partial<AccountSettings> | undefined)?.navList;
            takeAnswer(answer, keepSent || !Array.isArray(answered) ? list : undefined);
          });

        return {
          navList: [],

          fetchAcountSettings: () => {
            const begun = epoch;
            return serial(async (turn) => {
              if (begun !== epoch) return;
              const answer = await settingsApi.getSettings();
              if (begun === epoch && takeTurn(turn)) takeAnswer(answer, undefined);
            });
          },

          updateAccountSettings: (settings) => {
            const begun = epoch;
            return serial(async (turn) => {
              if (begun !== epoch) return;
              const answer = await settingsApi.patchSettings(settings);
              if (begun === epoch && takeTurn(turn)) takeAnswer(answer, undefined);
            });
          },

          addNavGroup: (title) => {
            const group: NavEntry = { id: newLocalId(), title, type: 'group' };
            return sendNavList((list) => [...list, group], false, epoch);
          },

          updateNavGroup: (groupId, title) =>
            sendNavList((list) => renameNavGroup(list, groupId, title), true, epoch),

          ungroupNavGroup: (groupId) => sendNavList((list) => ungroupNavEntries(list, groupId), true, epoch),

          changeNavPosition: async (entryId, parentId, afterId) => {
            const move: Move = (list) => moveNavEntry(completeNavList(list), entryId, parentId, afterId);
            const shown = move(get().navList);
            if (!shown) return;
            const begun = epoch;
            if (pendingMoves.length === 0) serviceNavList = get().navList;
            pendingMoves = [...pendingMoves, move];
            set({ navList: shown });
            const settle = () => {
              pendingMoves = pendingMoves.filter((m) => m !== move);
            };
            try {
              await serial(async (turn) => {
                if (begun !== epoch) return;
                const list = move(serviceList());
                if (!list) {
                  settle();
                  show(serviceList());
                  return;
                }
                let answer: unknown;
                try {
                  answer = await settingsApi.patchSettings({ navList: list });
                } catch (e) {
                  if (begun === epoch) {
                    settle();
                    show(serviceList());
                  }
                  throw e;
                }
                if (begun !== epoch) return;
                settle();
                if (!takeTurn(turn)) {
                  show(serviceList());
                  return;
                }
                const answered = (answer as Partial<AccountSettings> | undefined)?.navList;
                takeAnswer(answer, Array.isArray(answered) ? undefined : list);
              });
            } finally {
              settle();
            }
          },

          reset: () => {
            epoch += 1;
            // A request still hanging from the last sign-in holds nothing after it.
            chain = Promise.resolve();
            inChain = 0;
            pendingMoves = [];
            serviceNavList = null;
            set({ navList: [] });
          },
        };
      },
      persistOptions<AccountSettingsState, Pick<AccountSettings, 'navList'>>('account-settings', (s) => ({
        navList: s.navList,
      })),
    ),
  ),
);

registerAccountStore(accountSettingsStore);
