import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistOptions } from '../storage';
import { registerStore } from '../testing';

interface Preferences {
  invertColor?: boolean;
  collapsedGroups?: string[];
  [key: string]: unknown;
}

interface PreferencesState extends Preferences {
  set: (patch: Preferences) => void;
}

/** Free-form preferences, saved under "settings"; every key but `set` is persisted. */
export const preferencesStore = registerStore(
  create<PreferencesState>()(
    persist(
      (set) => ({
        set: (patch: Preferences) => set(patch),
      }),
      persistOptions<PreferencesState, Preferences>('settings', (s) => {
        const { set: _set, ...rest } = s;
        return rest;
      }),
    ),
  ),
);
