import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistOptions } from '../storage';
import { registerStore } from '../testing';

interface LayoutFields {
  titlebarHeight: number;
  siderWidth: number;
  siderCollapsed: boolean;
  detailWidth: number;
  detailOpened: boolean;
  maxContentWidth: number;
  floatDetail: boolean;
  openSiderWithShrink: boolean;
  scrolled?: boolean | null;
}

interface LayoutState extends LayoutFields {
  set: (fields: Partial<LayoutFields>) => void;
}

export const layoutStore = registerStore(
  create<LayoutState>()(
    persist(
      (set) => ({
        titlebarHeight: 32,
        siderWidth: 220,
        siderCollapsed: false,
        detailWidth: 400,
        detailOpened: false,
        maxContentWidth: 1200,
        floatDetail: false,
        openSiderWithShrink: true,
        scrolled: undefined,
        set: (fields) => set(fields),
      }),
      persistOptions<LayoutState, Pick<LayoutState, 'siderCollapsed'>>('layout', (s) => ({
        siderCollapsed: s.siderCollapsed,
      })),
    ),
  ),
);
