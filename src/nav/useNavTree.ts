import { useMemo } from 'react';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { notionStore } from '../notion/notionStore';
import { accountSettingsStore } from './accountSettingsStore';
import { buildNavTree, type NavTreeNode } from './navTreeModel';

/** The top level of the navigation tree, in display order. */
export function useNavTree(): NavTreeNode[] {
  const navList = accountSettingsStore((s) => s.navList);
  const blockIdList = connectedBlockStore((s) => s.blockIdList);
  const blockMap = connectedBlockStore((s) => s.blockMap);
  const databaseInfoMap = notionStore((s) => s.databaseInfoMap);
  return useMemo(
    () => buildNavTree({ navList, blockIdList, blockMap, databaseInfoMap }),
    [navList, blockIdList, blockMap, databaseInfoMap],
  );
}
