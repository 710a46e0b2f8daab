import type { NavEntry } from './navList';

export type { NavEntry, NavEntryType } from './navList';

/** The user's settings as the service answers them; keys other than `navList` are kept as they come. */
export interface AccountSettings {
  navList: NavEntry[];
  [key: string]: unknown;
}
