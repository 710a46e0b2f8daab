import { create } from 'zustand';
import { registerStore } from '../foundation/testing';

interface ScrollState {
  /** The scroll position of the page on screen, px. */
  scrollTop: number;
  set: (fields: Partial<Pick<ScrollState, 'scrollTop'>>) => void;
}

/** The scroll position of the page on screen; written by the list page and the settings page. */
export const scrollStore = registerStore(
  create<ScrollState>()((set) => ({
    scrollTop: 0,
    set: (fields) => set(fields),
  })),
);
