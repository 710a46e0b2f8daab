import { preferencesStore } from '../foundation/stores/preferencesStore';
import { themeStore } from '../foundation/stores/themeStore';

/** True when `onList` (a connected list that exists is shown), with the invert preference on, in the light theme. */
export function useInvertColorOn(onList: boolean): boolean {
  const invert = preferencesStore((s) => s.invertColor === true);
  const light = themeStore((s) => s.theme === 'light');
  return onList && invert && light;
}
