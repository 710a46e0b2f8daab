import { create } from 'zustand';
import { registerStore } from './testing';

export interface MomentCheck {
  enabled: boolean;
  checked: Set<string>;
  excluded: Set<string>;
}

interface AppState {
  importDatabasesOpened: boolean;
  importModalType?: 'import' | 'create-group';
  primaryColor: string;
  gradientColor?: string;
  momentCheckMap: Record<string, MomentCheck>;
  currentPageId?: string;
  editingConnectedBlockConfig?: boolean;
  set: (patch: Partial<Omit<AppState, 'set' | 'setMomentCheck'>>) => void;
  setMomentCheck: (blockId: string, patch: Partial<MomentCheck>) => void;
}

const emptyMomentCheck = (): MomentCheck => ({ enabled: false, checked: new Set(), excluded: new Set() });

/** Page-wide user-interface state; neither persisted nor reset at sign-out. */
export const appStateStore = registerStore(
  create<AppState>()((set) => ({
    importDatabasesOpened: false,
    importModalType: undefined,
    // `defaultPrimaryColor` of ui/theme, which the build's configuration loads alone: it imports
    // nothing, and this layer may not import it.
    primaryColor: 'rgb(94, 135, 201)',
    gradientColor: undefined,
    momentCheckMap: {},
    currentPageId: undefined,
    editingConnectedBlockConfig: undefined,
    set: (patch) => set(patch),
    setMomentCheck: (blockId, patch) =>
      set((s) => ({
        momentCheckMap: {
          ...s.momentCheckMap,
          [blockId]: { ...(s.momentCheckMap[blockId] ?? emptyMomentCheck()), ...patch },
        },
      })),
  })),
);
