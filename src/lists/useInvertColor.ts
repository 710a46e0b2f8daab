import { useMatch } from 'react-router-dom';
import { useInvertColorOn } from '../ui/invertColor';
import { connectedBlockStore } from './connectedBlockStore';

/** True on a connected list that exists, with the invert preference on, in the light theme. */
export function useInvertColor(): boolean {
  const blockId = useMatch('/connected/:blockId')?.params.blockId;
  const known = connectedBlockStore((s) => (blockId ? Object.hasOwn(s.blockMap, blockId) : false));
  return useInvertColorOn(known);
}
