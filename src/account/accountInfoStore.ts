// Minimal stand-in until the full module lands.
import { create } from 'zustand';

export const accountInfoStore = create<{ fetchProfile: () => Promise<void> }>()(() => ({
  fetchProfile: async () => {},
}));
