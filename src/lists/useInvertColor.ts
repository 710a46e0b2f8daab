import { useMatch } from 'react-router-dom';
import { preferencesStore } from '../foundation/stores/preferencesStore';
import { themeStore } from '../foundation/stores/themeStore';
import { connectedBlockStore } from './connectedBlockStore';

/** True on a connected list that exists, with the invert preference on, in the light theme. */
export function useInvertColor(): boolean {
  const blockId = useMatch('/connected/:blockId')?.params.blockId;
  const known = connectedBlockStore((s) => (blockId ? Object.hasOwn(s.blockMap, blockId) : false));
  const invert = preferencesStore((s) => s.invertColor === true);
  const light = themeStore((s) => s.theme === 'light');
  return known && invert && light;
}
